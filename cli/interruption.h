// What the command line says of an interruption: the request a host passes
// on (a signal, the console's close, the end of the session) and the
// verdicts of the runs it stopped.
#pragma once

// The verdict of a run stopped after its transfer had ended.
inline constexpr const wchar_t* INTERRUPTED_RESTARTING =
    L"Update interrupted: the device is restarting; its version was not checked\n";
// The verdict of a run stopped before its transfer opened.
inline constexpr const wchar_t* INTERRUPTED_NOT_STARTED =
    L"Update interrupted: the download was not started\n";

// Asks the run to stop. Held while a transfer is open: stderr says so once,
// however often it is asked. Call from a thread, never a signal handler.
void RequestInterruption();
// True once a stop was requested: the host ends the process as the
// interruption demands after the run has returned.
bool InterruptionRequested();
// True while a command-line run is under way: it ends itself at its safe
// points after a stop. Otherwise (the dialog, the start-up) the host ends the
// process once no transfer is open.
bool CommandLineRunActive();
void SetCommandLineRunActive(bool bActive);
