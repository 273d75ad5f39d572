// The command-line update run of one device (/s): its state and its steps.
// The per-device steps themselves are the shared run's (device_run.h).
#pragma once

#include <string>

class CHID;

// The run's device connection; created when the run starts, never deleted.
extern CHID* g_pCmdLineHid;
// The device type that QueryDeviceType gave for the run's device.
extern int g_nDeviceType;
// The device's firmware version before the download.
extern int g_nOldVersion;

// Forgets the state of a run: called when the entry starts and when it
// returns, which releases the run's connection and closes its handles.
void ResetCommandLineRun();

// Finds and identifies the device and applies the version rule; a device
// that may be updated is updated. With pstrDevice, only the device that
// name picks (DevicesNamed) is searched for: "No Orvik2 device with serial
// %s" when it picks none, "More than one Orvik2 device with serial %s" when
// it picks several, and nothing is sent. Without it, several devices
// attached are told of on stderr. With bJson the run shows nothing as it
// goes and ends with its device line and the summary. Returns the exit
// status.
int RunCommandLineCheck(const std::wstring* pstrDevice = nullptr, bool bJson = false);

// Sends the image to the run's device, waits for it to come back after its
// reset and gives the verdict. Returns the exit status, 0 or 1.
int RunCommandLineDownload();
