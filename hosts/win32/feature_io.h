// The feature requests of an update interface: overlapped DeviceIoControl
// (IOCTL_HID_SET_FEATURE / IOCTL_HID_GET_FEATURE) on a handle of their own,
// each bounded in time, so that a device that stalls cannot hold the
// program. The calls that reach the system sit behind CFeatureIo: a test
// puts a request that never completes in their place.
#pragma once

#include "hosts/win32/win32.h"

#include <cstdint>

class CHidDll;

// How long a feature request may take before it is cancelled and counts as
// failed. A device answers in a few milliseconds; the protocol's own pauses
// are taken before the requests, not inside them.
inline constexpr DWORD FEATURE_REQUEST_TIMEOUT_MS = 2000;

class CFeatureIo {
public:
    virtual ~CFeatureIo() = default;
    // Opens pszPath for overlapped requests; INVALID_HANDLE_VALUE on failure,
    // with the last error set.
    virtual HANDLE Open(const wchar_t* pszPath) = 0;
    // The feature report length in bytes, report ID included, that the
    // collection behind hCollection (a handle for hid.dll's own calls)
    // declares; 0 when it declares none or cannot be asked.
    virtual std::uint32_t FeatureReportLength(HANDLE hCollection) = 0;
    // Starts nIoctl on hIo as DeviceIoControl does with pOverlapped, whose
    // event is set on completion: TRUE when done at once; FALSE with the last
    // error ERROR_IO_PENDING while it runs, or another error when refused.
    virtual BOOL Start(HANDLE hIo, DWORD nIoctl, void* pIn, DWORD nIn, void* pOut, DWORD nOut,
                       OVERLAPPED* pOverlapped) = 0;
};

// The system's own calls: CreateFileW with FILE_FLAG_OVERLAPPED, hid.dll's
// capabilities, DeviceIoControl.
class CWin32FeatureIo : public CFeatureIo {
public:
    explicit CWin32FeatureIo(CHidDll& hid) : m_hid(hid) {}

    HANDLE Open(const wchar_t* pszPath) override;
    std::uint32_t FeatureReportLength(HANDLE hCollection) override;
    BOOL Start(HANDLE hIo, DWORD nIoctl, void* pIn, DWORD nIn, void* pOut, DWORD nOut,
               OVERLAPPED* pOverlapped) override;

private:
    CHidDll& m_hid;
};

// Sends (bSet) or fetches one feature report through hIo. The report on the
// wire is nReportLength bytes: the first bytes of pBuffer (nLength bytes),
// padded with zeros or cut to that length. A request not done within
// nTimeoutMs is cancelled. True when the system reports success; a fetch
// then copies the reply into pBuffer, as far as both reach. On failure
// pBuffer is as it was and *pnError says why (ERROR_TIMEOUT for a request
// that took too long).
bool FeatureRequest(CFeatureIo& io, HANDLE hIo, bool bSet, std::uint8_t* pBuffer,
                    std::uint32_t nLength, std::uint32_t nReportLength, DWORD nTimeoutMs,
                    DWORD* pnError);
