// Start-up of the entry, the application's name and the dialog's status.
#include "cli_fixture.h"
#include "gui/app.h"

namespace {

using EntryTest = CCliTest;

TEST_F(EntryTest, MissingModuleHandleEndsBeforeAnyOption) {
    m_runtime.m_bHaveModule = false;
    std::wstring strLog = PathOf("run.log");
    EXPECT_EQ(Run({L"/s", L"/log", strLog}), 1);
    EXPECT_EQ(Console(), "Fatal Error: GetModuleHandle failed\n");
    EXPECT_FALSE(Exists(strLog));
    EXPECT_TRUE(m_dialogs.m_templates.empty());
}

TEST_F(EntryTest, FailedFrameworkStartEndsBeforeAnyOption) {
    m_runtime.m_bInitFramework = false;
    std::wstring strLog = PathOf("run.log");
    EXPECT_EQ(Run({L"/log", strLog}), 1);
    EXPECT_EQ(Console(), "Fatal Error: MFC initialization failed\n");
    EXPECT_FALSE(Exists(strLog));
    EXPECT_TRUE(m_dialogs.m_templates.empty());
}

TEST_F(EntryTest, ApplicationIsNamedAfterTheExecutable) {
    const struct {
        const wchar_t* pszPath;
        const wchar_t* pszName;
    } cases[] = {
        {L"/usr/bin/orvik-update", L"orvik-update"},
        {L"/opt/tools/updater.exe", L"updater"},
        {L"C:\\Program Files\\Orvik\\updater.exe", L"updater"},
        {L"/opt/v1.2/orvik.update.exe", L"orvik.update"},
    };
    for (const auto& c : cases) {
        m_runtime.m_strExecutable = c.pszPath;
        Run({});
        EXPECT_STREQ(AfxGetAppName(), c.pszName) << c.pszPath;
    }
}

TEST_F(EntryTest, DialogStatusIsZeroUnlessNoDialogCouldBeShown) {
    const struct {
        int nDialogResult;
        int nStatus;
    } cases[] = {{1, 0}, {2, 0}, {-1, 1}};
    for (const auto& c : cases) {
        m_dialogs.m_nResult = c.nDialogResult;
        EXPECT_EQ(Run({L"-s"}), c.nStatus) << c.nDialogResult;
    }
    EXPECT_EQ(m_dialogs.m_templates, (std::vector<int>{104, 104, 104}));
}

TEST_F(EntryTest, DialogRunCreatesTheLogAndWritesNothingToIt) {
    std::wstring strLog = PathOf("dialog.log");
    m_bus.AddOrvik2(0x1001, 0x0204);
    EXPECT_EQ(Run({L"/log", strLog}), 0);
    EXPECT_EQ(Console(), "");
    EXPECT_EQ(m_dialogs.m_templates, std::vector<int>{104});
    EXPECT_TRUE(Exists(strLog));
    EXPECT_EQ(ReadFile(strLog), "");
    // Closed at the end: another holder can have it now.
    EXPECT_NE(m_runtime.Platform().OpenLog(strLog), nullptr);
}

TEST_F(EntryTest, FailedCloseIsReportedWithoutChangingTheStatus) {
    m_runtime.m_bFailClose = true;
    m_bus.AddOrvik2(0x1001, 0x0205);
    EXPECT_EQ(Run({L"/s", L"/log", PathOf("run.log")}), 0);
    EXPECT_EQ(Console(), "Downloading via command line\nOrvik2 at latest version\n"
                         "Fatal Error: could not close file\n");
}

} // namespace
