#include "hosts/sim/sim_trace.h"

#include <filesystem>
#include <type_traits>

#include "cli/utf8_text.h"

namespace {

// The name as the command line gave it: wide text where the system's names
// are wide (Windows), else the bytes the wide text stands for (Linux: UTF-8,
// or the kept bytes of a name that is not).
std::filesystem::path TracePath(const std::wstring& strFile) {
    if constexpr (std::is_same_v<std::filesystem::path::value_type, wchar_t>) {
        return std::filesystem::path(strFile);
    } else {
        return std::filesystem::path(Utf8FromWide(strFile));
    }
}

} // namespace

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
    m_file.open(TracePath(strFile), std::ios::out | std::ios::app | std::ios::binary);
    return m_file.is_open();
}

void CSimTrace::Write(const SIM_FEATURE_CALL& call) {
    if (!m_file.is_open()) {
        return;
    }
    m_file << FormatTraceLine(call, m_nOriginMs);
    m_file.flush();
}
