#include "bench/protocol_floor.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

// Both pauses of a RESET exchange.
constexpr std::uint32_t RESET_EXCHANGE_MS = RESET_REQUEST_PAUSE_MS + RESET_REPLY_PAUSE_MS;

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

} // namespace

bool ParseTraceLine(const std::string& strLine, FEATURE_CALL* pCall) {
    std::istringstream in(strLine);
    std::string strTime, strKind, strHex, strDevice, strRest;
    if (!(in >> strTime >> strKind >> strHex) || ((in >> strDevice) && (in >> strRest))) {
        return false;
    }
    if (!strDevice.empty() && (strDevice.find_first_not_of("0123456789") != std::string::npos ||
                               strDevice.size() > 5 || std::stoul(strDevice) == 0)) {
        return false;
    }
    if (strTime.empty() || strTime.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    if (strKind != "SET" && strKind != "GET") {
        return false;
    }
    if (strHex.size() != 2 * pCall->buffer.size()) {
        return false;
    }
    FEATURE_CALL call;
    call.nTimeMs = std::stoull(strTime);
    call.bSet = strKind == "SET";
    call.nDevice = strDevice.empty() ? 0 : static_cast<std::uint32_t>(std::stoul(strDevice));
    for (std::size_t i = 0; i < call.buffer.size(); ++i) {
        const int nHigh = HexDigit(strHex[2 * i]);
        const int nLow = HexDigit(strHex[2 * i + 1]);
        if (nHigh < 0 || nLow < 0) {
            return false;
        }
        call.buffer[i] = static_cast<std::uint8_t>(nHigh * 16 + nLow);
    }
    *pCall = call;
    return true;
}

bool ReadTraceFile(const std::string& strPath, std::vector<FEATURE_CALL>* pCalls,
                   std::string* pstrError) {
    std::ifstream in(strPath);
    if (!in) {
        *pstrError = "cannot read " + strPath;
        return false;
    }
    pCalls->clear();
    std::string strLine;
    std::size_t nLine = 0;
    while (std::getline(in, strLine)) {
        ++nLine;
        if (strLine.empty()) {
            continue;
        }
        FEATURE_CALL call;
        if (!ParseTraceLine(strLine, &call)) {
            *pstrError = strPath + ":" + std::to_string(nLine) + ": not a trace line";
            return false;
        }
        pCalls->push_back(call);
    }
    return true;
}

EXCHANGE_COUNT CountExchanges(const std::vector<FEATURE_CALL>& calls, std::uint64_t nFromMs) {
    EXCHANGE_COUNT count;
    std::uint32_t nBlockLength = 0;
    for (const FEATURE_CALL& call : calls) {
        if (!call.bSet || call.nTimeMs < nFromMs) {
            continue;
        }
        switch (call.buffer[1]) {
        case 0x08:
            ++count.nIdentify;
            break;
        case 0x01:
            ++count.nStart;
            break;
        case 0x02:
            if (call.buffer[2] == 0 && call.buffer[3] == 0 && call.buffer[4] == 0) {
                ++count.nEndOfData;
                break;
            }
            if (count.nBlocks == 0) {
                count.nFirstBlockMs = call.nTimeMs;
                nBlockLength = call.buffer[2];
            }
            if (call.buffer[2] != nBlockLength ||
                call.buffer[3] + 256u * call.buffer[4] != (count.nBlocks * nBlockLength) % 65536u) {
                count.bBlocksInOrder = false;
            }
            count.nLastBlockMs = call.nTimeMs;
            ++count.nBlocks;
            break;
        case 0xFF:
            ++count.nReset;
            break;
        default:
            ++count.nOther;
            break;
        }
    }
    return count;
}

std::string UnexpectedExchanges(const EXCHANGE_COUNT& count) {
    if (count.nStart == 1 && count.nBlocks >= 2 && count.nEndOfData == 1 && count.nReset == 1 &&
        count.bBlocksInOrder) {
        return std::string();
    }
    char sz[160];
    std::snprintf(sz, sizeof sz, "%u START, %u blocks, %u end of data, %u RESET%s", count.nStart,
                  count.nBlocks, count.nEndOfData, count.nReset,
                  count.bBlocksInOrder ? "" : ", blocks out of order");
    return sz;
}

std::uint64_t CommandLineFloorMs(const EXCHANGE_COUNT& count, std::uint32_t nSearches) {
    std::uint64_t nMs = std::uint64_t{count.nIdentify} * IDENTIFY_REPLY_PAUSE_MS +
                        std::uint64_t{count.nStart} * START_REPLY_PAUSE_MS +
                        std::uint64_t{count.nReset} * RESET_EXCHANGE_MS;
    if (count.nBlocks > 0) {
        nMs += std::uint64_t{count.nBlocks - 1} * BLOCK_PERIOD_MS;
    }
    if (count.nReset > 0) {
        nMs += RESET_PAUSE_MS + std::uint64_t{nSearches} * DEVICE_POLL_PERIOD_MS;
    }
    return nMs;
}

std::uint64_t DialogFloorMs(const EXCHANGE_COUNT& count, std::uint32_t nSearches) {
    std::uint64_t nMs = std::uint64_t{count.nIdentify} * IDENTIFY_REPLY_PAUSE_MS +
                        std::uint64_t{count.nStart} * START_REPLY_PAUSE_MS +
                        std::uint64_t{count.nReset} * RESET_EXCHANGE_MS +
                        std::uint64_t{count.nBlocks} * BLOCK_PERIOD_MS;
    if (count.nReset > 0) {
        nMs += RESET_PAUSE_MS + std::uint64_t{RETURN_POLLS + nSearches} * DEVICE_POLL_PERIOD_MS;
    }
    return nMs;
}
