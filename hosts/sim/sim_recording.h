// A recording that orvik-update /record wrote (docs/RECORDING.md), read
// for its replay: the file's first recording, from its start line to the
// next one or the file's end, as the devices it shows and what each said.
// The file comes from outside: every line is checked before it is used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/sim/sim_device.h"
#include "platform/clock.h"

// The only layout this reader knows.
inline constexpr std::int64_t SIM_RECORDING_FORMAT = 1;
// Bounds of what is read: a recording of a whole fleet stays far below.
inline constexpr std::size_t SIM_RECORDING_MAX_BYTES = 64 * 1024 * 1024;
inline constexpr std::size_t SIM_RECORDING_MAX_LINE = 1024 * 1024;

// A device as one interface of it showed it.
struct SIM_RECORDED_IDENTITY {
    std::uint16_t nVendorId = 0;
    std::uint16_t nProductId = 0;
    std::uint16_t nVersion = 0;
    // Absent: the device gave none.
    std::optional<std::u16string> strManufacturer;
    std::optional<std::u16string> strProduct;
    std::optional<std::u16string> strSerial; // decoded from its shown form
};

// One interface of a device at the device's first appearance.
struct SIM_RECORDED_INTERFACE {
    std::size_t nDevice = 0;     // index into SIM_RECORDING::devices
    std::string strInterfaceKey; // the host's names, one byte a character
    std::string strDeviceKey;    // empty: the host could not tell
    bool bCaps = false;          // false: the host gave no capabilities
    std::uint16_t nUsagePage = 0;
    std::uint16_t nUsage = 0;
    std::uint16_t nInputReportLength = 0;
    std::uint16_t nOutputReportLength = 0;
    std::uint16_t nFeatureReportLength = 0;
};

// One feature report sent and its reply fetched.
struct SIM_RECORDED_EXCHANGE {
    std::size_t nLine = 0;    // in the file, from 1
    std::int64_t nNumber = 0; // in the device's stream, from 1
    SIM_REPORT sent{};
    bool bSetOk = false;
    SIM_REPORT received{};
    bool bGetOk = false;
};

// What one search by the device's connection after its reset found of it:
// nothing, or the device with the identity it then had.
using SIM_RECORDED_SIGHTING = std::optional<SIM_RECORDED_IDENTITY>;

struct SIM_RECORDED_DEVICE {
    std::string strKey;             // as the lines name it ("device sim-device-0")
    SIM_RECORDED_IDENTITY identity; // at its first appearance
    std::vector<SIM_RECORDED_EXCHANGE> exchanges;
    // For each of its RESET exchanges in order, the walks made by it after
    // that one (and before its next).
    std::vector<std::vector<SIM_RECORDED_SIGHTING>> restarts;
};

struct SIM_RECORDING {
    LOCAL_TIME started{};
    // The digest of each model's built-in image ("Orvik2-A": "sha256:...");
    // absent for a model that had none.
    std::map<std::string, std::optional<std::string>> images;
    // In the order they first appear.
    std::vector<SIM_RECORDED_DEVICE> devices;
    // The interfaces of every device, in the order they first appear.
    std::vector<SIM_RECORDED_INTERFACE> interfaces;
};

// Reads the recording in strText (the file's bytes). False with *pstrError
// ("line 3: ...") when it holds none, or a line of it does not parse, is of
// a format not known or lacks what a replay needs.
bool ParseSimRecording(std::string_view strText, SIM_RECORDING* pRecording,
                       std::wstring* pstrError);

// Reads the recording of the file named as the command line gave it. False
// with *pstrError (naming the file) when it cannot be read or holds none.
bool ReadSimRecording(const std::wstring& strFile, SIM_RECORDING* pRecording,
                      std::wstring* pstrError);

// The serial whose shown form (as /list shows it) is strShown; false when
// strShown is not one ("\" before anything but "\", "#", "xHH" or "uHHHH").
bool SerialFromShown(std::u16string_view strShown, std::u16string* pstrSerial);
