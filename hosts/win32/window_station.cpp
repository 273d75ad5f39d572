#include "hosts/win32/window_station.h"

#include "hosts/win32/win32.h"

namespace {

// Session 0 is where services run; users log on to sessions 1 and up.
constexpr std::uint32_t SERVICES_SESSION_ID = 0;

} // namespace

DESKTOP_SIGHT ReadDesktopSight() {
    DESKTOP_SIGHT sight;
    HWINSTA hStation = ::GetProcessWindowStation();
    USEROBJECTFLAGS flags{};
    DWORD nNeeded = 0;
    if (hStation != nullptr &&
        ::GetUserObjectInformationW(hStation, UOI_FLAGS, &flags, sizeof flags, &nNeeded)) {
        sight.bStationVisible = (flags.dwFlags & WSF_VISIBLE) != 0;
    }
    DWORD nSession = 0;
    if (::ProcessIdToSessionId(::GetCurrentProcessId(), &nSession)) {
        sight.nSessionId = nSession;
    }
    return sight;
}

bool DesktopIsVisible(const DESKTOP_SIGHT& sight) {
    if (sight.bStationVisible.has_value() && !*sight.bStationVisible) {
        return false;
    }
    if (sight.nSessionId.has_value() && *sight.nSessionId == SERVICES_SESSION_ID) {
        return false;
    }
    return true;
}
