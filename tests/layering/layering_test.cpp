// Every include of the product points down the storeys, never sideways
// between hosts, never into tests.
#include <gtest/gtest.h>

#include <fstream>

#include "tests/layering/layering.h"

namespace {

TEST(Layering, TheTableOfArrows) {
    const struct {
        const char* pszFrom;
        const char* pszIncluded;
        bool bAllowed;
    } cases[] = {
        {"platform", "platform/clock.h", true},
        {"platform", "firmware/orvik_defs.h", false},
        {"firmware", "platform/image_source.h", true},
        {"firmware", "device/chid.h", false},
        {"device", "firmware/firmware_image.h", true},
        {"device", "gui/gui.h", false},
        {"gui", "device/chid.h", true},
        {"gui", "cli/entry.h", false},
        {"cli", "gui/app.h", true},
        {"cli", "hosts/sim/sim_bus.h", false},
        {"hosts/linux", "cli/entry.h", true},
        {"hosts/linux", "platform/host.h", true},
        {"hosts/sim", "hosts/linux/posix_runtime.h", false},
        {"hosts/win32", "hosts/win32/win32.h", true},
        {"device", "tests/support/fake_dialog_backend.h", false},
        {"gui", "resource.h", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IncludeAllowed(c.pszFrom, c.pszIncluded), c.bAllowed)
            << c.pszFrom << " -> " << c.pszIncluded;
    }
}

TEST(Layering, FoldersAreTheirStoreys) {
    EXPECT_EQ(StoreyOf("hosts/linux/qt/qt_display.cpp"), "hosts/linux");
    EXPECT_EQ(StoreyOf("firmware/generator/image_builder.cpp"), "firmware");
    EXPECT_EQ(StoreyOf("tests/device/download_test.cpp"), "");
    EXPECT_EQ(StoreyOf("guide/x.h"), "");
}

// The checker finds a wrong-way include in a tree, with its file and line.
TEST(Layering, FindsAWrongWayIncludeInATree) {
    const std::filesystem::path root =
        std::filesystem::path(::testing::TempDir()) / "orvik-layering-tree";
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root / "device");
    std::filesystem::create_directories(root / "hosts/sim");
    std::ofstream(root / "device/a.cpp") << "#include \"device/a.h\"\n\n  #  include \"cli/x.h\"\n";
    std::ofstream(root / "hosts/sim/b.h") << "#pragma once\n#include \"hosts/linux/y.h\"\n"
                                          << "#include <vector>\n#include \"cli/entry.h\"\n";
    const std::vector<INCLUDE_VIOLATION> violations = FindViolations(root);
    ASSERT_EQ(violations.size(), 2u);
    EXPECT_EQ(violations[0].strFile, "device/a.cpp");
    EXPECT_EQ(violations[0].nLine, 3);
    EXPECT_EQ(violations[0].strIncluded, "cli/x.h");
    EXPECT_EQ(violations[1].strFile, "hosts/sim/b.h");
    EXPECT_EQ(violations[1].nLine, 2);
    std::filesystem::remove_all(root);
}

TEST(Layering, EveryIncludeOfTheProductPointsDown) {
    const std::vector<INCLUDE_VIOLATION> violations = FindViolations(ORVIK_SOURCE_DIR);
    for (const INCLUDE_VIOLATION& v : violations) {
        ADD_FAILURE() << v.strFile << ":" << v.nLine << ": includes " << v.strIncluded
                      << ", which its storey may not";
    }
    // The walk reached the tree at all.
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(ORVIK_SOURCE_DIR) / "device"));
}

} // namespace
