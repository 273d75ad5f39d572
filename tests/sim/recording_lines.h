// Lines of a recording written out by hand, as /record writes them, for
// the reader's and the replay's tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "device/chid.h"
#include "device/report.h"
#include "hosts/sim/sim_device.h"
#include "hosts/sim/sim_trace.h"
#include "platform/utf8_text.h"

// Builds the text of a recording one JSON line at a time, so that a test joins the lines with +
// and hands the whole to ParseSimRecording. InterfaceJson returns a bare object for WalkLine to
// put in its array; the start, walk and exchange builders end their line with a newline. The start
// line goes first, then a walk that finds a device, then that device's exchanges numbered from 1.
// Text goes in unescaped, so the caller writes JSON's escapes where they are needed.
inline SIM_REPORT RequestOf(std::uint8_t byCommand) {
    SIM_REPORT report{};
    report[REPORT_CMD_BYTE] = byCommand;
    return report;
}

// strImageA: the JSON of the Orvik2-A image's digest.
inline std::string StartLine(int nFormat = 1, const std::string& strImageA = "\"sha256:aa\"") {
    return R"({"type": "start", "t": 0, "format": )" + std::to_string(nFormat) +
           R"(, "program": "orvik-update", "version": "1.2.0", "system": "linux", "hid": "sim",)"
           R"( "started": "2026-12-19T08:31:48", "arguments": ["/s"], "images": {"Orvik2-A": )" +
           strImageA +
           R"(, "Orvik2-B": null}})"
           "\n";
}

// One interface of a walk; strSerial is its JSON (a string or null).
inline std::string InterfaceJson(const std::string& strDevice = "device d1",
                                 const std::string& strKey = "/dev/hidraw1",
                                 const std::string& strDeviceKey = "d1",
                                 std::uint32_t nProductId = 4097, std::uint32_t nVersion = 0x0204,
                                 const std::string& strSerial = "\"D1\"", int nUsage = 0) {
    // Usage 0 gives the interface its 40-byte feature report; another usage gets length 0. The
    // index is 0 in each object, even with several in one walk, and the version goes out in
    // decimal, 0x0204 as 516.
    return R"({"index": 0, "device": ")" + strDevice + R"(", "interface_key": ")" + strKey +
           R"(", "device_key": ")" + strDeviceKey + R"(", "vendor_id": 16154, "product_id": )" +
           std::to_string(nProductId) + R"(, "version": )" + std::to_string(nVersion) +
           R"(, "usage_page": 1, "usage": )" + std::to_string(nUsage) +
           R"(, "input_report_length": 0, "output_report_length": 0, "feature_report_length": )" +
           (nUsage == 0 ? "40" : "0") +
           R"(, "manufacturer": "Orvik", "product": "Orvik2-A", "serial": )" + strSerial + "}";
}

// strBy is its JSON (a device's key in quotes, or null).
inline std::string WalkLine(const std::string& strPurpose, const std::string& strBy,
                            const std::vector<std::string>& interfaces, bool bSnapshot = true) {
    std::string strLine = R"({"type": "walk", "t": 1, "walk": 1, "purpose": ")" + strPurpose +
                          R"(", "by": )" + strBy + R"(, "snapshot": )" +
                          (bSnapshot ? "true" : "false") +
                          R"(, "looked_at": 1, "selected": null, "interfaces": [)";
    for (std::size_t i = 0; i < interfaces.size(); ++i) {
        // The separator goes before each object but the first, since JSON allows no comma at the
        // end. With no interfaces the array is [], a walk that found nothing.
        strLine += (i == 0 ? "" : ", ") + interfaces[i];
    }
    return strLine + "]}\n";
}

// pszSetOk, when given, is the JSON of set_ok in place of bSetOk.
inline std::string ExchangeLine(const std::string& strDevice, int nNumber, const SIM_REPORT& sent,
                                const SIM_REPORT& received, bool bSetOk = true, bool bGetOk = true,
                                const char* pszSetOk = nullptr) {
    // The name comes from the bytes sent, so a test that wants another text there has to edit the
    // finished line.
    const std::string strCommand =
        Utf8FromWide(CommandName(sent[REPORT_CMD_BYTE], sent[REPORT_LENGTH_BYTE]));
    // Passing "1" gives a set_ok that is valid JSON but no boolean, which bSetOk cannot express.
    const std::string strSetOk = pszSetOk != nullptr ? pszSetOk : bSetOk ? "true" : "false";
    return R"({"type": "exchange", "t": 2, "device": ")" + strDevice + R"(", "exchange": )" +
           std::to_string(nNumber) + R"(, "command": ")" + strCommand + R"(", "sent": ")" +
           ReportHex(sent) + R"(", "set_ok": )" + strSetOk + R"(, "t_received": 3, "received": ")" +
           ReportHex(received) + R"(", "get_ok": )" + (bGetOk ? "true" : "false") + "}\n";
}
