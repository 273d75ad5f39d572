// The dialog backend of the Linux build: the Qt one when the build has it.
#pragma once

#include <memory>

#include "platform/dialog_backend.h"

std::unique_ptr<CDialogBackend> CreateLinuxDialogBackend();
