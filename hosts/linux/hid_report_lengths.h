// Report lengths of an interface's top-level collection, from its HID
// report descriptor, as the Windows HID stack states them in its
// capabilities: the longest report of each kind plus the report ID byte,
// 0 when the collection has no report of that kind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct HID_REPORT_LENGTHS {
    std::uint16_t nInput;
    std::uint16_t nOutput;
    std::uint16_t nFeature;
    std::uint16_t nUsagePage; // of the first top-level collection
    std::uint16_t nUsage;
};

// Reads the descriptor's first top-level collection. False when the
// descriptor is malformed (an item runs past the end, unbalanced
// collections or push/pop) or has no collection.
bool ParseReportLengths(const std::uint8_t* pDescriptor, std::size_t nSize,
                        HID_REPORT_LENGTHS* pLengths);

// The same for a hidraw node (/dev/hidrawN), from its descriptor in sysfs.
bool ReadHidrawReportLengths(const std::string& strDevicePath, HID_REPORT_LENGTHS* pLengths);
