#include "device/open_transfers.h"

bool COpenTransfers::Open() {
    const std::lock_guard<std::mutex> lock(m_lock);
    if (m_bStopRequested) {
        return false;
    }
    ++m_nOpen;
    return true;
}

void COpenTransfers::Close() {
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        if (m_nOpen > 0) {
            --m_nOpen;
        }
    }
    m_ended.notify_all();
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

COpenTransfers& OpenTransfers() {
    static COpenTransfers transfers;
    return transfers;
}
