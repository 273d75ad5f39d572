// The Win32 dialog backend running the IDD_UPDATE template for a scripted
// client; what the client did is read back from the real controls. Needs a
// display (the Wine test script starts one).
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "gui/resource.h"
#include "platform/platform_services.h"
#include "tests/win32/window_probe.h"

namespace {

const std::wstring CAPTION = L"Orvik Update";
// A test's timer ticks every TICK_MS; a state the test waits for (the dialog
// shown, a click handled) may take up to GIVE_UP_TICKS of them, tens of
// seconds at least, before the test ends the dialog and fails.
constexpr std::uint32_t TICK_MS = 10;
constexpr std::size_t GIVE_UP_TICKS = 3000;
constexpr int GAVE_UP = -2;

// A client whose handlers are given by the test.
class CScriptedClient : public CDialogClient {
public:
    void AttachSite(CDialogSite* pSite) override {
        m_pSite = pSite;
        m_sites.push_back(pSite);
    }
    bool OnInitDialog() override {
        ++m_nInits;
        return m_onInit ? m_onInit(*m_pSite) : true;
    }
    void OnCommand(int nId) override {
        m_commands.push_back(nId);
        if (m_onCommand) {
            m_onCommand(*m_pSite, nId);
        }
    }
    void OnTimer(std::uintptr_t nTimerId) override {
        m_ticks.push_back(nTimerId);
        if (m_onTimer) {
            m_onTimer(*m_pSite, nTimerId);
        }
    }

    std::function<bool(CDialogSite&)> m_onInit;
    std::function<void(CDialogSite&, int)> m_onCommand;
    std::function<void(CDialogSite&, std::uintptr_t)> m_onTimer;
    CDialogSite* m_pSite = nullptr;
    std::vector<CDialogSite*> m_sites;
    int m_nInits = 0;
    std::vector<int> m_commands;
    std::vector<std::uintptr_t> m_ticks;
};

std::wstring ItemText(const std::wstring& strCaption, int nId) {
    std::wstring strText = L"<no control>";
    ProbeItemText(strCaption, nId, &strText);
    return strText;
}

class Win32Dialog : public ::testing::Test {
protected:
    void SetUp() override {
        // Wine hands the X display of its session down in the environment.
        if (std::getenv("DISPLAY") == nullptr) {
            GTEST_SKIP() << "no display: run under tests/win32/run-wine-tests.sh";
        }
    }

    CPlatformServices m_services;
    CScriptedClient m_client;
};

} // namespace

TEST_F(Win32Dialog, TemplateControlsShowWhatTheClientSets) {
    constexpr std::uintptr_t TIMER_ID = 0x2001;
    std::wstring strStatus;
    std::wstring strAction;
    std::wstring strButton;
    bool bButtonEnabled = true;
    int nPos = -1;
    m_client.m_onInit = [](CDialogSite& site) {
        site.SetItemText(IDC_DEVICE_STATUS, L"Device Connected - FW Version:  2.04");
        site.EnableItem(IDC_UPDATE_FW, false);
        site.SetProgressRange(IDC_PROGRESS, 0, 100);
        site.SetProgressPos(IDC_PROGRESS, 37);
        site.SetTimer(TIMER_ID, TICK_MS);
        return true;
    };
    // The first ticks may come before the window is shown.
    m_client.m_onTimer = [&](CDialogSite& site, std::uintptr_t) {
        const bool bShown = ProbeFindWindow(CAPTION, nullptr);
        if (!bShown && m_client.m_ticks.size() < GIVE_UP_TICKS) {
            return;
        }
        strStatus = ItemText(CAPTION, IDC_DEVICE_STATUS);
        strAction = ItemText(CAPTION, IDC_ACTION_STATUS);
        strButton = ItemText(CAPTION, IDC_UPDATE_FW);
        ProbeItemEnabled(CAPTION, IDC_UPDATE_FW, &bButtonEnabled);
        ProbeProgressPos(CAPTION, IDC_PROGRESS, &nPos);
        site.KillTimer(TIMER_ID);
        site.EndDialog(bShown ? 42 : GAVE_UP);
    };

    ASSERT_EQ(DialogBackend().RunModal(IDD_UPDATE, m_client), 42)
        << "the dialog was not shown within " << GIVE_UP_TICKS << " ticks";
    EXPECT_EQ(m_client.m_nInits, 1);
    EXPECT_EQ(m_client.m_ticks.back(), TIMER_ID);
    EXPECT_EQ(strStatus, L"Device Connected - FW Version:  2.04");
    // Untouched controls keep the template's texts.
    EXPECT_EQ(strAction, L"Static");
    EXPECT_EQ(strButton, L"Update FW");
    EXPECT_FALSE(bButtonEnabled);
    EXPECT_EQ(nPos, 37);
    // The site is handed over before the dialog starts and taken back after.
    ASSERT_EQ(m_client.m_sites.size(), 2u);
    EXPECT_NE(m_client.m_sites[0], nullptr);
    EXPECT_EQ(m_client.m_sites[1], nullptr);
    EXPECT_FALSE(ProbeFindWindow(CAPTION, nullptr));
}

