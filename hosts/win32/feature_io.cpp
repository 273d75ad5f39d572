#include "hosts/win32/feature_io.h"

#include <winioctl.h>

#include <hidclass.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "hosts/win32/hid_dll.h"

namespace {

// Everything the system may still write into while a request runs: it
// lives on the heap, and outlives the call when a cancelled request does
// not complete.
struct FEATURE_REQUEST {
    OVERLAPPED overlapped;
    std::unique_ptr<std::uint8_t[]> pReport;
};

void Release(FEATURE_REQUEST* pRequest) {
    if (pRequest->overlapped.hEvent != nullptr) {
        ::CloseHandle(pRequest->overlapped.hEvent);
    }
    delete pRequest;
}

} // namespace

HANDLE CWin32FeatureIo::Open(const wchar_t* pszPath) {
    return ::CreateFileW(pszPath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
}

std::uint32_t CWin32FeatureIo::FeatureReportLength(HANDLE hCollection) {
    if (!m_hid.IsLoaded()) {
        return 0;
    }
    PHIDP_PREPARSED_DATA pPreparsed = nullptr;
    if (!m_hid.m_pGetPreparsedData(hCollection, &pPreparsed)) {
        return 0;
    }
    HIDP_CAPS caps{};
    const NTSTATUS nStatus = m_hid.m_pGetCaps(pPreparsed, &caps);
    m_hid.m_pFreePreparsedData(pPreparsed);
    return nStatus == HIDP_STATUS_SUCCESS ? caps.FeatureReportByteLength : 0;
}

BOOL CWin32FeatureIo::Start(HANDLE hIo, DWORD nIoctl, void* pIn, DWORD nIn, void* pOut, DWORD nOut,
                            OVERLAPPED* pOverlapped) {
    return ::DeviceIoControl(hIo, nIoctl, pIn, nIn, pOut, nOut, nullptr, pOverlapped);
}

bool FeatureRequest(CFeatureIo& io, HANDLE hIo, bool bSet, std::uint8_t* pBuffer,
                    std::uint32_t nLength, std::uint32_t nReportLength, DWORD nTimeoutMs,
                    DWORD* pnError) {
    if (nReportLength == 0) {
        *pnError = ERROR_INVALID_PARAMETER;
        return false;
    }
    auto* pRequest = new (std::nothrow) FEATURE_REQUEST{};
    if (pRequest == nullptr) {
        *pnError = ERROR_NOT_ENOUGH_MEMORY;
        return false;
    }
    pRequest->pReport.reset(new (std::nothrow) std::uint8_t[nReportLength]());
    pRequest->overlapped.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!pRequest->pReport || pRequest->overlapped.hEvent == nullptr) {
        Release(pRequest);
        *pnError = ERROR_NOT_ENOUGH_MEMORY;
        return false;
    }
    // A fetch sends its buffer too: byte 0 names the report.
    std::uint8_t* pReport = pRequest->pReport.get();
    std::memcpy(pReport, pBuffer, std::min(nLength, nReportLength));

    BOOL bDone = bSet ? io.Start(hIo, IOCTL_HID_SET_FEATURE, pReport, nReportLength, nullptr, 0,
                                 &pRequest->overlapped)
                      : io.Start(hIo, IOCTL_HID_GET_FEATURE, nullptr, 0, pReport, nReportLength,
                                 &pRequest->overlapped);
    DWORD nError = bDone ? ERROR_SUCCESS : ::GetLastError();
    if (!bDone && nError == ERROR_IO_PENDING) {
        if (::WaitForSingleObject(pRequest->overlapped.hEvent, nTimeoutMs) == WAIT_OBJECT_0) {
            DWORD nTransferred = 0;
            bDone = ::GetOverlappedResult(hIo, &pRequest->overlapped, &nTransferred, FALSE);
            nError = bDone ? ERROR_SUCCESS : ::GetLastError();
        } else {
            // Stalled: cancel it and give it as long again to end. The
            // system may write into the request until it has, so one that
            // does not end keeps its memory for good.
            ::CancelIoEx(hIo, &pRequest->overlapped);
            if (::WaitForSingleObject(pRequest->overlapped.hEvent, nTimeoutMs) != WAIT_OBJECT_0) {
                *pnError = ERROR_TIMEOUT;
                return false;
            }
            // Done or cancelled, the reply came too late to count.
            bDone = FALSE;
            nError = ERROR_TIMEOUT;
        }
    }
    if (bDone && !bSet) {
        std::memcpy(pBuffer, pReport, std::min(nLength, nReportLength));
    }
    Release(pRequest);
    *pnError = nError;
    return bDone != FALSE;
}
