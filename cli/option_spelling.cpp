#include "cli/option_spelling.h"

#include <algorithm>
#include <cwchar>
#include <vector>

namespace {

// Every spelling the usage documents, in its order.
const wchar_t* const DOCUMENTED_OPTIONS[] = {
    L"/s",       L"/log",     L"/device", L"/all",     L"/list",     L"/json",     L"/record",
    L"/verbose", L"/version", L"/?",      L"/help",    L"-h",        L"--help",    L"--device",
    L"--all",    L"--list",   L"--json",  L"--record", L"--verbose", L"--version",
};

constexpr std::size_t MAX_EDITS = 2;

wchar_t Folded(wchar_t c) {
    return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c;
}

// Edits from one to the other (optimal string alignment distance), ASCII
// letters without regard to case.
std::size_t Edits(const std::wstring& strA, const std::wstring& strB) {
    const std::size_t nA = strA.size();
    const std::size_t nB = strB.size();
    std::vector<std::vector<std::size_t>> d(nA + 1, std::vector<std::size_t>(nB + 1));
    for (std::size_t i = 0; i <= nA; ++i) {
        d[i][0] = i;
    }
    for (std::size_t j = 0; j <= nB; ++j) {
        d[0][j] = j;
    }
    for (std::size_t i = 1; i <= nA; ++i) {
        for (std::size_t j = 1; j <= nB; ++j) {
            const std::size_t nCost = Folded(strA[i - 1]) == Folded(strB[j - 1]) ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + nCost});
            if (i > 1 && j > 1 && Folded(strA[i - 1]) == Folded(strB[j - 2]) &&
                Folded(strA[i - 2]) == Folded(strB[j - 1])) {
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
    }
    return d[nA][nB];
}

// The name after the leading '/' and '-' characters.
const wchar_t* NameOf(const wchar_t* psz) {
    while (*psz == L'/' || *psz == L'-') {
        ++psz;
    }
    return psz;
}

} // namespace

const wchar_t* NearestOption(const wchar_t* pszArg) {
    if ((pszArg[0] != L'/' && pszArg[0] != L'-') || *NameOf(pszArg) == L'\0') {
        return nullptr;
    }
    // Longer than any option by more than the edits allowed: no need to count.
    const std::size_t nLength = std::wcslen(pszArg);
    if (nLength > 11) {
        return nullptr;
    }
    const std::wstring strArg(pszArg, nLength);
    const wchar_t cName = Folded(*NameOf(pszArg));
    const wchar_t* pszBest = nullptr;
    std::size_t nBestScore = 0;
    for (const wchar_t* pszOption : DOCUMENTED_OPTIONS) {
        const std::size_t nEdits = Edits(strArg, pszOption);
        if (nEdits > MAX_EDITS) {
            continue;
        }
        // Fewer edits first; then the same first letter of the name, then
        // the same leading character.
        const std::size_t nScore = nEdits * 4 + (Folded(*NameOf(pszOption)) == cName ? 0 : 2) +
                                   (pszOption[0] == pszArg[0] ? 0 : 1);
        if (pszBest == nullptr || nScore < nBestScore) {
            pszBest = pszOption;
            nBestScore = nScore;
        }
    }
    return pszBest;
}
