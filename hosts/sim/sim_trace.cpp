#include "hosts/sim/sim_trace.h"

#include <chrono>

#include "hosts/sim/sim_file_name.h"
#include "platform/hex_text.h"

namespace {

// While calls are being made, the writer writes what has come every round,
// and it goes back to waiting to be woken after this many rounds without one.
constexpr std::chrono::milliseconds TRACE_ROUND_TIME{50};
constexpr int TRACE_QUIET_ROUNDS = 2;

} // namespace

std::string ReportHex(const SIM_REPORT& report) {
    return LowerHex(report.data(), report.size());
}

std::string FormatTraceLine(const SIM_FEATURE_CALL& call, std::uint64_t nOriginMs,
                            bool bNameDevice) {
    std::string strLine = std::to_string(call.nTimeMs - nOriginMs);
    strLine += call.bSet ? " SET " : " GET ";
    strLine += ReportHex(call.buffer);
    if (bNameDevice) {
        strLine += ' ' + std::to_string(call.nDevice + 1);
    }
    strLine.push_back('\n');
    return strLine;
}

CSimTrace::~CSimTrace() {
    Close();
}

bool CSimTrace::Open(const std::wstring& strFile, std::uint64_t nOriginMs, bool bNameDevices) {
    Close();
    m_nOriginMs = nOriginMs;
    m_bNameDevices = bNameDevices;
    m_file.open(SimFilePath(strFile), std::ios::out | std::ios::app | std::ios::binary);
    if (!m_file.is_open()) {
        return false;
    }
    m_bStop = false;
    m_bWriterAwake = false;
    m_writer = std::thread([this] { WriteLines(); });
    return true;
}

void CSimTrace::Write(const SIM_FEATURE_CALL& call) {
    if (!m_writer.joinable()) {
        return;
    }
    std::string strLine = FormatTraceLine(call, m_nOriginMs, m_bNameDevices);
    bool bWake = false;
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        m_strPending += strLine;
        ++m_nLinesQueued;
        bWake = !m_bWriterAwake;
        m_bWriterAwake = true;
    }
    if (bWake) {
        m_pending.notify_one();
    }
}

void CSimTrace::Flush() {
    std::unique_lock<std::mutex> lock(m_lock);
    const std::uint64_t nQueued = m_nLinesQueued;
    m_written.wait(lock, [&] { return m_nLinesWritten >= nQueued || !m_writer.joinable(); });
}

void CSimTrace::Close() {
    if (m_writer.joinable()) {
        {
            const std::lock_guard<std::mutex> lock(m_lock);
            m_bStop = true;
        }
        m_pending.notify_one();
        m_writer.join();
    }
    m_file.close();
}

void CSimTrace::WriteLines() {
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
        m_pending.wait(lock, [this] { return m_bStop || !m_strPending.empty(); });
        // Awake, the writer looks for lines on its own time rather than being
        // woken for each: a thread woken by the caller is put on the caller's
        // processor and would hold up the very update it traces.
        for (int nQuietRounds = 0; nQuietRounds < TRACE_QUIET_ROUNDS;) {
            if (m_strPending.empty()) {
                ++nQuietRounds;
            } else {
                nQuietRounds = 0;
                std::string strLines;
                strLines.swap(m_strPending);
                const std::uint64_t nLines = m_nLinesQueued;
                lock.unlock();
                m_file << strLines;
                m_file.flush();
                lock.lock();
                m_nLinesWritten = nLines;
                m_written.notify_all();
            }
            if (m_bStop) {
                if (m_strPending.empty()) {
                    return;
                }
                continue;
            }
            m_pending.wait_for(lock, TRACE_ROUND_TIME, [this] { return m_bStop; });
        }
        m_bWriterAwake = false;
    }
}
