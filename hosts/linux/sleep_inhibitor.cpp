#include "hosts/linux/sleep_inhibitor.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <systemd/sd-bus.h>

#include "platform/host.h"
#include "platform/utf8_text.h"

namespace {

constexpr const char* INHIBIT_WHAT = "shutdown:sleep:idle:handle-lid-switch";
constexpr const char* INHIBIT_WHO = "orvik-update";
constexpr const char* INHIBIT_WHY = "Firmware update in progress";
constexpr const char* INHIBIT_MODE = "block";

// The whole exchange with the bus (connect, authenticate, Hello, Inhibit)
// must end within this: the transfer has begun and the device waits for
// its first block. logind answers in milliseconds; a bus or a logind that
// hangs costs the inhibitor, never the update. sd-bus's own defaults (25 s
// for a call, longer for authentication) are far too long for that, so the
// wait is ours, to one deadline.
constexpr std::uint64_t INHIBIT_BOUND_USEC = 2000000;

std::uint64_t NowUsec() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000u +
           static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
}

struct INHIBIT_REPLY {
    bool bDone = false;
    int nFd = -1;
    std::string strError;
};

std::string ErrnoText(const char* pszWhat, int nError) {
    return std::string(pszWhat) + ": " + std::strerror(nError < 0 ? -nError : nError);
}

int OnInhibitReply(sd_bus_message* pReply, void* pUser, sd_bus_error* pError) {
    (void)pError;
    auto* pResult = static_cast<INHIBIT_REPLY*>(pUser);
    pResult->bDone = true;
    if (const sd_bus_error* pCallError = sd_bus_message_get_error(pReply)) {
        pResult->strError = std::string(pCallError->name ? pCallError->name : "error") +
                            (pCallError->message ? std::string(": ") + pCallError->message : "");
        return 0;
    }
    int nFd = -1;
    const int r = sd_bus_message_read(pReply, "h", &nFd);
    if (r < 0) {
        pResult->strError = ErrnoText("the reply to Inhibit cannot be read", r);
        return 0;
    }
    // The message owns its descriptor; ours outlives it, and no child
    // process may keep the inhibitor after the transfer.
    pResult->nFd = ::fcntl(nFd, F_DUPFD_CLOEXEC, 3);
    if (pResult->nFd < 0) {
        pResult->strError = ErrnoText("the inhibitor's descriptor cannot be kept", errno);
    }
    return 0;
}

// logind's block inhibitor: its descriptor, or -1 with *pstrError saying why.
// The system bus is the one DBUS_SYSTEM_BUS_ADDRESS names, else the usual
// socket. The call allows no interactive authorisation: a password prompt
// would hold the transfer; a refusal only costs the inhibitor.
int TakeInhibitor(std::string* pstrError) {
    const std::uint64_t nDeadline = NowUsec() + INHIBIT_BOUND_USEC;
    sd_bus* pBus = nullptr;
    int r = sd_bus_open_system(&pBus);
    if (r < 0) {
        *pstrError = ErrnoText("no system bus", r);
        return -1;
    }
    INHIBIT_REPLY reply;
    sd_bus_message* pCall = nullptr;
    sd_bus_slot* pSlot = nullptr;
    r = sd_bus_message_new_method_call(pBus, &pCall, "org.freedesktop.login1",
                                       "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                       "Inhibit");
    if (r >= 0) {
        r = sd_bus_message_append(pCall, "ssss", INHIBIT_WHAT, INHIBIT_WHO, INHIBIT_WHY,
                                  INHIBIT_MODE);
    }
    if (r >= 0) {
        r = sd_bus_call_async(pBus, &pSlot, pCall, OnInhibitReply, &reply, INHIBIT_BOUND_USEC);
    }
    if (r < 0) {
        reply.strError = ErrnoText("the Inhibit call cannot be sent", r);
    }
    while (r >= 0 && !reply.bDone) {
        const std::uint64_t nNow = NowUsec();
        if (nNow >= nDeadline) {
            reply.strError = "no answer on the system bus within " +
                             std::to_string(INHIBIT_BOUND_USEC / 1000) + " ms";
            break;
        }
        r = sd_bus_process(pBus, nullptr);
        if (r == 0) {
            r = sd_bus_wait(pBus, nDeadline - nNow);
        }
        if (r < 0) {
            reply.strError = ErrnoText("the system bus failed", r);
        }
    }
    sd_bus_slot_unref(pSlot);
    sd_bus_message_unref(pCall);
    // Closed without a flush: nothing is left to send, and a flush to a bus
    // that does not read would wait without bound.
    sd_bus_close_unref(pBus);
    if (reply.nFd < 0) {
        *pstrError = reply.strError.empty() ? "logind gave no inhibitor" : reply.strError;
    }
    return reply.nFd;
}

} // namespace

CSleepInhibitor::~CSleepInhibitor() {
    if (m_nFd >= 0) {
        ::close(m_nFd);
    }
}

std::wstring CSleepInhibitor::Request(bool bHold) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (!bHold) {
        if (m_nRequests > 0 && --m_nRequests == 0 && m_nFd >= 0) {
            ::close(m_nFd);
            m_nFd = -1;
        }
        return std::wstring();
    }
    if (m_nRequests++ > 0) {
        return std::wstring();
    }
    // Under the lock: a second thread whose transfer opens meanwhile waits
    // for this answer (within the bound) rather than asking for another.
    std::string strError;
    m_nFd = TakeInhibitor(&strError);
    if (m_nFd >= 0 || m_bReported) {
        return std::wstring();
    }
    m_bReported = true;
    return L"Suspend and shutdown are not held off during the transfer: " + WideFromUtf8(strError);
}

void CSleepInhibitor::KeepSystemAwake(bool bAwake) {
    const std::wstring strWhy = Request(bAwake);
    CRuntime* pRuntime = HostServices().pRuntime;
    if (!strWhy.empty() && pRuntime != nullptr) {
        pRuntime->DebugOutput(strWhy);
    }
}
