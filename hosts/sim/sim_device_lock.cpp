#include "hosts/sim/sim_device_lock.h"

#include <new>
#include <utility>

class CSimDeviceLocks::CHold : public CDeviceLock {
public:
    CHold(std::shared_ptr<HELD> pHeld, std::string strName)
        : m_pHeld(std::move(pHeld)), m_strName(std::move(strName)) {}
    ~CHold() override {
        const std::lock_guard<std::mutex> guard(m_pHeld->mutex);
        m_pHeld->names.erase(m_strName);
    }
    CHold(const CHold&) = delete;
    CHold& operator=(const CHold&) = delete;

private:
    std::shared_ptr<HELD> m_pHeld;
    std::string m_strName;
};

CSimDeviceLocks::CSimDeviceLocks() : m_pHeld(std::make_shared<HELD>()) {}

int CSimDeviceLocks::Lock(const DEVICE_LOCK_TARGET& target, std::unique_ptr<CDeviceLock>* ppLock,
                          std::wstring* pstrReason) {
    const std::lock_guard<std::mutex> guard(m_pHeld->mutex);
    if (!m_pHeld->strUnavailable.empty()) {
        *pstrReason = m_pHeld->strUnavailable;
        return DEVICE_LOCK_UNAVAILABLE;
    }
    if (m_pHeld->names.count(target.strName) != 0) {
        return DEVICE_LOCK_BUSY;
    }
    auto* pHold = new (std::nothrow) CHold(m_pHeld, target.strName);
    if (pHold == nullptr) {
        *pstrReason = L"out of memory";
        return DEVICE_LOCK_UNAVAILABLE;
    }
    m_pHeld->names.insert(target.strName);
    ppLock->reset(pHold);
    return DEVICE_LOCK_HELD;
}

void CSimDeviceLocks::SetUnavailable(const std::wstring& strReason) {
    const std::lock_guard<std::mutex> guard(m_pHeld->mutex);
    m_pHeld->strUnavailable = strReason;
}

bool CSimDeviceLocks::IsHeld(const std::string& strName) const {
    const std::lock_guard<std::mutex> guard(m_pHeld->mutex);
    return m_pHeld->names.count(strName) != 0;
}
