// A stand-in for a system library, planted beside a copy of a program under
// the name of each DLL the program loads at run time: a program that found
// its libraries by a plain name search would load this file instead.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) {
    return TRUE;
}
