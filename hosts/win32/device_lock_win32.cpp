#include "hosts/win32/device_lock_win32.h"

#include "hosts/win32/win32.h"

#include "hosts/win32/system_error_text.h"

#include <new>
#include <string>

namespace {

class CDeviceMutex : public CDeviceLock {
public:
    explicit CDeviceMutex(HANDLE hMutex) : m_hMutex(hMutex) {}
    // The last handle closed, the object and its name are gone.
    ~CDeviceMutex() override {
        ::ReleaseMutex(m_hMutex);
        ::CloseHandle(m_hMutex);
    }
    CDeviceMutex(const CDeviceMutex&) = delete;
    CDeviceMutex& operator=(const CDeviceMutex&) = delete;

private:
    HANDLE m_hMutex;
};

} // namespace

std::wstring DeviceMutexName(const std::string& strName) {
    std::wstring strObject = L"Global\\";
    for (char c : strName) {
        strObject += static_cast<wchar_t>(static_cast<unsigned char>(c));
    }
    return strObject;
}

int TakeDeviceMutex(const std::string& strName, std::unique_ptr<CDeviceLock>* ppLock,
                    std::wstring* pstrReason) {
    const std::wstring strObject = DeviceMutexName(strName);
    // Not inheritable: a child of this process must not keep the device held
    // after the updater ends.
    HANDLE hMutex = ::CreateMutexW(nullptr, TRUE, strObject.c_str());
    const DWORD nError = ::GetLastError();
    if (hMutex == nullptr) {
        // An updater of another account created it with rights that refuse
        // this one: it exists, so it is held.
        if (nError == ERROR_ACCESS_DENIED) {
            return DEVICE_LOCK_BUSY;
        }
        const std::wstring strText = SystemErrorText(nError);
        *pstrReason =
            strObject + L": " + (strText.empty() ? L"error " + std::to_wstring(nError) : strText);
        return DEVICE_LOCK_UNAVAILABLE;
    }
    if (nError == ERROR_ALREADY_EXISTS) {
        ::CloseHandle(hMutex);
        return DEVICE_LOCK_BUSY;
    }
    auto* pLock = new (std::nothrow) CDeviceMutex(hMutex);
    if (pLock == nullptr) {
        ::ReleaseMutex(hMutex);
        ::CloseHandle(hMutex);
        *pstrReason = L"out of memory";
        return DEVICE_LOCK_UNAVAILABLE;
    }
    ppLock->reset(pLock);
    return DEVICE_LOCK_HELD;
}

int CWin32DeviceLocks::Lock(const DEVICE_LOCK_TARGET& target, std::unique_ptr<CDeviceLock>* ppLock,
                            std::wstring* pstrReason) {
    return TakeDeviceMutex(target.strName, ppLock, pstrReason);
}
