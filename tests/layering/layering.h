// The storeys of the source tree and the direction includes may point:
// platform/ (the seams) at the bottom, the portable core above it
// (firmware/, device/, gui/, cli/, in that order), the hosts on top.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

// The folder whose rules a file follows ("platform", "device", "hosts/sim",
// ...), or "" for a file outside the product (tests/, fuzz/, bench/).
// Paths are relative to the root, with '/' separators.
std::string StoreyOf(const std::string& strPath);

// Whether a file of folder strFrom may include strIncluded (a path from the
// root, as every include of ours is written). A file includes its own
// folder's headers freely.
bool IncludeAllowed(const std::string& strFrom, const std::string& strIncluded);

struct INCLUDE_VIOLATION {
    std::string strFile; // relative to the root
    int nLine;
    std::string strIncluded;
};

// Every #include "..." of the product folders under root that points the
// wrong way.
std::vector<INCLUDE_VIOLATION> FindViolations(const std::filesystem::path& root);
