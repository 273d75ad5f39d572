#include "platform/hid_host.h"

#include <mutex>
#include <new>
#include <set>
#include <utility>

namespace {

// The names held in this process by the default lock. Never destroyed: a
// lock may be released by the destructor of another static object.
struct HELD_NAMES {
    std::mutex mutex;
    std::set<std::string> names;
};

HELD_NAMES& HeldNames() {
    static HELD_NAMES* s_pHeld = new HELD_NAMES;
    return *s_pHeld;
}

class CProcessDeviceLock : public CDeviceLock {
public:
    explicit CProcessDeviceLock(std::string strName) : m_strName(std::move(strName)) {}
    ~CProcessDeviceLock() override {
        HELD_NAMES& held = HeldNames();
        const std::lock_guard<std::mutex> guard(held.mutex);
        held.names.erase(m_strName);
    }
    CProcessDeviceLock(const CProcessDeviceLock&) = delete;
    CProcessDeviceLock& operator=(const CProcessDeviceLock&) = delete;

private:
    std::string m_strName;
};

} // namespace

int CHidHost::LockDevice(const std::string& strName, std::unique_ptr<CDeviceLock>* ppLock) {
    HELD_NAMES& held = HeldNames();
    const std::lock_guard<std::mutex> guard(held.mutex);
    if (!held.names.insert(strName).second) {
        return DEVICE_LOCK_BUSY;
    }
    auto* pLock = new (std::nothrow) CProcessDeviceLock(strName);
    if (pLock == nullptr) {
        held.names.erase(strName);
        return DEVICE_LOCK_UNAVAILABLE;
    }
    ppLock->reset(pLock);
    return DEVICE_LOCK_HELD;
}

void StoreHidString(const std::u16string& str, void* pBuffer, std::uint32_t nLength) {
    auto* pBytes = static_cast<std::uint8_t*>(pBuffer);
    const std::size_t nUnits = nLength / 2;
    std::size_t k = 0;
    for (; k < str.size() && k < nUnits; ++k) {
        pBytes[2 * k] = static_cast<std::uint8_t>(str[k] & 0xFF);
        pBytes[2 * k + 1] = static_cast<std::uint8_t>(str[k] >> 8);
    }
    if (k < nUnits) {
        pBytes[2 * k] = 0;
        pBytes[2 * k + 1] = 0;
    }
}
