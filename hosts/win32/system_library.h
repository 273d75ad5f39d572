// Loading a DLL of the system. A DLL that is not on the system's list of
// known libraries is otherwise looked for beside the executable first, so
// a planted copy there would run inside the updater.
#pragma once

#include "hosts/win32/win32.h"

// The DLL pszName from the system folder only; null when it cannot be
// loaded (GetLastError says why).
HMODULE LoadSystemLibrary(const wchar_t* pszName);

// The address of pszProc in hModule as a function pointer of type T, or null.
template <typename T> T GetProc(HMODULE hModule, const char* pszProc) {
    // GetProcAddress's own pointer type matches no real signature; going
    // through void* keeps the conversion explicit.
    void* pProc = reinterpret_cast<void*>(::GetProcAddress(hModule, pszProc));
    return reinterpret_cast<T>(pProc);
}
