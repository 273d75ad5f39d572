// Whether anyone can see a window of this process. Run as SYSTEM (a
// deployment tool, a scheduled task, a service), a process lives where no
// user looks: a dialog there waits for a click that never comes.
#pragma once

#include <cstdint>
#include <optional>

// What the process can read of where its windows would go; empty where the
// system would not say.
struct DESKTOP_SIGHT {
    // The window station's WSF_VISIBLE flag (GetUserObjectInformationW).
    std::optional<bool> bStationVisible;
    // The process's session (ProcessIdToSessionId).
    std::optional<std::uint32_t> nSessionId;
};

// Reads both for this process.
DESKTOP_SIGHT ReadDesktopSight();

// False on a window station without a visible display surface, and in
// session 0, which holds services and SYSTEM's tasks and never shows its
// desktop to a user, though its WinSta0 has WSF_VISIBLE; true otherwise,
// and where neither tells (the dialog is tried, and its own failure is
// reported).
bool DesktopIsVisible(const DESKTOP_SIGHT& sight);
