// The dialog Windows shows, as the resource compiler builds it from
// gui/update_dialog.rc (ORVIK_DIALOG_RES, a .res file), must be the table
// generated for the backends that lay the dialog out themselves: every
// style bit the compiler implies, every id, text and position.
#include <gtest/gtest.h>

#include <cstdint>
#include <cwctype>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gui/resource.h"
#include "gui/update_dialog_template.h"

namespace {

constexpr std::uint16_t RES_TYPE_DIALOG = 5;

// Little-endian fields of a resource, bounded by its size: a read past the
// end gives zeros and marks the reader failed.
class CResourceReader {
public:
    CResourceReader(const std::vector<std::uint8_t>& data, std::size_t nBegin, std::size_t nEnd)
        : m_data(data), m_nBegin(nBegin), m_nPos(nBegin), m_nEnd(nEnd) {}

    bool Failed() const { return m_bFailed; }
    std::size_t Pos() const { return m_nPos; }

    std::uint16_t Word() {
        if (m_nPos + 2 > m_nEnd) {
            m_bFailed = true;
            m_nPos = m_nEnd;
            return 0;
        }
        const std::uint16_t n =
            static_cast<std::uint16_t>(m_data[m_nPos] | m_data[m_nPos + 1] << 8);
        m_nPos += 2;
        return n;
    }
    std::uint32_t Dword() {
        const std::uint32_t nLow = Word();
        return nLow | static_cast<std::uint32_t>(Word()) << 16;
    }
    int Short() { return static_cast<std::int16_t>(Word()); }
    std::uint8_t Byte() {
        if (m_nPos + 1 > m_nEnd) {
            m_bFailed = true;
            return 0;
        }
        return m_data[m_nPos++];
    }
    std::wstring Text() {
        std::wstring str;
        for (std::uint16_t ch = Word(); ch != 0 && !m_bFailed; ch = Word()) {
            str += static_cast<wchar_t>(ch);
        }
        return str;
    }
    // A string, or an ordinal as "#n".
    std::wstring TextOrOrdinal() {
        if (Peek() == 0xFFFF) {
            Word();
            return L"#" + std::to_wstring(Word());
        }
        return Text();
    }
    void AlignDword() {
        m_nPos = m_nBegin + (m_nPos - m_nBegin + 3) / 4 * 4;
        m_bFailed = m_bFailed || m_nPos > m_nEnd;
    }

private:
    std::uint16_t Peek() {
        const std::size_t nPos = m_nPos;
        const std::uint16_t n = Word();
        m_nPos = nPos;
        return n;
    }

    const std::vector<std::uint8_t>& m_data;
    std::size_t m_nBegin;
    std::size_t m_nPos;
    std::size_t m_nEnd;
    bool m_bFailed = false;
};

struct RES_DIALOG {
    std::size_t nBegin = 0;
    std::size_t nEnd = 0;
};

// The data of every dialog resource named nId in a .res file, and how many
// dialogs the file holds.
std::vector<RES_DIALOG> FindDialogs(const std::vector<std::uint8_t>& data, int nId, int& nDialogs) {
    std::vector<RES_DIALOG> found;
    nDialogs = 0;
    std::size_t nPos = 0;
    while (nPos + 8 <= data.size()) {
        CResourceReader header(data, nPos, data.size());
        const std::uint32_t nDataSize = header.Dword();
        const std::uint32_t nHeaderSize = header.Dword();
        const std::wstring strType = header.TextOrOrdinal();
        const std::wstring strName = header.TextOrOrdinal();
        const std::size_t nData = nPos + nHeaderSize;
        if (header.Failed() || nHeaderSize < 8 || nData + nDataSize > data.size()) {
            ADD_FAILURE() << "malformed resource header at " << nPos;
            break;
        }
        if (strType == L"#" + std::to_wstring(RES_TYPE_DIALOG)) {
            ++nDialogs;
            if (strName == L"#" + std::to_wstring(nId)) {
                found.push_back({nData, nData + nDataSize});
            }
        }
        nPos = (nData + nDataSize + 3) / 4 * 4;
    }
    return found;
}

std::wstring Lower(std::wstring str) {
    for (wchar_t& ch : str) {
        ch = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(ch)));
    }
    return str;
}

