// The command line's runs of every attached device: /list and /s /all.
#pragma once

#include <string>

// /list: one line per attached Orvik2 or Orvik3 device, in the order
// ListDevices gives, "<n>  <model>  <version>  <name>  <what an update would
// do>"; with bJson one JSON object per device and a summary line. Each
// device is asked only what it is (IDENTIFY). Status 0 when one was listed;
// otherwise "No Orvik2 device connected" (a message, messages.h) and 1.
// Writes nothing to the log.
int RunDeviceList(bool bJson);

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
