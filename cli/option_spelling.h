// The options a mistyped argument may have meant: every documented spelling,
// and the nearest of them to an argument that matches none.
#pragma once

#include <string>

// The documented option nearest to pszArg, an argument that looks like an
// option ('/' or '-' first, and more after its leading '/' and '-') but
// matches none: within two edits (an inserted, removed or changed character,
// or two neighbours swapped), ASCII letters without regard to case; on a
// tie the one whose name begins with the same letter, then the one with
// the same first character, then the first documented. Null when none is
// that near.
const wchar_t* NearestOption(const wchar_t* pszArg);
