// The command line's list of the attached devices: /list.
#pragma once

// One line per attached Orvik2 or Orvik3 device, in the order ListDevices
// gives, "<n>  <model>  <version>  <name>  <what an update would do>"; with
// bJson one JSON object per device and a summary line. Each device is asked
// only what it is (IDENTIFY). Status 0 when one was listed; otherwise "No
// Orvik2 device connected" (a message, messages.h) and 1. Writes nothing to
// the log.
int RunDeviceList(bool bJson);
