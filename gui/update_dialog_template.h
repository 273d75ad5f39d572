// The IDD_UPDATE template as a table, for backends that lay the dialog out
// themselves. The table is generated at build time from gui/update_dialog.rc
// (gui/dialog_template_table.cmake). Positions and sizes are in dialog units;
// styles carry the values the template format defines.
#pragma once

#include <cstddef>
#include <cstdint>

// Window and control styles that the template uses.
inline constexpr std::uint32_t DLG_WS_POPUP = 0x80000000;
inline constexpr std::uint32_t DLG_WS_CHILD = 0x40000000;
inline constexpr std::uint32_t DLG_WS_VISIBLE = 0x10000000;
inline constexpr std::uint32_t DLG_WS_DISABLED = 0x08000000;
inline constexpr std::uint32_t DLG_WS_CAPTION = 0x00C00000;
inline constexpr std::uint32_t DLG_WS_BORDER = 0x00800000;
inline constexpr std::uint32_t DLG_WS_SYSMENU = 0x00080000;
inline constexpr std::uint32_t DLG_WS_GROUP = 0x00020000;
inline constexpr std::uint32_t DLG_WS_TABSTOP = 0x00010000;
inline constexpr std::uint32_t DLG_DS_SETFONT = 0x0040;
inline constexpr std::uint32_t DLG_DS_MODALFRAME = 0x0080;
inline constexpr std::uint32_t DLG_DS_FIXEDSYS = 0x0008;
inline constexpr std::uint32_t DLG_BS_PUSHBUTTON = 0x0000;
inline constexpr std::uint32_t DLG_BS_DEFPUSHBUTTON = 0x0001;
inline constexpr std::uint32_t DLG_SS_LEFT = 0x0000;

// Window classes of the controls.
inline constexpr const wchar_t* DLG_CLASS_BUTTON = L"Button";
inline constexpr const wchar_t* DLG_CLASS_STATIC = L"Static";
inline constexpr const wchar_t* DLG_CLASS_PROGRESS = L"msctls_progress32";

struct DLG_ITEM_TEMPLATE {
    int nId;
    const wchar_t* pszClass;
    const wchar_t* pszText;
    int x;
    int y;
    int cx;
    int cy;
    std::uint32_t nStyle;
};

struct DLG_TEMPLATE {
    int nId;
    const wchar_t* pszCaption;
    int x;
    int y;
    int cx;
    int cy;
    std::uint32_t nStyle;
    const wchar_t* pszFontName;
    int nPointSize;
    // Controls in template order, which is also the tab order.
    const DLG_ITEM_TEMPLATE* pItems;
    std::size_t nItems;
};

// The template nTemplateId, or null when there is none.
const DLG_TEMPLATE* FindDialogTemplate(int nTemplateId);
