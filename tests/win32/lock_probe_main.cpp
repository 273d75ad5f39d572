// orvik-lock-probe.exe NAME READY RELEASE: a second process for the tests of
// the device lock. Takes the device lock NAME as the Win32 host does, sets
// the named event READY, holds the lock until the named event RELEASE is
// set (or a minute has passed), and ends with what it got (DEVICE_LOCK_*).
#include <windows.h>

#include <memory>
#include <string>

#include "hosts/win32/device_lock_win32.h"

int wmain(int argc, wchar_t** argv) {
    if (argc != 4) {
        return 100;
    }
    std::string strName;
    for (const wchar_t* p = argv[1]; *p != L'\0'; ++p) {
        strName += static_cast<char>(*p);
    }
    std::unique_ptr<CDeviceLock> pLock;
    std::wstring strReason;
    const int nResult = TakeDeviceMutex(strName, &pLock, &strReason);
    HANDLE hReady = ::OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[2]);
    HANDLE hRelease = ::OpenEventW(SYNCHRONIZE, FALSE, argv[3]);
    if (hReady == nullptr || hRelease == nullptr) {
        return 101;
    }
    ::SetEvent(hReady);
    if (pLock) {
        ::WaitForSingleObject(hRelease, 60000);
    }
    return nResult;
}
