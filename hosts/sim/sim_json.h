// A reader of one JSON text: what the simulator reads of a recording. The
// text comes from outside (a file someone sent), so its depth is bounded and
// a value that does not parse is refused with where and why; the caller
// bounds its length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum SIM_JSON_KIND : std::uint8_t {
    SIM_JSON_NULL,
    SIM_JSON_BOOL,
    SIM_JSON_INTEGER, // a number without fraction or exponent that fits nInteger
    SIM_JSON_NUMBER,  // any other number; its value is not kept
    SIM_JSON_STRING,
    SIM_JSON_ARRAY,
    SIM_JSON_OBJECT,
};

// Arrays and objects nested deeper than this are refused.
inline constexpr std::size_t SIM_JSON_MAX_DEPTH = 16;

struct SIM_JSON_MEMBER;

struct SIM_JSON {
    SIM_JSON_KIND nKind = SIM_JSON_NULL;
    bool bValue = false;
    std::int64_t nInteger = 0;
    // A string's UTF-16 code units: escapes decoded, a lone surrogate of a
    // "\uD800" kept as the unit it is.
    std::u16string strValue;
    std::vector<SIM_JSON> items;
    // An object's members in the order written; no name twice.
    std::vector<SIM_JSON_MEMBER> members;

    // The member of that name; null when there is none (or this is no
    // object).
    const SIM_JSON* Member(std::u16string_view strName) const;
};

struct SIM_JSON_MEMBER {
    std::u16string strName;
    SIM_JSON value;
};

// Parses strText (UTF-8) as one JSON value with nothing but blanks around
// it. False with *pstrError set ("column 12: ...", counting bytes from 1)
// when it is not one.
bool ParseSimJson(std::string_view strText, SIM_JSON* pValue, std::string* pstrError);
