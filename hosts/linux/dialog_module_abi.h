// What the program and its dialog module (orvik-update-qt.so) agree on.
#pragma once

#include "platform/dialog_backend.h"

inline constexpr const char* DIALOG_MODULE_FILE_NAME = "orvik-update-qt.so";
inline constexpr const char* DIALOG_MODULE_ENTRY = "OrvikCreateDialogBackend";
// Raised whenever the dialog seam changes, so that a module left from
// another build is refused instead of being called through the wrong layout.
inline constexpr int DIALOG_MODULE_VERSION = 1;

// The module's one export: a new backend, which the program deletes, or
// null when nVersion is not the module's own.
using PFN_CREATE_DIALOG_BACKEND = CDialogBackend* (*)(int nVersion);
