// The Qt6 Widgets dialog backend.
#pragma once

#include <memory>

#include "platform/dialog_backend.h"

std::unique_ptr<CDialogBackend> CreateQtDialogBackend();
