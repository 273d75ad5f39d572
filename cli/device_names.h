// How the command line names devices and their versions when there are
// several: by serial, model and a version without padding.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "device/chid.h"

// An attached device as the command line shows it: its listing and its
// name, the serial, or "#N" (its place in the list, from 1) for a device
// without one.
struct NAMED_DEVICE {
    FAMILY_DEVICE device;
    std::wstring strName;
    std::size_t nNumber; // its place in the list, from 1
};

// The attached devices that can be updated, in the order ListDevices gives.
std::vector<NAMED_DEVICE> ListNamedDevices();

// Device text fit for a console: every control character (C0, DEL, C1) is
// shown as '?', so a device cannot move the cursor or restyle the terminal.
std::wstring ShownText(const std::wstring& strText);

// The model name of a device type: "Orvik2-A" for DEVICE_TYPE_A, "Orvik3"
// for the successor, "Orvik2-B" for any other (the log's rule).
const wchar_t* ModelName(int nDeviceType);

// FormatVersion without the blank that pads the major number: "2.04".
std::wstring PlainVersion(int nVersion);
