// Whether the Qt dialog can have a display, decided before the toolkit
// starts: without one Qt aborts the process.
#pragma once

// True when a platform is named (QT_QPA_PLATFORM), a Wayland display is set,
// or the X display in DISPLAY accepts a connection.
bool QtDisplayAvailable();
