// JSON text for the command line's machine-readable output (/json).
#pragma once

#include <string>

// strText as a JSON string, quotes included, in ASCII alone: '"', '\' and
// the control characters escaped, every character past U+007E as \uXXXX (a
// pair past U+FFFF), and a surrogate that is not half of a pair as \ufffd.
// Device strings are untrusted: whatever they hold, the line stays one
// valid JSON value that any console shows as it is.
std::wstring JsonString(const std::wstring& strText);

// The layout of the /json lines (docs/orvik-update.schema.json). Members
// are only ever added; a change to one that is there, its removal, or a new
// value of result, reason or model takes the next number.
constexpr int JSON_SCHEMA_VERSION = 2;

// The opening of every /json object, its schema version as the first
// member, so that each line says which layout it has: `{"schema": 2, `.
std::wstring JsonObjectStart();
