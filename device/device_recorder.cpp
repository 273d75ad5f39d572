#include "device/device_recorder.h"

#include <atomic>

namespace {

// Set by the entry's thread before any connection runs; read by all.
std::atomic<CDeviceRecorder*> g_pRecorder{nullptr};

} // namespace

void InstallDeviceRecorder(CDeviceRecorder* pRecorder) {
    g_pRecorder = pRecorder;
}

CDeviceRecorder* DeviceRecorder() {
    return g_pRecorder;
}

void RecordVerdict(const std::string* pstrDevice, const wchar_t* pszResult,
                   const std::wstring& strMessage) {
    if (CDeviceRecorder* pRecorder = g_pRecorder) {
        pRecorder->OnVerdict(pstrDevice, pszResult, strMessage);
    }
}
