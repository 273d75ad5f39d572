#include "hosts/linux/hid_report_lengths.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <vector>

namespace {

struct GLOBALS {
    std::uint32_t nUsagePage = 0;
    std::uint32_t nReportSize = 0;
    std::uint32_t nReportCount = 0;
    std::uint32_t nReportId = 0;
};

// Bits per report ID for one kind of report.
using REPORT_BITS = std::map<std::uint32_t, std::uint64_t>;

std::uint16_t ByteLength(const REPORT_BITS& bits) {
    std::uint64_t nLongest = 0;
    for (const auto& [nId, nBits] : bits) {
        nLongest = nBits > nLongest ? nBits : nLongest;
    }
    if (bits.empty()) {
        return 0;
    }
    const std::uint64_t nBytes = nLongest / 8 + (nLongest % 8 != 0 ? 1 : 0) + 1;
    return nBytes > 0xFFFF ? 0xFFFF : static_cast<std::uint16_t>(nBytes);
}

} // namespace

bool ParseReportLengths(const std::uint8_t* pDescriptor, std::size_t nSize,
                        HID_REPORT_LENGTHS* pLengths) {
    if (pDescriptor == nullptr || pLengths == nullptr) {
        return false;
    }
    GLOBALS globals;
    std::vector<GLOBALS> stack;
    REPORT_BITS input, output, feature;
    std::uint32_t nLocalUsage = 0;
    bool bLocalUsageSet = false;
    bool bLocalUsageExtended = false; // a 4-byte usage: its page in the high half
    int nDepth = 0;
    int nTopLevel = 0; // top-level collections begun so far
    bool bFound = false;
    HID_REPORT_LENGTHS result{};

    std::size_t i = 0;
    while (i < nSize) {
        const std::uint8_t prefix = pDescriptor[i];
        if (prefix == 0xFE) {
            // Long item: size in the next byte, skipped whole.
            if (i + 2 >= nSize) {
                return false;
            }
            const std::size_t nLong = pDescriptor[i + 1];
            if (i + 3 + nLong > nSize) {
                return false;
            }
            i += 3 + nLong;
            continue;
        }
        const std::size_t nData = (prefix & 0x03) == 3 ? 4 : (prefix & 0x03);
        if (i + 1 + nData > nSize) {
            return false;
        }
        std::uint32_t nValue = 0;
        for (std::size_t k = 0; k < nData; ++k) {
            nValue |= static_cast<std::uint32_t>(pDescriptor[i + 1 + k]) << (8 * k);
        }
        const std::uint8_t tag = prefix & 0xFC;
        i += 1 + nData;

        const bool bInFirst = nTopLevel == 1 && nDepth > 0;
        switch (tag) {
        case 0x04: // Usage Page
            globals.nUsagePage = nValue;
            break;
        case 0x74: // Report Size
            globals.nReportSize = nValue;
            break;
        case 0x94: // Report Count
            globals.nReportCount = nValue;
            break;
        case 0x84: // Report ID
            globals.nReportId = nValue;
            break;
        case 0xA4: // Push
            stack.push_back(globals);
            break;
        case 0xB4: // Pop
            if (stack.empty()) {
                return false;
            }
            globals = stack.back();
            stack.pop_back();
            break;
        case 0x08: // Usage
            nLocalUsage = nValue;
            bLocalUsageSet = true;
            bLocalUsageExtended = nData == 4;
            break;
        case 0xA0: // Collection
            if (nDepth == 0) {
                ++nTopLevel;
                if (nTopLevel == 1) {
                    bFound = true;
                    result.nUsagePage = bLocalUsageExtended
                                            ? static_cast<std::uint16_t>(nLocalUsage >> 16)
                                            : static_cast<std::uint16_t>(globals.nUsagePage);
                    result.nUsage = bLocalUsageSet ? static_cast<std::uint16_t>(nLocalUsage) : 0;
                }
            }
            ++nDepth;
            break;
        case 0xC0: // End Collection
            if (nDepth == 0) {
                return false;
            }
            --nDepth;
            break;
        case 0x80:   // Input
        case 0x90:   // Output
        case 0xB0: { // Feature
            if (bInFirst) {
                REPORT_BITS& bits = tag == 0x80 ? input : tag == 0x90 ? output : feature;
                // Saturating: absurd sizes must not wrap round to a plausible length.
                std::uint64_t& nBits = bits[globals.nReportId];
                const std::uint64_t nItem =
                    static_cast<std::uint64_t>(globals.nReportSize) * globals.nReportCount;
                nBits = nItem > UINT64_MAX - nBits ? UINT64_MAX : nBits + nItem;
            }
            break;
        }
        default:
            break;
        }
        // Local items last until the next main item.
        if (tag == 0x80 || tag == 0x90 || tag == 0xB0 || tag == 0xA0 || tag == 0xC0) {
            nLocalUsage = 0;
            bLocalUsageSet = false;
            bLocalUsageExtended = false;
        }
    }
    if (!bFound || nDepth != 0) {
        return false;
    }
    result.nInput = ByteLength(input);
    result.nOutput = ByteLength(output);
    result.nFeature = ByteLength(feature);
    *pLengths = result;
    return true;
}

bool ReadHidrawReportLengths(const std::string& strDevicePath, HID_REPORT_LENGTHS* pLengths) {
    const std::size_t nSlash = strDevicePath.rfind('/');
    const std::string strNode =
        nSlash == std::string::npos ? strDevicePath : strDevicePath.substr(nSlash + 1);
    if (strNode.empty() || strNode.find("..") != std::string::npos) {
        return false;
    }
    const std::string strSysfs = "/sys/class/hidraw/" + strNode + "/device/report_descriptor";
    std::FILE* pFile = std::fopen(strSysfs.c_str(), "rbe");
    if (pFile == nullptr) {
        return false;
    }
    // The kernel caps a report descriptor at 4096 bytes.
    std::uint8_t byDescriptor[4096];
    const std::size_t nRead = std::fread(byDescriptor, 1, sizeof byDescriptor, pFile);
    std::fclose(pFile);
    return ParseReportLengths(byDescriptor, nRead, pLengths);
}
