// A dialog nobody can see: on a window station without a visible display,
// or in session 0 (a service, a scheduled task as SYSTEM), the program takes
// the no-dialog path, a message on stderr and status 1, instead of waiting
// for a click. Wine makes such stations too: a child started on one sees no
// WSF_VISIBLE. Wine puts every process in session 1, so session 0 is met
// through the backend's reading of the desktop, which a test stands in for.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "gui/resource.h"
#include "hosts/win32/dialog_backend_win32.h"
#include "hosts/win32/window_station.h"
#include "tests/win32/child_end.h"
#include "tests/win32/stdout_probe.h"

namespace {

constexpr DWORD PROGRAM_WAIT_MS = 60000;
constexpr const char* NO_DESKTOP_TEXT =
    "The update dialog cannot be shown (this session has no visible desktop); use /s to update "
    "from the command line.";

class CCountingClient : public CDialogClient {
public:
    void AttachSite(CDialogSite* pSite) override { m_nSites += pSite != nullptr ? 1 : 0; }
    bool OnInitDialog() override {
        ++m_nInits;
        return true;
    }
    void OnCommand(int) override {}
    void OnTimer(std::uintptr_t) override {}

    int m_nSites = 0;
    int m_nInits = 0;
};

std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// What the backend reads of the desktop in the table's current row.
DESKTOP_SIGHT s_sight;

DESKTOP_SIGHT TheRowsSight() {
    return s_sight;
}

std::string Describe(const DESKTOP_SIGHT& sight) {
    std::string strText = "WSF_VISIBLE ";
    strText += !sight.bStationVisible ? "unread" : *sight.bStationVisible ? "set" : "clear";
    strText += ", session ";
    strText += sight.nSessionId ? std::to_string(*sight.nSessionId) : "unread";
    return strText;
}

// Ends the dialog as soon as it is made, before it is shown.
class CEndingClient : public CCountingClient {
public:
    void AttachSite(CDialogSite* pSite) override {
        CCountingClient::AttachSite(pSite);
        m_pSite = pSite;
    }
    bool OnInitDialog() override {
        CCountingClient::OnInitDialog();
        m_pSite->EndDialog(DIALOG_ENDED);
        return true;
    }

    static constexpr int DIALOG_ENDED = 42;

private:
    CDialogSite* m_pSite = nullptr;
};

// A window station of this test with one desktop, which nobody sees.
class CHiddenStation {
public:
    CHiddenStation() {
        const std::wstring strStation = L"orvik-hidden-" + std::to_wstring(::GetCurrentProcessId());
        m_hStation = ::CreateWindowStationW(strStation.c_str(), 0, WINSTA_ALL_ACCESS, nullptr);
        if (m_hStation == nullptr) {
            return;
        }
        // A desktop is made on the station of the calling process.
        HWINSTA hOwn = ::GetProcessWindowStation();
        ::SetProcessWindowStation(m_hStation);
        m_hDesktop = ::CreateDesktopW(L"default", nullptr, nullptr, 0, GENERIC_ALL, nullptr);
        ::SetProcessWindowStation(hOwn);
        m_strDesktop = strStation + L"\\default";
    }
    ~CHiddenStation() {
        if (m_hDesktop != nullptr) {
            ::CloseDesktop(m_hDesktop);
        }
        if (m_hStation != nullptr) {
            ::CloseWindowStation(m_hStation);
        }
    }
    CHiddenStation(const CHiddenStation&) = delete;
    CHiddenStation& operator=(const CHiddenStation&) = delete;

    bool Ok() const { return m_hDesktop != nullptr; }

