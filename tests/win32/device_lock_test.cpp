// The device lock on Windows: a named mutex in the Global\ namespace that a
// second holder, in this process or another, finds busy, and that fails
// closed when its name is another object's.
#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <string>

#include "hosts/win32/device_lock_win32.h"

namespace {

constexpr DWORD CHILD_WAIT_MS = 60000;

std::string TestLockName(const char* pszWhat) {
    return std::string("orvik2-test-") + pszWhat + "-" + std::to_string(::GetCurrentProcessId());
}

// orvik-lock-probe.exe, taking the lock in a process of its own.
class CLockProbe {
public:
    explicit CLockProbe(const std::string& strName) {
        const std::wstring strTag =
            std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(++s_nProbes);
        const std::wstring strReady = L"Local\\orvik-lock-ready-" + strTag;
        const std::wstring strRelease = L"Local\\orvik-lock-release-" + strTag;
        m_hReady = ::CreateEventW(nullptr, TRUE, FALSE, strReady.c_str());
        m_hRelease = ::CreateEventW(nullptr, TRUE, FALSE, strRelease.c_str());
        std::wstring strCommand = L"\"" ORVIK_LOCK_PROBE L"\" " +
                                  std::wstring(strName.begin(), strName.end()) + L" " + strReady +
                                  L" " + strRelease;
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        m_bStarted = ::CreateProcessW(nullptr, strCommand.data(), nullptr, nullptr, FALSE, 0,
                                      nullptr, nullptr, &startup, &m_process) != FALSE;
    }
    ~CLockProbe() {
        Release();
        if (m_bStarted) {
            ::CloseHandle(m_process.hThread);
            ::CloseHandle(m_process.hProcess);
        }
        ::CloseHandle(m_hReady);
        ::CloseHandle(m_hRelease);
    }
    CLockProbe(const CLockProbe&) = delete;
    CLockProbe& operator=(const CLockProbe&) = delete;

    // Whether the probe has taken (or failed to take) the lock in time.
    bool WaitReady() {
        HANDLE handles[2] = {m_hReady, m_process.hProcess};
        return m_bStarted &&
               ::WaitForMultipleObjects(2, handles, FALSE, CHILD_WAIT_MS) == WAIT_OBJECT_0;
    }
    // Lets the probe go; its DEVICE_LOCK_* result, or -1.
    int Release() {
        if (!m_bStarted || m_nResult != -1) {
            return m_nResult;
        }
        ::SetEvent(m_hRelease);
        DWORD nCode = 0;
        if (::WaitForSingleObject(m_process.hProcess, CHILD_WAIT_MS) == WAIT_OBJECT_0 &&
            ::GetExitCodeProcess(m_process.hProcess, &nCode)) {
            m_nResult = static_cast<int>(nCode);
        } else {
            ::TerminateProcess(m_process.hProcess, 1);
        }
        return m_nResult;
    }

private:
    static inline int s_nProbes = 0;
    HANDLE m_hReady = nullptr;
    HANDLE m_hRelease = nullptr;
    PROCESS_INFORMATION m_process{};
    bool m_bStarted = false;
    int m_nResult = -1;
};

} // namespace

TEST(Win32DeviceLock, ANameIsAGlobalObjectsName) {
    EXPECT_EQ(DeviceMutexName("orvik2-dev-USB%5cVID_1234"), L"Global\\orvik2-dev-USB%5cVID_1234");
}

TEST(Win32DeviceLock, ASecondHolderInThisProcessIsBusyUntilTheFirstLetsGo) {
    CWin32DeviceLocks locks;
    const DEVICE_LOCK_TARGET target{TestLockName("same")};
    std::wstring strReason;
    std::unique_ptr<CDeviceLock> pFirst;
    std::unique_ptr<CDeviceLock> pSecond;
    ASSERT_EQ(locks.Lock(target, &pFirst, &strReason), DEVICE_LOCK_HELD);
    EXPECT_EQ(locks.Lock(target, &pSecond, &strReason), DEVICE_LOCK_BUSY);
    EXPECT_EQ(pSecond, nullptr);
    // Another device's lock is its own.
    std::unique_ptr<CDeviceLock> pOther;
    EXPECT_EQ(locks.Lock(DEVICE_LOCK_TARGET{TestLockName("other")}, &pOther, &strReason),
              DEVICE_LOCK_HELD);
    pFirst.reset();
    EXPECT_EQ(locks.Lock(target, &pSecond, &strReason), DEVICE_LOCK_HELD);
    EXPECT_EQ(strReason, L"") << "no reason for what was held or busy";
}

TEST(Win32DeviceLock, AnotherProcessHoldingTheDeviceMakesItBusyUntilItEnds) {
    const std::string strName = TestLockName("child");
    CLockProbe probe(strName);
    ASSERT_TRUE(probe.WaitReady()) << "the probe did not start or take the lock";
    std::unique_ptr<CDeviceLock> pLock;
    std::wstring strReason;
    EXPECT_EQ(TakeDeviceMutex(strName, &pLock, &strReason), DEVICE_LOCK_BUSY);
    EXPECT_EQ(probe.Release(), DEVICE_LOCK_HELD);
    EXPECT_EQ(TakeDeviceMutex(strName, &pLock, &strReason), DEVICE_LOCK_HELD);

    // And the other way round: the probe finds this process's lock busy.
    CLockProbe second(strName);
    ASSERT_TRUE(second.WaitReady());
    EXPECT_EQ(second.Release(), DEVICE_LOCK_BUSY);
}

// An event planted under the mutex's name: no process can hold the lock,
// and none takes that for "busy" or goes on without it.
TEST(Win32DeviceLock, AnObjectOfAnotherKindUnderTheNameFailsClosed) {
    const std::string strName = TestLockName("event");
    const std::wstring strObject = DeviceMutexName(strName);
    HANDLE hEvent = ::CreateEventW(nullptr, TRUE, FALSE, strObject.c_str());
    ASSERT_NE(hEvent, nullptr);

    std::unique_ptr<CDeviceLock> pLock;
    std::wstring strReason;
    EXPECT_EQ(TakeDeviceMutex(strName, &pLock, &strReason), DEVICE_LOCK_UNAVAILABLE);
    EXPECT_EQ(pLock, nullptr);
    EXPECT_TRUE(strReason.starts_with(strObject + L": "))
        << std::string(strReason.begin(), strReason.end());
    EXPECT_GT(strReason.size(), strObject.size() + 2) << "the system's text or the error's number";
    EXPECT_EQ(strReason.find_first_of(L"\r\n"), std::wstring::npos);

    CLockProbe probe(strName);
    ASSERT_TRUE(probe.WaitReady());
    EXPECT_EQ(probe.Release(), DEVICE_LOCK_UNAVAILABLE);
    ::CloseHandle(hEvent);

    // Once the event is gone, the name is a lock again.
    EXPECT_EQ(TakeDeviceMutex(strName, &pLock, &strReason), DEVICE_LOCK_HELD);
}
