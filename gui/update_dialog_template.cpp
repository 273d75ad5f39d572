#include "gui/update_dialog_template.h"

#include "gui/resource.h"

namespace {

constexpr std::uint32_t CHILD = DLG_WS_CHILD | DLG_WS_VISIBLE;

// Keep in step with gui/update_dialog.rc.
const DLG_ITEM_TEMPLATE g_updateItems[] = {
    {IDOK, DLG_CLASS_BUTTON, L"OK", 183, 123, 50, 14,
     CHILD | DLG_BS_DEFPUSHBUTTON | DLG_WS_TABSTOP},
    {IDC_DEVICE_STATUS, DLG_CLASS_STATIC, L"Static", 17, 20, 180, 10,
     CHILD | DLG_SS_LEFT | DLG_WS_GROUP},
    {IDC_ACTION_STATUS, DLG_CLASS_STATIC, L"Static", 17, 35, 180, 10,
     CHILD | DLG_SS_LEFT | DLG_WS_GROUP},
    {IDC_PROGRESS, DLG_CLASS_PROGRESS, L"", 16, 50, 129, 9, CHILD | DLG_WS_BORDER},
    {IDC_UPDATE_FW, DLG_CLASS_BUTTON, L"Update FW", 15, 68, 50, 14,
     CHILD | DLG_BS_PUSHBUTTON | DLG_WS_TABSTOP},
};

const DLG_TEMPLATE g_updateDialog = {
    IDD_UPDATE,
    L"Orvik Update",
    0,
    0,
    240,
    144,
    DLG_DS_SETFONT | DLG_DS_MODALFRAME | DLG_DS_FIXEDSYS | DLG_WS_POPUP | DLG_WS_CAPTION |
        DLG_WS_SYSMENU,
    L"MS Shell Dlg",
    8,
    g_updateItems,
    sizeof(g_updateItems) / sizeof(g_updateItems[0]),
};

} // namespace

const DLG_TEMPLATE* FindDialogTemplate(int nTemplateId) {
    return nTemplateId == IDD_UPDATE ? &g_updateDialog : nullptr;
}