    // Runs orvik-update.exe with strArgs on the station's desktop, its
    // stdout and stderr to files; its exit code, or -1.
    long long Run(const std::wstring& strArgs, const std::filesystem::path& out,
                  const std::filesystem::path& err) {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE hOut = ::CreateFileW(out.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        HANDLE hErr = ::CreateFileW(err.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.lpDesktop = m_strDesktop.data();
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = hOut;
        startup.hStdError = hErr;
        std::wstring strCommand = L"\"" ORVIK_UPDATE_EXE L"\"" + strArgs;
        PROCESS_INFORMATION process{};
        const BOOL bStarted = ::CreateProcessW(nullptr, strCommand.data(), nullptr, nullptr, TRUE,
                                               0, nullptr, nullptr, &startup, &process);
        ::CloseHandle(hOut);
        ::CloseHandle(hErr);
        if (!bStarted) {
            return -1;
        }
        // One still running after that waits for a click nobody can make.
        return EndChild(process, PROGRAM_WAIT_MS);
    }

private:
    HWINSTA m_hStation = nullptr;
    HDESK m_hDesktop = nullptr;
    std::wstring m_strDesktop;
};

} // namespace

TEST(Win32WindowStation, TheTestsOwnDesktopIsSeen) {
    const DESKTOP_SIGHT sight = ReadDesktopSight();
    EXPECT_EQ(sight.bStationVisible, std::optional<bool>(true));
    ASSERT_TRUE(sight.nSessionId.has_value()) << "no session: " << ::GetLastError();
    EXPECT_NE(*sight.nSessionId, 0u);
    EXPECT_TRUE(DesktopIsVisible(sight));
}

TEST(Win32WindowStation, TheBackendShowsADialogOnlyWhereSomeoneCanSeeIt) {
    // The rows that show a dialog need a display.
    if (std::getenv("DISPLAY") == nullptr) {
        GTEST_SKIP() << "no display: run under tests/win32/run-wine-tests.sh";
    }
    constexpr std::optional<bool> UNREAD_FLAG;
    constexpr std::optional<std::uint32_t> UNREAD_SESSION;
    constexpr std::optional<std::uint32_t> sessions[] = {0u, 1u, 2u, UNREAD_SESSION};
    struct ROW {
        std::optional<bool> bStationVisible;
        bool bShown[std::size(sessions)];
    };
    // Session 0 is a service's, whatever its station says; what cannot be
    // read does not stop the dialog.
    const ROW rows[] = {
        // WSF_VISIBLE, then whether the dialog is shown in each session
        {true, {false, true, true, true}},
        {false, {false, false, false, false}},
        {UNREAD_FLAG, {false, true, true, true}},
    };
    const std::filesystem::path err =
        std::filesystem::temp_directory_path() / "orvik-tests-win32-stderr.txt";
    for (const ROW& row : rows) {
        for (std::size_t nColumn = 0; nColumn < std::size(sessions); ++nColumn) {
            s_sight = DESKTOP_SIGHT{row.bStationVisible, sessions[nColumn]};
            const bool bShown = row.bShown[nColumn];
            SCOPED_TRACE(Describe(s_sight));
            CEndingClient client;
            int nResult = 0;
            {
                CStdoutCapture capture(err.wstring(), stderr);
                ASSERT_TRUE(capture.IsActive());
                CWin32DialogBackend backend(&TheRowsSight);
                nResult = backend.RunModal(IDD_UPDATE, client);
            }
            if (bShown) {
                EXPECT_EQ(nResult, CEndingClient::DIALOG_ENDED);
                EXPECT_EQ(client.m_nInits, 1);
                EXPECT_EQ(ReadAll(err), "");
            } else {
                EXPECT_EQ(nResult, -1);
                EXPECT_EQ(client.m_nSites, 0);
                EXPECT_EQ(client.m_nInits, 0);
                EXPECT_EQ(ReadAll(err), std::string(NO_DESKTOP_TEXT) + "\r\n");
            }
        }
    }
    std::filesystem::remove(err);
}

TEST(Win32WindowStation, TheProgramOnAStationNobodySeesEndsWithStatusOne) {
    CHiddenStation station;
    ASSERT_TRUE(station.Ok()) << "no window station: " << ::GetLastError();
    const std::filesystem::path dir = std::filesystem::temp_directory_path();
    const std::filesystem::path out = dir / "orvik-hidden-out.txt";
    const std::filesystem::path err = dir / "orvik-hidden-err.txt";

    // Without /s: the hint, then the no-dialog path.
    EXPECT_EQ(station.Run(L"", out, err), 1);
    EXPECT_EQ(ReadAll(out), "Use /s option to download from command line\r\n");
    EXPECT_EQ(ReadAll(err), std::string(NO_DESKTOP_TEXT) + "\r\n");

    // The command line needs no desktop: the verdict as anywhere (Wine has
    // no Orvik2 device).
    EXPECT_EQ(station.Run(L" /s", out, err), 1);
    EXPECT_EQ(ReadAll(out), "Downloading via command line\r\nNo Orvik2 device connected\r\n");
    EXPECT_EQ(ReadAll(err), "");
    std::filesystem::remove(out);
    std::filesystem::remove(err);
}