// The predefined classes by atom, as the compiler writes the short forms.
std::wstring ClassName(const std::wstring& strClass) {
    if (strClass == L"#128") {
        return Lower(DLG_CLASS_BUTTON);
    }
    if (strClass == L"#130") {
        return Lower(DLG_CLASS_STATIC);
    }
    return Lower(strClass);
}

std::string Narrow(const std::wstring& str) {
    return std::string(str.begin(), str.end());
}

TEST(UpdateDialogResource, CompiledTemplateIsTheTable) {
    std::ifstream in(ORVIK_DIALOG_RES, std::ios::binary);
    ASSERT_TRUE(in) << ORVIK_DIALOG_RES << " not found";
    const std::vector<std::uint8_t> data{std::istreambuf_iterator<char>(in),
                                         std::istreambuf_iterator<char>()};

    int nDialogs = 0;
    const std::vector<RES_DIALOG> found = FindDialogs(data, IDD_UPDATE, nDialogs);
    ASSERT_EQ(found.size(), 1u) << "dialog " << IDD_UPDATE << " in the compiled script";
    EXPECT_EQ(nDialogs, 1) << "the table holds one dialog";
    const DLG_TEMPLATE* pDlg = FindDialogTemplate(IDD_UPDATE);
    ASSERT_NE(pDlg, nullptr);

    // DLGTEMPLATEEX.
    CResourceReader res(data, found[0].nBegin, found[0].nEnd);
    EXPECT_EQ(res.Word(), 1) << "version";
    EXPECT_EQ(res.Word(), 0xFFFF) << "signature of an extended template";
    res.Dword(); // help id
    EXPECT_EQ(res.Dword(), 0u) << "extended style: the table has none";
    const std::uint32_t nStyle = res.Dword();
    EXPECT_EQ(nStyle, pDlg->nStyle) << std::hex << nStyle << " vs " << pDlg->nStyle;
    const std::size_t nItems = res.Word();
    EXPECT_EQ(res.Short(), pDlg->x);
    EXPECT_EQ(res.Short(), pDlg->y);
    EXPECT_EQ(res.Short(), pDlg->cx);
    EXPECT_EQ(res.Short(), pDlg->cy);
    EXPECT_EQ(Narrow(res.TextOrOrdinal()), "") << "menu";
    EXPECT_EQ(Narrow(res.TextOrOrdinal()), "") << "window class";
    EXPECT_EQ(Narrow(res.Text()), Narrow(pDlg->pszCaption));
    ASSERT_NE(nStyle & DLG_DS_SETFONT, 0u) << "a template without a font";
    EXPECT_EQ(res.Word(), pDlg->nPointSize);
    EXPECT_EQ(res.Word(), 0) << "weight";
    EXPECT_EQ(res.Byte(), 0) << "italic";
    res.Byte(); // character set
    EXPECT_EQ(Narrow(res.Text()), Narrow(pDlg->pszFontName));

    // DLGITEMTEMPLATEEX, in template order.
    ASSERT_EQ(nItems, pDlg->nItems);
    for (std::size_t i = 0; i < nItems; ++i) {
        const DLG_ITEM_TEMPLATE& item = pDlg->pItems[i];
        SCOPED_TRACE("control " + std::to_string(i));
        res.AlignDword();
        res.Dword(); // help id
        EXPECT_EQ(res.Dword(), 0u) << "extended style: the table has none";
        const std::uint32_t nItemStyle = res.Dword();
        EXPECT_EQ(nItemStyle, item.nStyle) << std::hex << nItemStyle << " vs " << item.nStyle;
        EXPECT_EQ(res.Short(), item.x);
        EXPECT_EQ(res.Short(), item.y);
        EXPECT_EQ(res.Short(), item.cx);
        EXPECT_EQ(res.Short(), item.cy);
        EXPECT_EQ(static_cast<int>(res.Dword()), item.nId);
        EXPECT_EQ(Narrow(ClassName(res.TextOrOrdinal())), Narrow(Lower(item.pszClass)));
        EXPECT_EQ(Narrow(res.TextOrOrdinal()), Narrow(item.pszText));
        EXPECT_EQ(res.Word(), 0) << "creation data";
    }
    EXPECT_FALSE(res.Failed()) << "the template ends early";
    EXPECT_LE(found[0].nEnd - res.Pos(), 3u) << "bytes after the last control";
}

} // namespace
