// Command lines made from the input, run through the program entry on the
// simulated bus with the platform's own log files, in a folder of the
// target's own. The entry must end with status 0 or 1, keep the log name
// inside its buffer, and report success only for a device that was updated;
// /? and /version touch nothing, /list updates nothing, /s speaks only to
// the devices it takes part in (the first listed, or those /device names)
// and to none while their locks cannot be had, /s /all shows whole lines
// per device and a status that agrees with the devices taking part, and
// under /json stdout holds JSON lines of schema 2 alone, the summary last.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include "cli/device_names.h"
#include "cli/entry.h"
#include "cli/messages.h"
#include "cli/options.h"
#include "cli/update_log.h"
#include "cli/usage_text.h"
#include "device/report.h"
#include "firmware/builtin_images.h"
#include "firmware/orvik_defs.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/sim_picks.h"
#include "gui/resource.h"
#include "hosts/sim/sim_bus.h"
#include "hosts/sim/sim_device_lock.h"
#include "hosts/sim/sim_options.h"
#include "hosts/sim/sim_orvik2.h"
#include "platform/host_scope.h"
#include "platform/platform_factory.h"
#include "tests/support/answering_dialogs.h"

namespace {

// The platform's runtime with the console kept in memory. Log names with a
// folder in them are refused like a file that cannot be opened, so that no
// input writes outside the target's own folder. Not the quiet runtime of
// tests/support: the entry's log files are real here.
class CFuzzRuntime : public CRuntime {
public:
    CFuzzRuntime() : m_pPlatform(CreatePlatformRuntime()) {}
    bool HaveModuleHandle() override { return true; }
    bool InitFramework() override { return true; }
    std::wstring ExecutablePath() override { return L"/fuzz/orvik-update"; }
    void WriteConsole(const std::wstring& strText) override {
        if (m_strConsole.size() < 16384) {
            m_strConsole += strText;
            m_texts.push_back(strText);
        }
    }
    void WriteError(const std::wstring& strText) override {
        if (m_strErrors.size() < 16384) {
            m_strErrors += strText;
            m_errorTexts.push_back(strText);
        }
    }
    std::unique_ptr<CLogStream> OpenLog(const std::wstring& strName,
                                        std::wstring* pstrWhy = nullptr,
                                        LOG_LINE_ENDS nLineEnds = LOG_LINE_ENDS_CRLF) override {
        if (strName.find(L'/') != std::wstring::npos) {
            if (pstrWhy != nullptr) {
                *pstrWhy = L"outside the target's folder";
            }
            return nullptr;
        }
        return m_pPlatform->OpenLog(strName, pstrWhy, nLineEnds);
    }
    void DebugOutput(const std::wstring&) override {}
    bool AbsolutePathsBeginWithSlash() override { return m_bPathsBeginWithSlash; }

