// The simulator's device lock: the simulated devices live in the process,
// so the lock does too. One object of it is one host: two connections of
// the process that lock one device through it find each other, as two
// updaters would.
#pragma once

#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "platform/device_lock.h"

class CSimDeviceLocks : public CDeviceLocks {
public:
    CSimDeviceLocks();
    // By name: every updater of one device asks for the same name.
    int Lock(const DEVICE_LOCK_TARGET& target, std::unique_ptr<CDeviceLock>* ppLock,
             std::wstring* pstrReason) override;

    // From now on every Lock is DEVICE_LOCK_UNAVAILABLE with this reason, as
    // a host whose lock cannot be had; empty: locks are granted again.
    void SetUnavailable(const std::wstring& strReason);
    // Whether a holder has the device of that name now.
    bool IsHeld(const std::string& strName) const;

private:
    // Shared with the holders: a hold released late finds it still there.
    struct HELD {
        mutable std::mutex mutex;
        std::set<std::string> names;
        std::wstring strUnavailable;
    };
    class CHold;
    std::shared_ptr<HELD> m_pHeld;
};
