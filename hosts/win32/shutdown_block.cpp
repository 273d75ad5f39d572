#include "hosts/win32/shutdown_block.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "device/open_transfers.h"

namespace {

constexpr DWORD DEFAULT_SESSION_END_LIMIT_MS = 5000;

// The windows told of the count's changes, beside their own lock: the
// count tells them from any thread that opens or ends a transfer.
std::mutex g_watchersLock;
std::vector<HWND> g_watchers;

void OnTransfersChanged() {
    const std::lock_guard<std::mutex> lock(g_watchersLock);
    for (HWND hWnd : g_watchers) {
        ::PostMessageW(hWnd, WM_ORVIK_TRANSFERS_CHANGED, 0, 0);
    }
}

} // namespace

void WatchOpenTransfers() {
    OpenTransfers().SetChangeListener(&OnTransfersChanged);
}

CShutdownBlock::CShutdownBlock(HWND hWnd) : m_hWnd(hWnd) {
    const std::lock_guard<std::mutex> lock(g_watchersLock);
    g_watchers.push_back(hWnd);
}

CShutdownBlock::~CShutdownBlock() {
    {
        const std::lock_guard<std::mutex> lock(g_watchersLock);
        g_watchers.erase(std::remove(g_watchers.begin(), g_watchers.end(), m_hWnd),
                         g_watchers.end());
    }
    Hold(false);
}

void CShutdownBlock::Hold(bool bHold) {
    if (bHold == m_bHolding) {
        return;
    }
    m_bHolding = bHold;
    // Failures change nothing: Wine's calls are stubs that fail, and the
    // answer to WM_QUERYENDSESSION holds the session there all the same.
    if (bHold) {
        ::ShutdownBlockReasonCreate(m_hWnd, SHUTDOWN_BLOCK_REASON);
    } else {
        ::ShutdownBlockReasonDestroy(m_hWnd);
    }
}

DWORD SessionEndLimitMs() {
    UINT nLimitMs = 0;
    if (::SystemParametersInfoW(SPI_GETWAITTOKILLTIMEOUT, 0, &nLimitMs, 0) == FALSE ||
        nLimitMs == 0) {
        return DEFAULT_SESSION_END_LIMIT_MS;
    }
    return nLimitMs;
}