    std::wstring m_strConsole;
    std::wstring m_strErrors;
    std::vector<std::wstring> m_errorTexts;
    // Each text as it was printed.
    std::vector<std::wstring> m_texts;
    bool m_bPathsBeginWithSlash = false;

private:
    std::unique_ptr<CRuntime> m_pPlatform;
};

const wchar_t* const g_tokens[] = {
    L"/s",        L"/S",         L"/silent",   L"/s2",       L"/log",    L"/LOG",  L"/logfile",
    L"-s",        L"s",          L"/",         L"",          L"/l",      L"/lo",   L"run.log",
    L"RUN.LOG",   L"update.log", L"sub/x.log", L".",         L"..",      L"/?",    L"/help",
    L"-h",        L"--help",     L"/version",  L"--version", L"/list",   L"/LIST", L"/all",
    L"/json",     L"/device",    L"SIM0001",   L"SIM0002",   L"#1",      L"#2",    L"/var/x.log",
    L"/s/x",      L"/log/x",     L"SIM0003",   L"#3",        L"SN-0042", L"A?B",   L"A\\x01B",
    L"--list",    L"--json",     L"--all",     L"--device",  L"\\#1",    L"#01",   L"/verbose",
    L"--verbose", L"/devcie",    L"--josn",    L"/VERBOS",
};

std::wstring MakeArgument(FuzzedDataProvider& input) {
    switch (input.ConsumeIntegralInRange<int>(0, 4)) {
    case 0:
        return g_tokens[input.ConsumeIntegralInRange<std::size_t>(
            0, sizeof(g_tokens) / sizeof(g_tokens[0]) - 1)];
    case 1: {
        std::string str = input.ConsumeRandomLengthString(300);
        return std::wstring(str.begin(), str.end());
    }
    case 2: {
        // Any code unit a wide argument may hold, surrogates and values past
        // Unicode included.
        std::wstring str(input.ConsumeIntegralInRange<std::size_t>(0, 64), L'x');
        for (wchar_t& c : str) {
            c = static_cast<wchar_t>(input.ConsumeIntegral<std::uint32_t>());
            if (c == 0) {
                c = L'0';
            }
        }
        return str;
    }
    case 3:
        // Names around the size of the log name buffer.
        return std::wstring(input.ConsumeIntegralInRange<std::size_t>(LOG_FILE_NAME_SIZE - 3,
                                                                      LOG_FILE_NAME_SIZE + 3),
                            static_cast<wchar_t>(L'a' + input.ConsumeIntegralInRange<int>(0, 25)));
    default:
        return L"/s";
    }
}

// The devices on the bus for this run, as the simulator attaches them,
// with faults of any Orvik2 among them. Some arrive only later, at a time of
// the input (while an updated device restarts, among others); they are
// returned. A time on the bus clock, not a step of one device's update: the
// devices of /all run on threads of their own, and an arrival must not
// depend on how those are scheduled. One time in eight no device lock can
// be had.
std::vector<int> Attach(CSimBus& bus, CSimDeviceLocks& locks, bool* pbLockUnavailable,
                        FuzzedDataProvider& input) {
    const SIM_OPTIONS options = ConsumeSimBus(input, 0, 3);
    AttachSimDevices(options, bus);
    locks.SetUnavailable(options.strLockUnavailable);
    *pbLockUnavailable = !options.strLockUnavailable.empty();
    std::vector<int> late;
    for (int nDevice = 0; nDevice < bus.DeviceCount(); ++nDevice) {
        if (auto* pOrvik = dynamic_cast<CSimOrvik2*>(&bus.Device(nDevice))) {
            pOrvik->Faults() = ConsumeSimFaults(input);
        }
        if (input.ConsumeIntegralInRange<int>(0, 7) == 0) {
            // After the run has listed the devices, at 0 ms.
            bus.Device(nDevice).Leave(input.ConsumeIntegralInRange<std::uint64_t>(1, 12000));
            late.push_back(nDevice);
        }
    }
    return late;
}

// True when text is whole log entries: "MM/DD/YY HH:MM:SS : message" and
// CR LF each, nothing else.
bool WholeEntries(const std::string& strLog) {
    std::size_t i = 0;
    while (i < strLog.size()) {
        static const char szForm[] = "00/00/00 00:00:00 : ";
        for (std::size_t k = 0; k + 1 < sizeof(szForm); ++k, ++i) {
            if (i >= strLog.size()) {
                return false;
            }
            const bool bDigit = strLog[i] >= '0' && strLog[i] <= '9';
            if (szForm[k] == '0' ? !bDigit : strLog[i] != szForm[k]) {
                return false;
            }
        }
        const std::size_t nEnd = strLog.find("\r\n", i);
        if (nEnd == std::string::npos || strLog.find('\n', i) < nEnd + 1) {
            return false;
        }
        i = nEnd + 2;
    }
    return true;
}

// Every file in the target's folder is a log of whole entries.
void CheckLogs() {
    DIR* pDir = ::opendir(".");
    if (pDir == nullptr) {
        return;
    }
    while (dirent* pEntry = ::readdir(pDir)) {
        if (pEntry->d_type != DT_REG) {
            continue;
        }
        const int nFd = ::openat(::dirfd(pDir), pEntry->d_name, O_RDONLY | O_CLOEXEC);
        std::string strLog;
        char byBuffer[4096];
        ssize_t nRead;
        while (nFd >= 0 && (nRead = ::read(nFd, byBuffer, sizeof(byBuffer))) > 0) {
            strLog.append(byBuffer, static_cast<std::size_t>(nRead));
        }
        if (nFd >= 0) {
            ::close(nFd);
        }
        FUZZ_CHECK(WholeEntries(strLog), "a log that is not whole entries");
    }
    ::closedir(pDir);
}

// Removes what a run left in the target's folder.
void EmptyFolder() {
    DIR* pDir = ::opendir(".");
    if (pDir == nullptr) {
        return;
    }
    while (dirent* pEntry = ::readdir(pDir)) {
        if (std::strcmp(pEntry->d_name, ".") != 0 && std::strcmp(pEntry->d_name, "..") != 0) {
            ::unlinkat(::dirfd(pDir), pEntry->d_name, 0);
        }
    }
    ::closedir(pDir);
}

// A device as /list and /all name it: its serial as the console shows it,
// or its place in the list ("#2") when it has none.
struct LISTED_DEVICE {
    int nDevice;
    std::wstring strName;
};

// The devices a run finds, by a plain walk of the bus: each family device
// with an update interface, present when the run began, in the order of its
// first update interface.
std::vector<LISTED_DEVICE> ListedDevices(CSimBus& bus, const std::vector<int>& late) {
    std::vector<LISTED_DEVICE> listed;
    for (int nPosition = 0; nPosition < bus.InterfaceCount(); ++nPosition) {
        const SIM_INTERFACE& iface = bus.Interface(nPosition);
        const CSimDevice& device = bus.Device(iface.nDevice);
        const bool bFamily =
            device.VendorId() == DEVICE_VENDOR_ID &&
            (device.ProductId() == PRODUCT_ID_A || device.ProductId() == PRODUCT_ID_B);
        const bool bLate = std::find(late.begin(), late.end(), iface.nDevice) != late.end();
        const bool bListed =
            std::any_of(listed.begin(), listed.end(),
                        [&](const LISTED_DEVICE& other) { return other.nDevice == iface.nDevice; });
        if (!bFamily || bLate || bListed || iface.nUsage != 0) {
            continue;
        }
        const std::u16string& strSerial = device.SerialNumber();
        std::wstring strName = ShownSerial(std::wstring(strSerial.begin(), strSerial.end()));
        if (strName.empty()) {
            strName = L"#" + std::to_wstring(listed.size() + 1);
        }
        listed.push_back({iface.nDevice, strName});
    }
    return listed;
}

// The devices of the list that a /device NAME picks: "#N" (N from 1, no
// leading zero) the one at place N, any other name each device shown by it.
std::vector<int> NamedDevices(const std::vector<LISTED_DEVICE>& listed,
                              const std::wstring& strName) {
    std::vector<int> named;
    const bool bPlace = strName.size() >= 2 && strName.size() <= 10 && strName[0] == L'#' &&
                        strName[1] != L'0' &&
                        std::all_of(strName.begin() + 1, strName.end(),
                                    [](wchar_t c) { return c >= L'0' && c <= L'9'; });
    if (bPlace) {
        const std::size_t nPlace = std::wcstoul(strName.c_str() + 1, nullptr, 10);
        if (nPlace <= listed.size()) {
            named.push_back(listed[nPlace - 1].nDevice);
        }
        return named;
    }
    for (const LISTED_DEVICE& device : listed) {
        if (device.strName == strName) {
            named.push_back(device.nDevice);
        }
    }
    return named;
}

// The devices of the list that a run takes part in: those /device names
// (every one of them for /all; for a single run the one it names, none when
// it names several), else every one (/all) or the first (a single run).
std::vector<int> JudgedDevices(const std::vector<LISTED_DEVICE>& listed,
                               const COMMAND_LINE& commandLine) {
    std::vector<int> judged;
    if (commandLine.bDevice) {
        judged = NamedDevices(listed, commandLine.strDevice);
        if (!commandLine.bAll && judged.size() > 1) {
            judged.clear();
        }
        return judged;
    }
    for (const LISTED_DEVICE& device : listed) {
        judged.push_back(device.nDevice);
    }
    if (!commandLine.bAll && judged.size() > 1) {
        judged.resize(1);
    }
    return judged;
}

// A device the run does not take part in is sent nothing, not even IDENTIFY.
void CheckOthersUntouched(CSimBus& bus, const std::vector<int>& judged) {
    for (const SIM_FEATURE_CALL& call : bus.Record()) {
        FUZZ_CHECK(std::find(judged.begin(), judged.end(), call.nDevice) != judged.end(),
                   "a device the run does not take part in was spoken to");
    }
}

// /device naming no listed device, or (without /all) a serial several of
// them share: its message (on stderr under /json), status 1, nothing sent.
void CheckRefusedName(CSimBus& bus, const COMMAND_LINE& commandLine,
                      const std::vector<LISTED_DEVICE>& listed, const CFuzzRuntime& runtime,
                      int nStatus) {
    if (!commandLine.bDevice || !JudgedDevices(listed, commandLine).empty()) {
        return;
    }
    const bool bNone = NamedDevices(listed, commandLine.strDevice).empty();
    const std::wstring strMessage =
        (bNone ? L"No Orvik2 device with serial " : L"More than one Orvik2 device with serial ") +
        ShownArgument(commandLine.strDevice) + L"\n";
    FUZZ_CHECK(nStatus == 1, "/device refused with a status other than 1");
    FUZZ_CHECK((commandLine.bJson ? runtime.m_strErrors : runtime.m_strConsole).find(strMessage) !=
                   std::wstring::npos,
               "/device refused without its message");
    FUZZ_CHECK(bus.Record().empty(), "a device spoken to when /device was refused");
}

// /list: status 0 exactly when a device is listed and every one could be
// locked; as text, one line per device in list order, "N  model  version
// name  ...".
void CheckList(const std::vector<LISTED_DEVICE>& listed, const std::wstring& strConsole,
               int nStatus, bool bJson, bool bLockUnavailable) {
    FUZZ_CHECK(nStatus == (listed.empty() || bLockUnavailable ? 1 : 0),
               "a status of /list other than its devices'");
    if (bJson) {
        return;
    }
    const std::wstring strText = L"\n" + strConsole;
    for (std::size_t i = 0; i < listed.size(); ++i) {
        const std::size_t nLine = strText.find(L"\n" + std::to_wstring(i + 1) + L"  ");
        FUZZ_CHECK(nLine != std::wstring::npos, "a device /list does not show");
        const std::size_t nEnd = strText.find(L'\n', nLine + 1);
        const std::wstring strLine = strText.substr(nLine + 1, nEnd - nLine - 1);
        FUZZ_CHECK(strLine.find(L"  " + listed[i].strName + L"  ") != std::wstring::npos,
                   "a line of /list without its device's name");
    }
    FUZZ_CHECK(strText.find(L"\n" + std::to_wstring(listed.size() + 1) + L"  ") ==
                   std::wstring::npos,
               "more lines of /list than devices");
}

// The run of one device (/s): success only for a device that took the
// image, and the status the verdict shown says.
void CheckSingleRun(CSimBus& bus, const std::wstring& strConsole, int nStatus) {
    if (strConsole.find(L"FW update successful\n") != std::wstring::npos) {
        FUZZ_CHECK(nStatus == 0, "success shown with a failing status");
        bool bUpdated = false;
        for (int i = 0; i < bus.DeviceCount(); ++i) {
            const CSimOrvik2* pOrvik = dynamic_cast<const CSimOrvik2*>(&bus.Device(i));
            bUpdated =
                bUpdated || (pOrvik && pOrvik->IsPresent() && pOrvik->ReceivedReset() &&
                             pOrvik->HasValidImage() && pOrvik->Version() == FW_VERSION_CURRENT);
        }
        FUZZ_CHECK(bUpdated, "success shown without a device that took the image");
    } else if (strConsole.find(L"Device resetting... \n") != std::wstring::npos) {
        // A device that restarted with the whole image and is back at 2.05
        // in time for the first search is a successful update.
        for (int i = 0; i < bus.DeviceCount(); ++i) {
            const CSimOrvik2* pOrvik = dynamic_cast<const CSimOrvik2*>(&bus.Device(i));
            FUZZ_CHECK(!(pOrvik && pOrvik->IsPresent() && pOrvik->ReceivedReset() &&
                         pOrvik->HasValidImage() && pOrvik->Version() == FW_VERSION_CURRENT),
                       "an update that succeeded reported as failed");
        }
    }
    // The exit status agrees with the verdict the user read.
    if (strConsole.find(L"Downloading via command line\n") != std::wstring::npos) {
        std::wstring strVerdict = strConsole;
        const std::wstring strCloseFailed = L"Fatal Error: could not close file\n";
        if (strVerdict.size() >= strCloseFailed.size() &&
            strVerdict.compare(strVerdict.size() - strCloseFailed.size(), strCloseFailed.size(),
                               strCloseFailed) == 0) {
            strVerdict.resize(strVerdict.size() - strCloseFailed.size());
        }
        const auto EndsWith = [&](const std::wstring& strEnd) {
            return strVerdict.size() >= strEnd.size() &&
                   strVerdict.compare(strVerdict.size() - strEnd.size(), strEnd.size(), strEnd) ==
                       0;
        };
        const bool bGood =
            EndsWith(L"FW update successful\n") || EndsWith(L"Orvik2 at latest version\n");
        FUZZ_CHECK(bGood == (nStatus == 0), "an exit status that contradicts the verdict shown");
    }
}

// Whether a device on the bus took the image and is back at the current
// version.
bool IsUpdated(const CSimDevice& device) {
    const CSimOrvik2* pOrvik = dynamic_cast<const CSimOrvik2*>(&device);
    return pOrvik && pOrvik->IsPresent() && pOrvik->ReceivedReset() && pOrvik->HasValidImage() &&
           pOrvik->Version() == FW_VERSION_CURRENT;
}

std::size_t Occurrences(const std::wstring& strText, const std::wstring& strPart) {
    std::size_t nCount = 0;
    for (std::size_t i = strText.find(strPart); i != std::wstring::npos;
         i = strText.find(strPart, i + 1)) {
        ++nCount;
    }
    return nCount;
}

// The runs of every device (/s /all): no success shown without a device
// updated; status 0 only when the devices taking part include an Orvik2 and
// every one of them ends at the current version, and exactly when each of
// them was shown updated or current (a successor leaves the status alone);
// whole lines after each device's name, or JSON lines ending in a summary
// with the status.
void CheckFleetRun(CSimBus& bus, const std::vector<int>& judged, const std::wstring& strConsole,
                   const std::vector<std::wstring>& texts, int nStatus, bool bJson) {
    std::size_t nUpdated = 0;
    for (int i = 0; i < bus.DeviceCount(); ++i) {
        nUpdated += IsUpdated(bus.Device(i)) ? 1 : 0;
    }
    bool bAnyOrvik2 = false;
    bool bAllCurrent = true;
    for (int nDevice : judged) {
        const CSimDevice& device = bus.Device(nDevice);
        if (dynamic_cast<const CSimOrvik2*>(&device) != nullptr) {
            bAnyOrvik2 = true;
            bAllCurrent =
                bAllCurrent && device.IsPresent() && device.Version() == FW_VERSION_CURRENT;
        }
    }
    if (nStatus == 0) {
        FUZZ_CHECK(bAnyOrvik2, "status 0 without an Orvik2 taking part");
        FUZZ_CHECK(bAllCurrent, "status 0 with an Orvik2 left at another version");
    }
    if (!bJson) {
        // The status agrees with the verdicts shown: 0 exactly when every
        // Orvik2 taking part was updated or already current.
        const std::size_t nOrvik2 = static_cast<std::size_t>(
            std::count_if(judged.begin(), judged.end(), [&bus](int nDevice) {
                return dynamic_cast<const CSimOrvik2*>(&bus.Device(nDevice)) != nullptr;
            }));
        const std::size_t nGood = Occurrences(strConsole, L"] FW update successful\n") +
                                  Occurrences(strConsole, L"] Orvik2 at latest version\n");
        FUZZ_CHECK((nStatus == 0) == (nOrvik2 > 0 && nGood == nOrvik2),
                   "a status of /all that contradicts the verdicts shown");
    }
    // A device that comes back after the wait for it is a failure shown,
    // even when it is current by the end of the run.
    FUZZ_CHECK(Occurrences(strConsole, L"FW update successful") <= nUpdated,
               "more successes shown than devices updated");
    // The run's own texts begin after the notices of the options, each of
    // them one whole line.
    auto it = std::find_if(texts.begin(), texts.end(), [bJson](const std::wstring& strText) {
        return bJson ? strText.starts_with(L"{\"") : strText == L"Downloading via command line\n";
    });
    FUZZ_CHECK(it != texts.end(), "no run shown");
    for (; it != texts.end(); ++it) {
        const std::wstring& strText = *it;
        FUZZ_CHECK(!strText.empty() && strText.find(L'\n') == strText.size() - 1,
                   "a text of /all that is not one whole line");
        if (strText == L"Fatal Error: could not close file\n") {
            continue;
        }
        if (bJson) {
            FUZZ_CHECK(strText.starts_with(L"{\"") && strText.ends_with(L"}\n"),
                       "a line of /json that is no object");
        } else if (strText != L"Downloading via command line\n" &&
                   strText != L"No Orvik2 device connected\n" &&
                   !strText.starts_with(L"No Orvik2 device with serial ")) {
            FUZZ_CHECK(strText.starts_with(L"[") && strText.find(L"] ") != std::wstring::npos,
                       "a line of /all without its device's name");
        }
    }
}

// Under /json (/list, /s, /s /all) stdout holds nothing but whole JSON
// objects of schema 2, one a line, the summary last with the exit status
// and a reason; every other message went to stderr.
void CheckJsonLines(CSimBus& bus, const std::vector<std::wstring>& texts, int nStatus) {
    FUZZ_CHECK(!texts.empty(), "no JSON line under /json");
    for (const std::wstring& strText : texts) {
        FUZZ_CHECK(strText.starts_with(L"{\"schema\": 2, ") && strText.ends_with(L"}\n") &&
                       strText.find(L'\n') == strText.size() - 1,
                   "stdout under /json holds more than JSON lines");
    }
    const std::wstring& strLast = texts.back();
    FUZZ_CHECK(strLast.starts_with(L"{\"schema\": 2, \"summary\": ") &&
                   strLast.find(L"}, \"status\": " + std::to_wstring(nStatus) +
                                L", \"reason\": ") != std::wstring::npos,
               "a JSON summary without the exit status and a reason");
    // A device shown as updated took the image and came back at 2.05.
    bool bAnyUpdated = false;
    for (int i = 0; i < bus.DeviceCount(); ++i) {
        bAnyUpdated = bAnyUpdated || IsUpdated(bus.Device(i));
    }
    for (const std::wstring& strText : texts) {
        if (strText.find(L"\"result\": \"updated\"") != std::wstring::npos) {
            FUZZ_CHECK(bAnyUpdated &&
                           strText.find(L"\"version_after\": \"2.05\"") != std::wstring::npos,
                       "a device shown as updated that did not take the image");
        }
    }
}

// True when the target's folder holds a file (a log was opened).
bool FolderHoldsAFile() {
    DIR* pDir = ::opendir(".");
    if (pDir == nullptr) {
        return false;
    }
    bool bFile = false;
    while (dirent* pEntry = ::readdir(pDir)) {
        bFile = bFile || pEntry->d_type == DT_REG;
    }
    ::closedir(pDir);
    return bFile;
}

// Text for stderr whatever the locale: code units past ASCII as \x{...}.
std::string Printable(const std::wstring& str) {
    std::string strOut;
    for (wchar_t c : str) {
        if (c >= 0x20 && c < 0x7F) {
            strOut += static_cast<char>(c);
        } else if (c == L'\n') {
            strOut += '\n';
        } else {
            char sz[24];
            std::snprintf(sz, sizeof sz, "\\x{%lx}", static_cast<unsigned long>(c));
            strOut += sz;
        }
    }
    return strOut;
}

// What a run was, to turn a finding into a test (ORVIK_FUZZ_VERBOSE set).
void Describe(CSimBus& bus, const std::vector<int>& late, const std::vector<std::wstring>& args,
              const std::wstring& strConsole, int nStatus) {
    for (int i = 0; i < bus.DeviceCount(); ++i) {
        CSimDevice& device = bus.Device(i);
        const CSimOrvik2* pOrvik = dynamic_cast<const CSimOrvik2*>(&device);
        const std::u16string& strSerial = device.SerialNumber();
        std::fprintf(stderr,
                     "device %d: %04x:%04x version %04x serial [%s] late %d present %d reset %d "
                     "valid %d\n",
                     i, device.VendorId(), device.ProductId(), device.Version(),
                     Printable(std::wstring(strSerial.begin(), strSerial.end())).c_str(),
                     std::find(late.begin(), late.end(), i) != late.end(), device.IsPresent(),
                     pOrvik && pOrvik->ReceivedReset(), pOrvik && pOrvik->HasValidImage());
    }
    for (int i = 0; i < bus.InterfaceCount(); ++i) {
        std::fprintf(stderr, "interface %d: device %d usage %02x\n", i, bus.Interface(i).nDevice,
                     bus.Interface(i).nUsage);
    }
    for (const std::wstring& str : args) {
        std::fprintf(stderr, "arg [%s]\n", Printable(str).c_str());
    }
    std::fprintf(stderr, "console [%s] status %d\n", Printable(strConsole).c_str(), nStatus);
}

char g_szFolder[] = "/tmp/orvik-fuzz-cmdline-XXXXXX";

void RemoveFolder() {
    EmptyFolder();
    ::rmdir(g_szFolder);
}

} // namespace

