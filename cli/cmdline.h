// State and steps of the command-line update run (/s).
#pragma once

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

// Finds and identifies the device and applies the version rule; hands a
// device that may be updated to RunCommandLineDownload. Returns the exit
// status.
int RunCommandLineCheck();

// Sends the image to the run's device, waits for it to come back after its
// reset and gives the verdict. Returns the exit status, 0 or 1.
int RunCommandLineDownload();
