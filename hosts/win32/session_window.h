// The end of the session for a command-line run. A console program that has
// loaded user32 is no longer sent CTRL_LOGOFF_EVENT or CTRL_SHUTDOWN_EVENT:
// the system tells its windows instead, so the process keeps a hidden
// top-level window on a thread of its own for the run's whole life. While a
// transfer of a command-line run is open it answers WM_QUERYENDSESSION with
// no and keeps a reason with the system (shutdown_block.h); at WM_ENDSESSION
// it stops the run as a console close does: held until the open transfers
// have ended, then the run writes its entries and the window's thread ends
// the process with status 1. The dialog holds the session with its own
// window, so outside a command-line run this one only keeps new transfers
// from starting.
#pragma once

// Its window class, by which a test finds it.
inline constexpr const wchar_t* SESSION_WINDOW_CLASS = L"OrvikUpdateSession";

class CSessionWindow {
public:
    // Starts the window's thread (PreparePlatformProcess) and returns once
    // the window is made. Where none can be made the run goes on without it.
    static void Start();
};
