// The resource script and the table that the other backends read must
// describe the same dialog.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "gui/resource.h"
#include "gui/update_dialog_template.h"

namespace {

const std::map<std::string, std::uint32_t> STYLE_VALUES = {
    {"WS_POPUP", DLG_WS_POPUP},
    {"WS_CHILD", DLG_WS_CHILD},
    {"WS_VISIBLE", DLG_WS_VISIBLE},
    {"WS_DISABLED", DLG_WS_DISABLED},
    {"WS_CAPTION", DLG_WS_CAPTION},
    {"WS_BORDER", DLG_WS_BORDER},
    {"WS_SYSMENU", DLG_WS_SYSMENU},
    {"WS_GROUP", DLG_WS_GROUP},
    {"WS_TABSTOP", DLG_WS_TABSTOP},
    {"DS_SETFONT", DLG_DS_SETFONT},
    {"DS_MODALFRAME", DLG_DS_MODALFRAME},
    {"DS_FIXEDSYS", DLG_DS_FIXEDSYS},
    {"BS_PUSHBUTTON", DLG_BS_PUSHBUTTON},
    {"BS_DEFPUSHBUTTON", DLG_BS_DEFPUSHBUTTON},
    {"SS_LEFT", DLG_SS_LEFT},
};

const std::map<std::string, int> ID_VALUES = {
    {"IDOK", IDOK},
    {"IDD_UPDATE", IDD_UPDATE},
    {"IDC_PROGRESS", IDC_PROGRESS},
    {"IDC_UPDATE_FW", IDC_UPDATE_FW},
    {"IDC_DEVICE_STATUS", IDC_DEVICE_STATUS},
    {"IDC_ACTION_STATUS", IDC_ACTION_STATUS},
};

std::string Trim(const std::string& str) {
    const auto nFirst = str.find_first_not_of(" \t\r");
    const auto nLast = str.find_last_not_of(" \t\r");
    return nFirst == std::string::npos ? "" : str.substr(nFirst, nLast - nFirst + 1);
}

std::vector<std::string> SplitFields(const std::string& str) {
    std::vector<std::string> fields;
    std::string strField;
    bool bQuoted = false;
    for (char ch : str) {
        if (ch == '"') {
            bQuoted = !bQuoted;
        } else if (ch == ',' && !bQuoted) {
            fields.push_back(Trim(strField));
            strField.clear();
            continue;
        }
        strField += ch;
    }
    fields.push_back(Trim(strField));
    return fields;
}

std::string Unquote(const std::string& str) {
    return str.size() >= 2 && str.front() == '"' ? str.substr(1, str.size() - 2) : str;
}

std::uint32_t Styles(const std::string& str) {
    std::uint32_t nStyle = 0;
    std::stringstream in(str);
    std::string strName;
    while (std::getline(in, strName, '|')) {
        auto it = STYLE_VALUES.find(Trim(strName));
        EXPECT_NE(it, STYLE_VALUES.end()) << "unknown style " << strName;
        nStyle |= it == STYLE_VALUES.end() ? 0 : it->second;
    }
    return nStyle;
}

int Id(const std::string& str) {
    auto it = ID_VALUES.find(str);
    return it == ID_VALUES.end() ? std::stoi(str) : it->second;
}

std::string Narrow(const wchar_t* psz) {
    std::string str;
    for (; *psz != 0; ++psz) {
        str += static_cast<char>(*psz);
    }
    return str;
}

struct RC_CONTROL {
    int nId;
    std::string strClass;
    std::string strText;
    int x, y, cx, cy;
    std::uint32_t nStyle;
};

// Reads one control statement, with the styles the statement implies.
RC_CONTROL ParseControl(const std::string& strKeyword, const std::vector<std::string>& f) {
    const std::uint32_t CHILD = DLG_WS_CHILD | DLG_WS_VISIBLE;
    if (strKeyword == "CONTROL") {
        // text, id, class, style, x, y, cx, cy
        return {Id(f[1]),        Unquote(f[2]),   Unquote(f[0]),   std::stoi(f[4]),
                std::stoi(f[5]), std::stoi(f[6]), std::stoi(f[7]), CHILD | Styles(f[3])};
    }
    std::uint32_t nImplied = 0;
    std::string strClass = "Button";
    if (strKeyword == "DEFPUSHBUTTON") {
        nImplied = DLG_BS_DEFPUSHBUTTON | DLG_WS_TABSTOP;
    } else if (strKeyword == "PUSHBUTTON") {
        nImplied = DLG_BS_PUSHBUTTON | DLG_WS_TABSTOP;
    } else if (strKeyword == "LTEXT") {
        nImplied = DLG_SS_LEFT | DLG_WS_GROUP;
        strClass = "Static";
    } else {
        ADD_FAILURE() << "unexpected statement " << strKeyword;
    }
    const std::uint32_t nExtra = f.size() > 6 ? Styles(f[6]) : 0;
    return {Id(f[1]),        strClass,        Unquote(f[0]),   std::stoi(f[2]),
            std::stoi(f[3]), std::stoi(f[4]), std::stoi(f[5]), CHILD | nImplied | nExtra};
}

TEST(UpdateDialogTemplate, TableMatchesTheResourceScript) {
    std::ifstream in(ORVIK_SOURCE_DIR "/gui/update_dialog.rc");
    ASSERT_TRUE(in) << "gui/update_dialog.rc not found";

    std::string strLine;
    std::map<std::string, std::string> header;
    std::vector<RC_CONTROL> controls;
    bool bInBody = false;
    const std::regex controlLine(R"(^\s*([A-Z]+)\s+(.*)$)");
    while (std::getline(in, strLine)) {
        strLine = Trim(strLine);
        if (strLine.empty() || strLine.rfind("//", 0) == 0 || strLine[0] == '#') {
            continue;
        }
        std::smatch match;
        if (strLine == "BEGIN") {
            bInBody = true;
        } else if (strLine == "END") {
            bInBody = false;
        } else if (std::regex_match(strLine, match, controlLine)) {
            if (bInBody) {
                controls.push_back(ParseControl(match[1], SplitFields(match[2])));
            } else {
                header[match[1]] = match[2];
            }
        } else if (!bInBody && strLine.find(" DIALOGEX ") != std::string::npos) {
            header["DIALOGEX"] = strLine;
        }
    }

    const DLG_TEMPLATE* pDlg = FindDialogTemplate(IDD_UPDATE);
    ASSERT_NE(pDlg, nullptr);
    EXPECT_EQ(FindDialogTemplate(IDD_UPDATE + 1), nullptr);

    std::smatch match;
    const std::regex dialogLine(R"(^(\w+) DIALOGEX (\d+), (\d+), (\d+), (\d+)$)");
    ASSERT_TRUE(std::regex_match(header["DIALOGEX"], match, dialogLine)) << header["DIALOGEX"];
    EXPECT_EQ(Id(match[1]), pDlg->nId);
    EXPECT_EQ(std::stoi(match[2]), pDlg->x);
    EXPECT_EQ(std::stoi(match[3]), pDlg->y);
    EXPECT_EQ(std::stoi(match[4]), pDlg->cx);
    EXPECT_EQ(std::stoi(match[5]), pDlg->cy);
    EXPECT_EQ(Styles(header["STYLE"]), pDlg->nStyle);
    EXPECT_EQ(Unquote(header["CAPTION"]), Narrow(pDlg->pszCaption));
    EXPECT_EQ(header["LANGUAGE"], "LANG_ENGLISH, SUBLANG_ENGLISH_US");
    const std::vector<std::string> font = SplitFields(header["FONT"]);
    ASSERT_EQ(font.size(), 5u) << header["FONT"];
    EXPECT_EQ(std::stoi(font[0]), pDlg->nPointSize);
    EXPECT_EQ(Unquote(font[1]), Narrow(pDlg->pszFontName));
    EXPECT_EQ(font[2] + font[3], "00") << "weight 0, not italic";

    ASSERT_EQ(controls.size(), pDlg->nItems);
    for (std::size_t i = 0; i < controls.size(); ++i) {
        const RC_CONTROL& rc = controls[i];
        const DLG_ITEM_TEMPLATE& item = pDlg->pItems[i];
        SCOPED_TRACE("control " + std::to_string(i));
        EXPECT_EQ(rc.nId, item.nId);
        EXPECT_EQ(rc.strClass, Narrow(item.pszClass));
        EXPECT_EQ(rc.strText, Narrow(item.pszText));
        EXPECT_EQ(rc.x, item.x);
        EXPECT_EQ(rc.y, item.y);
        EXPECT_EQ(rc.cx, item.cx);
        EXPECT_EQ(rc.cy, item.cy);
        EXPECT_EQ(rc.nStyle, item.nStyle) << std::hex << rc.nStyle << " vs " << item.nStyle;
    }
}

} // namespace
