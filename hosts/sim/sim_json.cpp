#include "hosts/sim/sim_json.h"

#include <limits>
#include <optional>
#include <set>

#include "platform/utf16_text.h"

namespace {

class CJsonParser {
public:
    explicit CJsonParser(std::string_view strText) : m_strText(strText) {}

    bool Parse(SIM_JSON* pValue, std::string* pstrError) {
        SkipBlanks();
        bool bOk = Value(*pValue, 0);
        if (bOk) {
            SkipBlanks();
            bOk = m_nAt == m_strText.size() || Fail("text after the value");
        }
        if (!bOk) {
            *pstrError = "column " + std::to_string(m_nErrorAt + 1) + ": " + m_strError;
        }
        return bOk;
    }

private:
    bool Fail(const char* pszWhy) {
        m_nErrorAt = m_nAt;
        m_strError = pszWhy;
        return false;
    }

    bool AtEnd() const { return m_nAt >= m_strText.size(); }
    char Peek() const { return AtEnd() ? '\0' : m_strText[m_nAt]; }

    void SkipBlanks() {
        while (!AtEnd() && (Peek() == ' ' || Peek() == '\t' || Peek() == '\n' || Peek() == '\r')) {
            ++m_nAt;
        }
    }

    bool Literal(std::string_view strWord) {
        if (m_strText.substr(m_nAt, strWord.size()) != strWord) {
            return Fail("not a JSON value");
        }
        m_nAt += strWord.size();
        return true;
    }

    bool Value(SIM_JSON& value, std::size_t nDepth) {
        switch (Peek()) {
        case '{':
        case '[':
            if (nDepth >= SIM_JSON_MAX_DEPTH) {
                return Fail("nested too deeply");
            }
            return Peek() == '{' ? Object(value, nDepth + 1) : Array(value, nDepth + 1);
        case '"':
            value.nKind = SIM_JSON_STRING;
            return String(value.strValue);
        case 't':
            value.nKind = SIM_JSON_BOOL;
            value.bValue = true;
            return Literal("true");
        case 'f':
            value.nKind = SIM_JSON_BOOL;
            return Literal("false");
        case 'n':
            value.nKind = SIM_JSON_NULL;
            return Literal("null");
        default:
            if (Peek() == '-' || (Peek() >= '0' && Peek() <= '9')) {
                return Number(value);
            }
            return AtEnd() ? Fail("the text ends where a value should be")
                           : Fail("not a JSON value");
        }
    }

    bool Object(SIM_JSON& value, std::size_t nDepth) {
        value.nKind = SIM_JSON_OBJECT;
        ++m_nAt;
        SkipBlanks();
        if (Peek() == '}') {
            ++m_nAt;
            return true;
        }
        std::set<std::u16string> names;
        for (;;) {
            SkipBlanks();
            if (Peek() != '"') {
                return Fail("a member name should be here");
            }
            const std::size_t nNameAt = m_nAt;
            SIM_JSON_MEMBER member;
            if (!String(member.strName)) {
                return false;
            }
            if (!names.insert(member.strName).second) {
                // Two values of one member: which one the writer meant
                // cannot be told.
                m_nAt = nNameAt;
                return Fail("a member named twice");
            }
            SkipBlanks();
            if (Peek() != ':') {
                return Fail("':' should follow a member name");
            }
            ++m_nAt;
            SkipBlanks();
            if (!Value(member.value, nDepth)) {
                return false;
            }
            value.members.push_back(std::move(member));
            SkipBlanks();
            if (Peek() == ',') {
                ++m_nAt;
            } else if (Peek() == '}') {
                ++m_nAt;
                return true;
            } else {
                return Fail("',' or '}' should be here");
            }
        }
    }

    bool Array(SIM_JSON& value, std::size_t nDepth) {
        value.nKind = SIM_JSON_ARRAY;
        ++m_nAt;
        SkipBlanks();
        if (Peek() == ']') {
            ++m_nAt;
            return true;
        }
        for (;;) {
            SkipBlanks();
            SIM_JSON item;
            if (!Value(item, nDepth)) {
                return false;
            }
            value.items.push_back(std::move(item));
            SkipBlanks();
            if (Peek() == ',') {
                ++m_nAt;
            } else if (Peek() == ']') {
                ++m_nAt;
                return true;
            } else {
                return Fail("',' or ']' should be here");
            }
        }
    }

    bool Digits() {
        const std::size_t nStart = m_nAt;
        while (Peek() >= '0' && Peek() <= '9') {
            ++m_nAt;
        }
        return m_nAt > nStart || Fail("a digit should be here");
    }

