// Whether anyone can see a window of this process. Run as SYSTEM (a
// deployment tool, a scheduled task), a process lives on a window station
// without a display: a dialog there waits for a click that never comes.
#pragma once

// False when the process's window station has no visible display surface
// (no WSF_VISIBLE); true when it has one, or when that cannot be told.
bool WindowStationIsVisible();