// Runs in a fresh folder of its own, where the log files go; corpus and
// artifact paths given to the target must therefore be absolute.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (::mkdtemp(g_szFolder) == nullptr || ::chdir(g_szFolder) != 0) {
        std::perror("fuzz_command_line: own folder");
        std::abort();
    }
    std::atexit(RemoveFolder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize) {
    FuzzedDataProvider input(pData, nSize);
    CVirtualClock clock;
    CSimBus bus(clock);
    CSimDeviceLocks locks;
    bool bLockUnavailable = false;
    const std::vector<int> late = Attach(bus, locks, &bLockUnavailable, input);
    std::vector<std::wstring> args{L"orvik-update"};
    const std::size_t nArgs = input.ConsumeIntegralInRange<std::size_t>(0, 8);
    for (std::size_t i = 0; i < nArgs && input.remaining_bytes() > 0; ++i) {
        args.push_back(MakeArgument(input));
    }
    std::vector<const wchar_t*> argv;
    for (const std::wstring& str : args) {
        argv.push_back(str.c_str());
    }
    argv.push_back(nullptr);

    std::unique_ptr<CImageSource> pImages = CreateBuiltinImageSource();
    CFuzzRuntime runtime;
    runtime.m_bPathsBeginWithSlash = input.ConsumeBool();
    // The dialog path ends at once, as if the user closed the dialog.
    CAnsweringDialogs dialogs(IDCANCEL);
    const CHostServicesScope services(
        HOST_SERVICES{&bus, &clock, pImages.get(), &runtime, &dialogs, &locks});

    const int nStatus = ProgramEntry(static_cast<int>(args.size()), argv.data());
    if (std::getenv("ORVIK_FUZZ_VERBOSE") != nullptr) {
        Describe(bus, late, args, runtime.m_strConsole, nStatus);
    }

    FUZZ_CHECK(nStatus == 0 || nStatus == 1, "an exit status other than 0 or 1");
    FUZZ_CHECK(std::wmemchr(g_szLogFileName, L'\0', LOG_FILE_NAME_SIZE) != nullptr,
               "the log name is not terminated inside its buffer");
    FUZZ_CHECK(!g_pLogFile, "the log left open after the entry returned");
    const std::wstring& strConsole = runtime.m_strConsole;
    const COMMAND_LINE commandLine =
        ReadCommandLine(static_cast<int>(args.size()), argv.data(), runtime.m_bPathsBeginWithSlash);
    const bool bOptions = args.size() > 1;
    if (bOptions && (commandLine.bHelp || commandLine.bVersion)) {
        FUZZ_CHECK(nStatus == 0, "/? or /version with a status other than 0");
        FUZZ_CHECK(strConsole == (commandLine.bHelp ? UsageText() : VersionText()),
                   "/? or /version printed something else");
        FUZZ_CHECK(bus.Record().empty(), "a device spoken to by /? or /version");
        FUZZ_CHECK(!FolderHoldsAFile(), "a log opened by /? or /version");
    } else if (bOptions && commandLine.bList) {
        for (const SIM_FEATURE_CALL& call : bus.Record()) {
            FUZZ_CHECK(!call.bSet || call.buffer[REPORT_CMD_BYTE] == CMD_IDENTIFY,
                       "/list sent more than IDENTIFY");
        }
        CheckList(ListedDevices(bus, late), strConsole, nStatus, commandLine.bJson,
                  bLockUnavailable);
    } else if (bOptions && commandLine.bSilent) {
        const std::vector<LISTED_DEVICE> listed = ListedDevices(bus, late);
        const std::vector<int> judged = JudgedDevices(listed, commandLine);
        CheckRefusedName(bus, commandLine, listed, runtime, nStatus);
        CheckOthersUntouched(bus, judged);
        if (commandLine.bAll) {
            CheckFleetRun(bus, judged, strConsole, runtime.m_texts, nStatus, commandLine.bJson);
        } else {
            CheckSingleRun(bus, strConsole, nStatus);
        }
    } else {
        CheckSingleRun(bus, strConsole, nStatus);
    }
    if (bOptions && bLockUnavailable && !commandLine.bHelp && !commandLine.bVersion &&
        (commandLine.bList || commandLine.bSilent)) {
        // A lock that cannot be had fails closed: every device left alone.
        FUZZ_CHECK(nStatus == 1, "status 0 while no device lock can be had");
        FUZZ_CHECK(bus.Record().empty(), "a device spoken to while its lock cannot be had");
    }
    if (bOptions && commandLine.bJson && !commandLine.bHelp && !commandLine.bVersion &&
        (commandLine.bList || commandLine.bSilent)) {
        CheckJsonLines(bus, runtime.m_texts, nStatus);
    }
    // /verbose: one whole line per step, after the milliseconds since the
    // start; nothing of it without /verbose.
    for (const std::wstring& strText : runtime.m_errorTexts) {
        const std::size_t nDigits = strText.find_first_not_of(L"0123456789");
        if (nDigits == 0 || nDigits == std::wstring::npos ||
            strText.compare(nDigits, 5, L" ms  ") != 0) {
            continue;
        }
        FUZZ_CHECK(!bOptions || commandLine.bVerbose, "a line of /verbose without /verbose");
        FUZZ_CHECK(strText.find(L'\n') == strText.size() - 1,
                   "a line of /verbose that is not one whole line");
    }
    CheckLogs();
    // Every handle but the kept connection's two is closed.
    FUZZ_CHECK(bus.OpenHandleCount() <= 2, "handles left open by the run");
    FUZZ_CHECK(bus.BadCloseCount() == 0, "a handle closed twice");

    EmptyFolder();
    // The next input starts from the state the process started in: no
    // notices of this run left for the next one to clear.
    ResetMessages(false);
    return 0;
}
