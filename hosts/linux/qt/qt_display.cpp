#include "hosts/linux/qt/qt_display.h"

#include <dlfcn.h>

#include <cstdlib>

namespace {

bool IsSet(const char* pszName) {
    const char* pszValue = std::getenv(pszName);
    return pszValue != nullptr && *pszValue != '\0';
}

// Connects to the X server through libxcb, loaded at run time so that the
// program needs no X development files. True when the library is missing:
// Qt then finds out for itself.
bool XDisplayAccepts(const char* pszDisplay) {
    void* pLib = dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
    if (pLib == nullptr) {
        return true;
    }
    using CONNECT = void* (*)(const char*, int*);
    using HAS_ERROR = int (*)(void*);
    using DISCONNECT = void (*)(void*);
    void* pConnect = dlsym(pLib, "xcb_connect");
    void* pHasError = dlsym(pLib, "xcb_connection_has_error");
    void* pDisconnect = dlsym(pLib, "xcb_disconnect");
    bool bAccepts = true;
    if (pConnect != nullptr && pHasError != nullptr && pDisconnect != nullptr) {
        int nScreen = 0;
        void* pConnection = reinterpret_cast<CONNECT>(pConnect)(pszDisplay, &nScreen);
        // xcb_connect never returns null; a failed connection reports an error.
        bAccepts =
            pConnection != nullptr && reinterpret_cast<HAS_ERROR>(pHasError)(pConnection) == 0;
        if (pConnection != nullptr) {
            reinterpret_cast<DISCONNECT>(pDisconnect)(pConnection);
        }
    }
    dlclose(pLib);
    return bAccepts;
}

} // namespace

bool QtDisplayAvailable() {
    if (IsSet("QT_QPA_PLATFORM") || IsSet("WAYLAND_DISPLAY")) {
        return true;
    }
    if (!IsSet("DISPLAY")) {
        return false;
    }
    return XDisplayAccepts(std::getenv("DISPLAY"));
}