    bool Number(SIM_JSON& value) {
        const std::size_t nStart = m_nAt;
        const bool bNegative = Peek() == '-';
        if (bNegative) {
            ++m_nAt;
        }
        if (Peek() == '0') {
            ++m_nAt;
            if (Peek() >= '0' && Peek() <= '9') {
                return Fail("a number with a leading zero");
            }
        } else if (!Digits()) {
            return false;
        }
        const std::size_t nIntegerEnd = m_nAt;
        bool bInteger = true;
        if (Peek() == '.') {
            ++m_nAt;
            bInteger = false;
            if (!Digits()) {
                return false;
            }
        }
        if (Peek() == 'e' || Peek() == 'E') {
            ++m_nAt;
            bInteger = false;
            if (Peek() == '+' || Peek() == '-') {
                ++m_nAt;
            }
            if (!Digits()) {
                return false;
            }
        }
        value.nKind = SIM_JSON_NUMBER;
        if (!bInteger) {
            return true;
        }
        // Counted towards zero, so the most negative value fits too.
        std::int64_t nValue = 0;
        constexpr std::int64_t MIN = std::numeric_limits<std::int64_t>::min();
        for (std::size_t i = nStart + (bNegative ? 1 : 0); i < nIntegerEnd; ++i) {
            const int nDigit = m_strText[i] - '0';
            if (nValue < (MIN + nDigit) / 10) {
                return true; // too large to keep: a number, not an integer
            }
            nValue = nValue * 10 - nDigit;
        }
        if (!bNegative && nValue == MIN) {
            return true;
        }
        value.nKind = SIM_JSON_INTEGER;
        value.nInteger = bNegative ? nValue : -nValue;
        return true;
    }

    std::optional<char16_t> HexUnit() {
        std::uint32_t nUnit = 0;
        for (int i = 0; i < 4; ++i, ++m_nAt) {
            const char ch = Peek();
            std::uint32_t nDigit = 0;
            if (ch >= '0' && ch <= '9') {
                nDigit = static_cast<std::uint32_t>(ch - '0');
            } else if (ch >= 'a' && ch <= 'f') {
                nDigit = static_cast<std::uint32_t>(ch - 'a' + 10);
            } else if (ch >= 'A' && ch <= 'F') {
                nDigit = static_cast<std::uint32_t>(ch - 'A' + 10);
            } else {
                Fail("\\u should be followed by four hex digits");
                return std::nullopt;
            }
            nUnit = nUnit * 16 + nDigit;
        }
        return static_cast<char16_t>(nUnit);
    }

    bool Escape(std::u16string& str) {
        ++m_nAt; // the backslash
        const char ch = Peek();
        static constexpr std::string_view SIMPLE = "\"\\/bfnrt";
        static constexpr std::u16string_view MEANING = u"\"\\/\b\f\n\r\t";
        if (const std::size_t nSimple = SIMPLE.find(ch);
            ch != '\0' && nSimple != std::string_view::npos) {
            str.push_back(MEANING[nSimple]);
            ++m_nAt;
            return true;
        }
        if (ch != 'u') {
            return Fail("an unknown escape");
        }
        ++m_nAt;
        // A pair's halves are two units here as in UTF-16, so "\uD83D\uDE00"
        // needs nothing of its own; a lone half is kept as the writer gave it.
        const std::optional<char16_t> unit = HexUnit();
        if (!unit) {
            return false;
        }
        str.push_back(*unit);
        return true;
    }

    // One character of UTF-8, as UTF-16 units; overlong forms, encoded
    // surrogates and values past U+10FFFF are refused.
    bool Utf8Character(std::u16string& str) {
        const auto byLead = static_cast<unsigned char>(Peek());
        std::size_t nTrail = 0;
        char32_t c = 0;
        char32_t cMin = 0;
        if (byLead >= 0xC2 && byLead <= 0xDF) {
            nTrail = 1;
            c = byLead & 0x1F;
            cMin = 0x80;
        } else if (byLead >= 0xE0 && byLead <= 0xEF) {
            nTrail = 2;
            c = byLead & 0x0F;
            cMin = 0x800;
        } else if (byLead >= 0xF0 && byLead <= 0xF4) {
            nTrail = 3;
            c = byLead & 0x07;
            cMin = 0x10000;
        } else {
            return Fail("not UTF-8");
        }
        ++m_nAt;
        for (std::size_t i = 0; i < nTrail; ++i, ++m_nAt) {
            const auto byTrail = static_cast<unsigned char>(Peek());
            if ((byTrail & 0xC0) != 0x80) {
                return Fail("not UTF-8");
            }
            c = (c << 6) | (byTrail & 0x3F);
        }
        if (c < cMin || c > 0x10FFFF || IsHighSurrogate(c) || IsLowSurrogate(c)) {
            m_nAt -= nTrail + 1;
            return Fail("not UTF-8");
        }
        char16_t units[2];
        str.append(units, Utf16OfCodePoint(c, units));
        return true;
    }

    bool String(std::u16string& str) {
        ++m_nAt; // the opening quote
        for (;;) {
            if (AtEnd()) {
                return Fail("the text ends inside a string");
            }
            const auto ch = static_cast<unsigned char>(Peek());
            if (ch == '"') {
                ++m_nAt;
                return true;
            }
            if (ch < 0x20) {
                return Fail("a control character inside a string");
            }
            if (ch == '\\') {
                if (!Escape(str)) {
                    return false;
                }
            } else if (ch < 0x80) {
                str.push_back(ch);
                ++m_nAt;
            } else if (!Utf8Character(str)) {
                return false;
            }
        }
    }

    std::string_view m_strText;
    std::size_t m_nAt = 0;
    std::size_t m_nErrorAt = 0;
    std::string m_strError;
};

} // namespace

const SIM_JSON* SIM_JSON::Member(std::u16string_view strName) const {
    for (const SIM_JSON_MEMBER& member : members) {
        if (member.strName == strName) {
            return &member.value;
        }
    }
    return nullptr;
}

bool ParseSimJson(std::string_view strText, SIM_JSON* pValue, std::string* pstrError) {
    *pValue = SIM_JSON{};
    pstrError->clear();
    return CJsonParser(strText).Parse(pValue, pstrError);
}
