#include "device/open_transfers.h"

bool COpenTransfers::Open() {
    TRANSFERS_CHANGED_PROC pTell = nullptr;
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        if (m_bStopRequested) {
            return false;
        }
        if (m_nOpen++ == 0) {
            pTell = m_pListener;
        }
    }
    if (pTell != nullptr) {
        pTell();
    }
    return true;
}

void COpenTransfers::Close() {
    TRANSFERS_CHANGED_PROC pTell = nullptr;
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        if (m_nOpen > 0 && --m_nOpen == 0) {
            pTell = m_pListener;
        }
    }
    m_ended.notify_all();
    if (pTell != nullptr) {
        pTell();
    }
}

STOP_REQUEST COpenTransfers::RequestStop() {
    const std::lock_guard<std::mutex> lock(m_lock);
    m_bStopRequested = true;
    if (m_nOpen == 0) {
        return STOP_NOW;
    }
    if (m_bHeldSaid) {
        return STOP_HELD;
    }
    m_bHeldSaid = true;
    return STOP_HELD_FIRST;
}

bool COpenTransfers::StopRequested() {
    const std::lock_guard<std::mutex> lock(m_lock);
    return m_bStopRequested;
}

std::size_t COpenTransfers::OpenCount() {
    const std::lock_guard<std::mutex> lock(m_lock);
    return m_nOpen;
}

void COpenTransfers::WaitUntilNoneOpen() {
    std::unique_lock<std::mutex> lock(m_lock);
    m_ended.wait(lock, [this] { return m_nOpen == 0; });
}

void COpenTransfers::Reset() {
    const std::lock_guard<std::mutex> lock(m_lock);
    m_nOpen = 0;
    m_bStopRequested = false;
    m_bHeldSaid = false;
}

void COpenTransfers::SetChangeListener(TRANSFERS_CHANGED_PROC pListener) {
    const std::lock_guard<std::mutex> lock(m_lock);
    m_pListener = pListener;
}

COpenTransfers& OpenTransfers() {
    static COpenTransfers transfers;
    return transfers;
}