TEST_F(Win32Dialog, ClicksAndTheCloseBoxReachOnCommand) {
    bool bClicked = false;
    m_client.m_onInit = [](CDialogSite& site) {
        site.SetTimer(1, TICK_MS);
        return true;
    };
    // Click once the window is shown; a click or close that never arrives
    // ends the dialog after a bounded number of ticks.
    m_client.m_onTimer = [&](CDialogSite& site, std::uintptr_t) {
        if (m_client.m_ticks.size() >= GIVE_UP_TICKS) {
            site.KillTimer(1);
            site.EndDialog(GAVE_UP);
        } else if (!bClicked && ProbeFindWindow(CAPTION, nullptr)) {
            bClicked = ProbeClickItem(CAPTION, IDC_UPDATE_FW);
        }
    };
    m_client.m_onCommand = [](CDialogSite& site, int nId) {
        if (nId == IDC_UPDATE_FW) {
            ProbeCloseWindow(CAPTION);
        } else {
            site.EndDialog(nId);
        }
    };

    EXPECT_EQ(DialogBackend().RunModal(IDD_UPDATE, m_client), IDCANCEL);
    EXPECT_EQ(m_client.m_commands, (std::vector<int>{IDC_UPDATE_FW, IDCANCEL}));
}

TEST_F(Win32Dialog, MessageBoxIsOwnedModalAndCaptioned) {
    const std::wstring strText = L"Programming failure, Device reports -16 error";
    const std::wstring strCaption = L"updater";
    std::wstring strShown;
    int nBoxResult = 0;
    std::size_t nBoxTicks = 0;
    m_client.m_onInit = [](CDialogSite& site) {
        site.SetTimer(1, TICK_MS);
        return true;
    };
    m_client.m_onTimer = [&](CDialogSite& site, std::uintptr_t nTimerId) {
        if (nTimerId == 1) {
            site.KillTimer(1);
            // The box's own loop keeps delivering the dialog's timers.
            site.SetTimer(2, TICK_MS);
            nBoxResult = site.MessageBox(strText, strCaption, DLG_MB_OK);
            site.KillTimer(2);
            site.EndDialog(100 + nBoxResult);
            return;
        }
        // Until the box is seen and clicked; a box that is never seen, or
        // a click that is lost, is closed after a bounded number of ticks.
        ++nBoxTicks;
        if (nBoxTicks >= GIVE_UP_TICKS) {
            ProbeCloseWindow(strCaption);
        } else if (strShown.empty() &&
                   ProbeItemText(strCaption, PROBE_MESSAGE_BOX_TEXT_ID, &strShown)) {
            ProbeClickItem(strCaption, IDOK);
        }
    };

    EXPECT_EQ(DialogBackend().RunModal(IDD_UPDATE, m_client), 100 + IDOK);
    EXPECT_EQ(nBoxResult, IDOK);
    EXPECT_EQ(strShown, strText);
    EXPECT_LT(nBoxTicks, GIVE_UP_TICKS) << "the box was closed, not clicked";
}

TEST_F(Win32Dialog, MissingTemplateShowsNothing) {
    EXPECT_EQ(DialogBackend().RunModal(999, m_client), -1);
    EXPECT_EQ(m_client.m_nInits, 0);
}
