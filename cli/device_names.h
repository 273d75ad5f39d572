// How the command line names devices and their versions when there are
// several: by a shown form of the serial that no device can forge or make
// ambiguous, by place, by model and by a version without padding.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "device/chid.h"

// An attached device as the command line shows it: its listing and its
// name, the shown serial, or "#N" (its place in the list, from 1) for a
// device without one.
struct NAMED_DEVICE {
    FAMILY_DEVICE device;
    std::wstring strName;
    std::size_t nNumber; // its place in the list, from 1
};

// The attached devices that can be updated, in the order ListDevices gives.
std::vector<NAMED_DEVICE> ListNamedDevices();

// A serial as the console, the log, /list and JSON show it and /device
// takes it: ordinary serials as they are; '\' as "\\", ']' as "\x5D" (it
// would end the "[name]" of a line), a leading '#' as "\#" (it would read
// as a place); C0 and C1 controls, DEL, U+00A0, U+00AD, a U+0020 that leads,
// trails or follows another, and every character past U+00FF (which the
// single-byte log cannot hold; format, bidi, line and paragraph characters
// among them) by its code: "\xHH" below U+0100, else "\uHHHH" per UTF-16
// unit, a lone surrogate included. No two serials show alike.
std::wstring ShownSerial(const std::wstring& strSerial);

// Text the user typed, fit for one line of the console or the log: by code
// as ShownSerial does, but '\', ']', '#' and blanks as typed (a name typed
// for /device is shown as it was typed).
std::wstring ShownArgument(const std::wstring& strText);

// The devices that strName picks: "#N" the one at place N (none past the
// last), else every device whose name is strName.
std::vector<const NAMED_DEVICE*> DevicesNamed(const std::vector<NAMED_DEVICE>& devices,
                                              const std::wstring& strName);

// The model name of a device type: "Orvik2-A" for DEVICE_TYPE_A, "Orvik3"
// for the successor, "Orvik2-B" for any other (the log's rule).
const wchar_t* ModelName(int nDeviceType);

// FormatVersion without the blank that pads the major number: "2.04".
std::wstring PlainVersion(int nVersion);
