#include "hosts/sim/sim_trace.h"

#include <filesystem>

#include "hosts/sim/sim_text.h"

std::string FormatTraceLine(const SIM_FEATURE_CALL& call, std::uint64_t nOriginMs) {
    static constexpr char HEX[] = "0123456789abcdef";
    std::string strLine = std::to_string(call.nTimeMs - nOriginMs);
    strLine += call.bSet ? " SET " : " GET ";
    for (std::uint8_t by : call.buffer) {
        strLine.push_back(HEX[by >> 4]);
        strLine.push_back(HEX[by & 0x0F]);
    }
    strLine.push_back('\n');
    return strLine;
}

bool CSimTrace::Open(const std::wstring& strFile, std::uint64_t nOriginMs) {
    m_file.close();
    m_nOriginMs = nOriginMs;
    // A UTF-8 path is taken as such on every platform.
    const std::string strUtf8 = SimWideToUtf8(strFile);
    const std::filesystem::path path(std::u8string(strUtf8.begin(), strUtf8.end()));
    m_file.open(path, std::ios::out | std::ios::app | std::ios::binary);
    return m_file.is_open();
}

void CSimTrace::Write(const SIM_FEATURE_CALL& call) {
    if (!m_file.is_open()) {
        return;
    }
    m_file << FormatTraceLine(call, m_nOriginMs);
    m_file.flush();
}
