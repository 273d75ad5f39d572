// HID report descriptors as a device may present them: any bytes at all.
// The Linux host reads the usage and report lengths of an interface from its
// descriptor; parsing must stay inside the bytes it is given, and give the
// same answer every time.
#include <cstring>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "hosts/linux/hid_report_lengths.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize) {
    // An exact-size copy, so that a read past the end is caught.
    std::vector<std::uint8_t> descriptor(pData, pData + nSize);
    HID_REPORT_LENGTHS first{};
    const bool bFirst = ParseReportLengths(descriptor.data(), descriptor.size(), &first);
    HID_REPORT_LENGTHS second{};
    const bool bSecond = ParseReportLengths(descriptor.data(), descriptor.size(), &second);
    FUZZ_CHECK(bFirst == bSecond, "two parses of one descriptor disagree");
    if (bFirst) {
        FUZZ_CHECK(std::memcmp(&first, &second, sizeof first) == 0,
                   "two parses of one descriptor give other lengths");
    }
    return 0;
}
