// hid.dll, loaded at run time from the system folder: it is not a known
// system library, so linking it would let a planted copy beside the
// executable be loaded instead.
#pragma once

#include "hosts/win32/win32.h"

// The HID headers declare C functions but carry no extern "C" guard.
// hidsdi.h brings hidusage.h and hidpi.h in the order they need.
extern "C" {
#include <hidsdi.h>
}

class CHidDll {
public:
    // Loads the library and resolves every function once.
    CHidDll();
    ~CHidDll();
    CHidDll(const CHidDll&) = delete;
    CHidDll& operator=(const CHidDll&) = delete;

    // True when the library and all its functions were found.
    bool IsLoaded() const { return m_bLoaded; }
    // Why it is not loaded (a system error code), 0 when it is.
    DWORD LoadError() const { return m_nLoadError; }

    decltype(&::HidD_GetHidGuid) m_pGetHidGuid = nullptr;
    decltype(&::HidD_GetAttributes) m_pGetAttributes = nullptr;
    decltype(&::HidD_GetManufacturerString) m_pGetManufacturerString = nullptr;
    decltype(&::HidD_GetProductString) m_pGetProductString = nullptr;
    decltype(&::HidD_GetSerialNumberString) m_pGetSerialNumberString = nullptr;
    decltype(&::HidD_GetPreparsedData) m_pGetPreparsedData = nullptr;
    decltype(&::HidD_FreePreparsedData) m_pFreePreparsedData = nullptr;
    decltype(&::HidP_GetCaps) m_pGetCaps = nullptr;
    decltype(&::HidD_SetFeature) m_pSetFeature = nullptr;
    decltype(&::HidD_GetFeature) m_pGetFeature = nullptr;

private:
    HMODULE m_hModule = nullptr;
    bool m_bLoaded = false;
    DWORD m_nLoadError = 0;
};
