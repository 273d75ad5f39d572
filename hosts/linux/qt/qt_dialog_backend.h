// The Qt6 Widgets dialog backend.
#pragma once

#include <memory>

#include "platform/dialog_backend.h"

std::unique_ptr<CDialogBackend> CreateQtDialogBackend();

// Creates the process's QApplication on first use. False, with one line on
// stderr, when no display can be opened; RunModal then returns -1. Tests and
// tools call it to schedule work in the dialog's loop before RunModal.
bool EnsureQtApplication();

// Object names that tests and tools find widgets by: the dialog of template
// nTemplateId is "orvik-dialog-<id>", its control nId "orvik-control-<id>".
inline constexpr const char* QT_DIALOG_NAME_PREFIX = "orvik-dialog-";
inline constexpr const char* QT_CONTROL_NAME_PREFIX = "orvik-control-";
