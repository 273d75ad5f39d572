#include "hosts/win32/hid_dll.h"

#include "hosts/win32/system_library.h"

namespace {

template <typename T> bool Resolve(HMODULE hModule, const char* pszName, T& pProc) {
    pProc = GetProc<T>(hModule, pszName);
    return pProc != nullptr;
}

} // namespace

CHidDll::CHidDll() {
    m_hModule = LoadSystemLibrary(L"hid.dll");
    if (m_hModule == nullptr) {
        m_nLoadError = ::GetLastError();
        return;
    }
    bool bAll = Resolve(m_hModule, "HidD_GetHidGuid", m_pGetHidGuid);
    bAll = Resolve(m_hModule, "HidD_GetAttributes", m_pGetAttributes) && bAll;
    bAll = Resolve(m_hModule, "HidD_GetManufacturerString", m_pGetManufacturerString) && bAll;
    bAll = Resolve(m_hModule, "HidD_GetProductString", m_pGetProductString) && bAll;
    bAll = Resolve(m_hModule, "HidD_GetSerialNumberString", m_pGetSerialNumberString) && bAll;
    bAll = Resolve(m_hModule, "HidD_GetPreparsedData", m_pGetPreparsedData) && bAll;
    bAll = Resolve(m_hModule, "HidD_FreePreparsedData", m_pFreePreparsedData) && bAll;
    bAll = Resolve(m_hModule, "HidP_GetCaps", m_pGetCaps) && bAll;
    bAll = Resolve(m_hModule, "HidD_SetFeature", m_pSetFeature) && bAll;
    bAll = Resolve(m_hModule, "HidD_GetFeature", m_pGetFeature) && bAll;
    if (!bAll) {
        // A library missing any of them is not one we can drive.
        m_nLoadError = ERROR_PROC_NOT_FOUND;
        ::FreeLibrary(m_hModule);
        m_hModule = nullptr;
        return;
    }
    m_bLoaded = true;
}

CHidDll::~CHidDll() {
    if (m_hModule != nullptr) {
        ::FreeLibrary(m_hModule);
    }
}
