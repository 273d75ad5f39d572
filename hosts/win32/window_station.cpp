#include "hosts/win32/window_station.h"

#include "hosts/win32/win32.h"

bool WindowStationIsVisible() {
    HWINSTA hStation = ::GetProcessWindowStation();
    USEROBJECTFLAGS flags{};
    DWORD nNeeded = 0;
    if (hStation == nullptr ||
        !::GetUserObjectInformationW(hStation, UOI_FLAGS, &flags, sizeof flags, &nNeeded)) {
        // Unknown: the dialog is tried, and its own failure is reported.
        return true;
    }
    return (flags.dwFlags & WSF_VISIBLE) != 0;
}
