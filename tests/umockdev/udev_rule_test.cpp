// The udev rule against the testbed's sysfs: each rule's match keys are
// matched as udev matches them (KERNEL against the node's name, ATTRS{...}
// against the attributes of one device on the path up from the node), and
// the tags of the rules that match are collected. udevadm is not used: this
// machine has no udev package (Debian's would replace the systemd in use),
// and `udevadm test-builtin` runs builtins, not rules files.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fnmatch.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "firmware/orvik_defs.h"
#include "tests/umockdev/umock_bus.h"

namespace {

struct RULE_KEY {
    std::string strName; // KERNEL, ATTRS, TAG, ...
    std::string strAttribute;
    std::string strOperator;
    std::string strValue;
};

std::vector<std::vector<RULE_KEY>> ReadRules(const std::string& strFile) {
    std::vector<std::vector<RULE_KEY>> rules;
    std::ifstream file(strFile);
    static const std::regex key(
        R"re(\s*([A-Z_]+)(\{([^}]*)\})?\s*(==|!=|\+=|:=|=)\s*"([^"]*)"\s*)re");
    for (std::string strLine; std::getline(file, strLine);) {
        if (strLine.empty() || strLine[0] == '#') {
            continue;
        }
        std::vector<RULE_KEY> rule;
        std::size_t nStart = 0;
        while (nStart <= strLine.size()) {
            std::size_t nComma = strLine.find(',', nStart);
            if (nComma == std::string::npos) {
                nComma = strLine.size();
            }
            const std::string strPart = strLine.substr(nStart, nComma - nStart);
            std::smatch match;
            if (!std::regex_match(strPart, match, key)) {
                ADD_FAILURE() << "cannot read \"" << strPart << "\" in: " << strLine;
                return {};
            }
            rule.push_back({match[1], match[3], match[4], match[5]});
            nStart = nComma + 1;
        }
        rules.push_back(std::move(rule));
    }
    return rules;
}

// An attribute of a sysfs device as udev reads it: trailing whitespace cut.
bool ReadAttribute(const std::string& strDevice, const std::string& strName, std::string* pValue) {
    std::ifstream file(strDevice + "/" + strName);
    if (!file.is_open()) {
        return false;
    }
    std::getline(file, *pValue, '\0');
    while (!pValue->empty() && std::isspace(static_cast<unsigned char>(pValue->back()))) {
        pValue->pop_back();
    }
    return true;
}

bool Glob(const std::string& strPattern, const std::string& strText) {
    return fnmatch(strPattern.c_str(), strText.c_str(), 0) == 0;
}

// The tags the rules give the hidraw node at strSysPath.
std::set<std::string> TagsFor(const std::vector<std::vector<RULE_KEY>>& rules,
                              const std::string& strSysPath) {
    std::set<std::string> tags;
    const std::string strKernel = strSysPath.substr(strSysPath.rfind('/') + 1);
    for (const std::vector<RULE_KEY>& rule : rules) {
        bool bMatches = true;
        std::vector<const RULE_KEY*> parentKeys;
        std::vector<const RULE_KEY*> tagKeys;
        for (const RULE_KEY& key : rule) {
            if (key.strName == "KERNEL" && key.strOperator == "==") {
                bMatches = bMatches && Glob(key.strValue, strKernel);
            } else if (key.strName == "ATTRS" && key.strOperator == "==") {
                parentKeys.push_back(&key);
            } else if (key.strName == "TAG" && key.strOperator == "+=") {
                tagKeys.push_back(&key);
            } else {
                ADD_FAILURE() << "the matcher does not know " << key.strName << key.strOperator;
                return {};
            }
        }
        // All ATTRS keys of a rule match one device on the way up.
        bool bParentFound = parentKeys.empty();
        for (std::string strDevice = strSysPath; !bParentFound && strDevice.size() > 12;
             strDevice = strDevice.substr(0, strDevice.rfind('/'))) {
            bool bAll = true;
            for (const RULE_KEY* pKey : parentKeys) {
                std::string strValue;
                bAll = bAll && ReadAttribute(strDevice, pKey->strAttribute, &strValue) &&
                       Glob(pKey->strValue, strValue);
            }
            bParentFound = bAll;
        }
        if (bMatches && bParentFound) {
            for (const RULE_KEY* pKey : tagKeys) {
                tags.insert(pKey->strValue);
            }
        }
    }
    return tags;
}

// The hidraw nodes that the testbed shows in /sys/class/hidraw, by sysfs path.
std::vector<std::string> HidrawNodes() {
    std::vector<std::string> nodes;
    DIR* pDir = opendir("/sys/class/hidraw");
    if (pDir == nullptr) {
        return nodes;
    }
    while (const dirent* pEntry = readdir(pDir)) {
        if (pEntry->d_name[0] == '.') {
            continue;
        }
        char szReal[PATH_MAX];
        const std::string strLink = std::string("/sys/class/hidraw/") + pEntry->d_name;
        if (realpath(strLink.c_str(), szReal) != nullptr) {
            nodes.push_back(szReal);
        }
    }
    closedir(pDir);
    return nodes;
}

TEST(UdevRuleOnTestbed, TagsTheFamilysNodesAndNoOthers) {
    const std::vector<std::vector<RULE_KEY>> rules = ReadRules(ORVIK_UDEV_RULE);
    ASSERT_FALSE(rules.empty());

    CUmockBus bus;
    const int nA =
        bus.AddOrvik2(PRODUCT_ID_A, 0x0204, {}, {UMOCK_INTERFACE::VENDOR, UMOCK_INTERFACE::UPDATE});
    const int nB = bus.AddOrvik2(PRODUCT_ID_B, 0x0203);
    const int nOrvik3 = bus.AddOrvik3(0x0300);
    const int nKeyboard = bus.AddOtherVendor(0x046D, 0xC31C);
    const int nOtherProduct = bus.AddOtherVendor(DEVICE_VENDOR_ID, 0x1003);
    bus.Plug();

    const std::map<std::string, bool> expected = {
        {bus.HidrawSysPathOf(nA, 0), true},         {bus.HidrawSysPathOf(nA, 1), true},
        {bus.HidrawSysPathOf(nB, 0), true},         {bus.HidrawSysPathOf(nOrvik3, 0), true},
        {bus.HidrawSysPathOf(nKeyboard, 0), false}, {bus.HidrawSysPathOf(nOtherProduct, 0), false},
    };
    const std::vector<std::string> nodes = HidrawNodes();
    ASSERT_EQ(nodes.size(), expected.size());
    for (const std::string& strNode : nodes) {
        SCOPED_TRACE(strNode);
        const auto it = expected.find(strNode);
        ASSERT_NE(it, expected.end());
        EXPECT_EQ(TagsFor(rules, strNode).count("uaccess"), it->second ? 1u : 0u);
    }
}

} // namespace
