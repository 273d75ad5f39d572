// The whole program as a user runs it: the entry in-process on the simulated
// bus with virtual time, the platform's own log files in a folder of the
// test's own, and the console kept as the text the user would read.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cli/text_format.h"
#include "gui/resource.h"
#include "hosts/sim/sim_bus.h"
#include "hosts/sim/sim_device_lock.h"
#include "platform/host_scope.h"
#include "tests/support/answering_dialogs.h"

// The platform's runtime with the console in memory. OpenLog can hand out a
// stream whose writes are lost, as on a full disk. Not the quiet runtime of
// tests/support: these tests need the real log files, and read the console
// as the single-byte text the user would see.
class CCapturingRuntime : public CRuntime {
public:
    CCapturingRuntime();
    ~CCapturingRuntime() override;

    bool HaveModuleHandle() override { return true; }
    bool InitFramework() override { return true; }
    std::wstring ExecutablePath() override { return L"/usr/bin/orvik-update"; }
    void WriteConsole(const std::wstring& strText) override;
    // Not made to take two texts at once (a runtime need not be): notes it
    // when a caller gives it two.
    void WriteError(const std::wstring& strText) override {
        if (m_nWritingErrors.fetch_add(1) != 0) {
            m_bErrorsAtOnce = true;
        }
        std::this_thread::yield();
        m_strErrors += NarrowText(strText);
        m_nWritingErrors.fetch_sub(1);
    }
    std::unique_ptr<CLogStream> OpenLog(const std::wstring& strName,
                                        std::wstring* pstrWhy = nullptr,
                                        LOG_LINE_ENDS nLineEnds = LOG_LINE_ENDS_CRLF) override;
    void DebugOutput(const std::wstring& strText) override { (void)strText; }

    CRuntime& Platform() { return *m_pPlatform; }

    std::string m_strConsole;
    std::string m_strErrors;
    std::atomic<int> m_nWritingErrors{0};
    std::atomic<bool> m_bErrorsAtOnce{false};
    // Every write to a log opened from now on is lost and its Close fails.
    bool m_bLoseLogWrites = false;

private:
    std::unique_ptr<CRuntime> m_pPlatform;
};

class CReliabilityTest : public ::testing::Test {
public:
    static std::string ReadFile(const std::filesystem::path& path);

protected:
    CReliabilityTest();
    ~CReliabilityTest() override;

    // Runs the entry with these arguments after the program's name.
    int Run(const std::vector<std::wstring>& args);

    // A file in this test's own folder, which is the working folder while
    // the test runs: a log name must not begin with '/', or the entry takes
    // it for an option.
    std::filesystem::path PathOf(const std::string& strName) const { return strName; }

    static void WriteFile(const std::filesystem::path& path, const std::string& strText);
    // The messages of a log file's entries, each entry checked for its form
    // "MM/DD/YY HH:MM:SS : message" with CR LF; a malformed entry fails the
    // test and is returned as "<malformed> ...".
    static std::vector<std::string> LogMessages(const std::string& strLog);

    // RESET requests in the bus's record.
    int ResetsSent() const;

    CVirtualClock m_clock;
    CSimBus m_bus{m_clock};
    std::unique_ptr<CImageSource> m_pImages;
    CCapturingRuntime m_runtime;
    // Ends the dialog at once, as a user closing it would.
    CAnsweringDialogs m_dialogs{IDCANCEL};
    CSimDeviceLocks m_locks;
    CHostServicesScope m_services{
        HOST_SERVICES{&m_bus, &m_clock, m_pImages.get(), &m_runtime, &m_dialogs, &m_locks}};
    std::filesystem::path m_dir;
    std::filesystem::path m_previousDir;
};

// A test name from a row's scenario: its letters and digits, every other
// character replaced by strGap.
std::string ScenarioTestName(const char* pszScenario, const std::string& strGap);

// The built-in image for a device type, as the device must end up holding it.
std::vector<std::uint8_t> BuiltinImage(std::uint16_t nResourceId);
