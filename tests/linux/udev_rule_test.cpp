// The udev rule names the family's hidraw nodes with the IDs the code uses.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "firmware/orvik_defs.h"

namespace {

std::string Hex4(std::uint16_t nValue) {
    char sz[8];
    std::snprintf(sz, sizeof sz, "%04x", nValue);
    return sz;
}

TEST(UdevRule, GivesTheSeatUserEachFamilyProduct) {
    std::ifstream file(ORVIK_UDEV_RULE);
    ASSERT_TRUE(file.is_open());
    std::vector<std::string> rules;
    for (std::string strLine; std::getline(file, strLine);) {
        if (!strLine.empty() && strLine[0] != '#') {
            rules.push_back(strLine);
        }
    }
    for (std::uint16_t nProduct : {PRODUCT_ID_A, PRODUCT_ID_B}) {
        SCOPED_TRACE(Hex4(nProduct));
        const std::string strWant[] = {
            "KERNEL==\"hidraw*\"",
            "ATTRS{idVendor}==\"" + Hex4(DEVICE_VENDOR_ID) + "\"",
            "ATTRS{idProduct}==\"" + Hex4(nProduct) + "\"",
            "TAG+=\"uaccess\"",
        };
        bool bFound = false;
        for (const std::string& strRule : rules) {
            bool bAll = true;
            for (const std::string& strPart : strWant) {
                bAll = bAll && strRule.find(strPart) != std::string::npos;
            }
            bFound = bFound || bAll;
        }
        EXPECT_TRUE(bFound);
    }
    EXPECT_EQ(rules.size(), 2u);
}

} // namespace
