// Holding off the end of the session while a transfer is open. A window
// that answers WM_QUERYENDSESSION with no keeps a reason with the system,
// which it shows the user beside the window; a window nobody sees is only
// spared at the end of the session with a reason. The reason can be set
// only on the window's own thread, so each window that holds the session is
// told of the count's changes by a posted message and sets it itself.
#pragma once

#include "hosts/win32/win32.h"

// Posted to each watching window when the count of open transfers went from
// none to some or back: read it afresh.
inline constexpr UINT WM_ORVIK_TRANSFERS_CHANGED = WM_APP + 0x0F01;

// What the system shows the user while the session is held.
inline constexpr const wchar_t* SHUTDOWN_BLOCK_REASON = L"Firmware update in progress";

// Makes the count tell the watching windows (PreparePlatformProcess).
void WatchOpenTransfers();

// One window's hold on the session, on the window's thread.
class CShutdownBlock {
public:
    // hWnd is told of the count's changes from now on.
    explicit CShutdownBlock(HWND hWnd);
    // No longer told; the reason is removed.
    ~CShutdownBlock();
    CShutdownBlock(const CShutdownBlock&) = delete;
    CShutdownBlock& operator=(const CShutdownBlock&) = delete;

    // Sets the reason, or removes it. Where the system has no reasons (Wine
    // keeps none) the session is still answered no: nothing else changes.
    void Hold(bool bHold);
    bool Holding() const { return m_bHolding; }

private:
    HWND m_hWnd;
    bool m_bHolding = false;
};

// How long the system lets a program take over WM_ENDSESSION before it ends
// the program (SPI_GETWAITTOKILLTIMEOUT; 5 s where it cannot be read).
DWORD SessionEndLimitMs();
