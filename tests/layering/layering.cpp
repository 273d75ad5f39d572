#include "tests/layering/layering.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <set>

namespace {

const std::vector<std::string> PRODUCT_FOLDERS = {
    "platform", "firmware", "device", "gui", "cli", "hosts/linux", "hosts/win32", "hosts/sim"};
const std::vector<std::string> CORE = {"platform", "firmware", "device", "gui", "cli"};

// Folder -> the other folders it may include.
const std::map<std::string, std::set<std::string>>& Allowed() {
    static const std::map<std::string, std::set<std::string>> allowed = [] {
        std::map<std::string, std::set<std::string>> table = {
            {"platform", {}},
            {"firmware", {"platform"}},
            {"device", {"firmware", "platform"}},
            {"gui", {"device", "firmware", "platform"}},
            {"cli", {"gui", "device", "firmware", "platform"}},
        };
        for (const char* pszHost : {"hosts/linux", "hosts/win32", "hosts/sim"}) {
            table[pszHost] = std::set<std::string>(CORE.begin(), CORE.end());
        }
        return table;
    }();
    return allowed;
}

bool IsSourceFile(const std::filesystem::path& path) {
    static const std::set<std::string> extensions = {".h", ".cpp", ".rc", ".in"};
    return extensions.count(path.extension().string()) != 0;
}

} // namespace

std::string StoreyOf(const std::string& strPath) {
    for (const std::string& strFolder : PRODUCT_FOLDERS) {
        if (strPath.compare(0, strFolder.size() + 1, strFolder + "/") == 0) {
            return strFolder;
        }
    }
    return "";
}

bool IncludeAllowed(const std::string& strFrom, const std::string& strIncluded) {
    const std::string strTo = StoreyOf(strIncluded);
    if (strTo.empty()) {
        // Product code never includes tests, tools or a path not from the root.
        return false;
    }
    if (strTo == strFrom) {
        return true;
    }
    auto it = Allowed().find(strFrom);
    return it != Allowed().end() && it->second.count(strTo) != 0;
}

std::vector<INCLUDE_VIOLATION> FindViolations(const std::filesystem::path& root) {
    static const std::regex include(R"re(^\s*#\s*include\s*"([^"]+)")re");
    std::vector<INCLUDE_VIOLATION> violations;
    for (const std::string& strFolder : PRODUCT_FOLDERS) {
        const std::filesystem::path folder = root / strFolder;
        if (!std::filesystem::is_directory(folder)) {
            continue;
        }
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
            if (!entry.is_regular_file() || !IsSourceFile(entry.path())) {
                continue;
            }
            const std::string strFile = entry.path().lexically_relative(root).generic_string();
            const std::string strFrom = StoreyOf(strFile);
            std::ifstream in(entry.path());
            std::string strLine;
            std::smatch match;
            for (int nLine = 1; std::getline(in, strLine); ++nLine) {
                if (std::regex_search(strLine, match, include) &&
                    !IncludeAllowed(strFrom, match[1].str())) {
                    violations.push_back({strFile, nLine, match[1].str()});
                }
            }
        }
    }
    std::sort(violations.begin(), violations.end(),
              [](const INCLUDE_VIOLATION& a, const INCLUDE_VIOLATION& b) {
                  return a.strFile != b.strFile ? a.strFile < b.strFile : a.nLine < b.nLine;
              });
    return violations;
}
