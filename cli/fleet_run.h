// The command line's update of every attached device at once: /s /all.
#pragma once

#include <string>

// /s /all: updates every attached device that needs it, each on a
// connection and a thread of its own, all at once. Each event is one
// console line after the device's name ("[SIM0002] FW update successful"),
// each verdict one log entry after it; with bJson the console has one JSON
// object per device and a summary line instead. With pstrDevice only the
// devices it picks take part (DevicesNamed: every device of a shared
// serial, or place N). Status 0 when every attached Orvik2 ends
// at the current version, already or updated; 1 otherwise, and when none
// is attached. A successor is reported and leaves the status alone.
int RunFleetUpdate(bool bJson, const std::wstring* pstrDevice);
