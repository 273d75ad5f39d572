// The Win32 dialog backend running the IDD_UPDATE template for a scripted
// client; what the client did is read back from the real controls. Needs a
// display (the Wine test script starts one).
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "gui/resource.h"
#include "platform/win32/window_probe.h"
#include "tests/win32/platform_services.h"

namespace {

const std::wstring CAPTION = L"Orvik Update";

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
        site.SetTimer(TIMER_ID, 10);
        return true;
    };
    m_client.m_onTimer = [&](CDialogSite& site, std::uintptr_t) {
        strStatus = ItemText(CAPTION, IDC_DEVICE_STATUS);
        strAction = ItemText(CAPTION, IDC_ACTION_STATUS);
        strButton = ItemText(CAPTION, IDC_UPDATE_FW);
        ProbeItemEnabled(CAPTION, IDC_UPDATE_FW, &bButtonEnabled);
        ProbeProgressPos(CAPTION, IDC_PROGRESS, &nPos);
        site.KillTimer(TIMER_ID);
        site.EndDialog(42);
    };

    EXPECT_EQ(DialogBackend().RunModal(IDD_UPDATE, m_client), 42);
    EXPECT_EQ(m_client.m_nInits, 1);
    ASSERT_EQ(m_client.m_ticks, std::vector<std::uintptr_t>{TIMER_ID});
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
    m_client.m_onInit = [](CDialogSite& site) {
        site.SetTimer(1, 10);
        return true;
    };
    m_client.m_onTimer = [](CDialogSite& site, std::uintptr_t) {
        site.KillTimer(1);
        ProbeClickItem(CAPTION, IDC_UPDATE_FW);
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
    m_client.m_onInit = [](CDialogSite& site) {
        site.SetTimer(1, 10);
        return true;
    };
    m_client.m_onTimer = [&](CDialogSite& site, std::uintptr_t nTimerId) {
        if (nTimerId == 1) {
            site.KillTimer(1);
            // The box's own loop keeps delivering the dialog's timers.
            site.SetTimer(2, 10);
            nBoxResult = site.MessageBox(strText, strCaption, DLG_MB_OK);
            site.EndDialog(100 + nBoxResult);
        } else if (ProbeItemText(strCaption, PROBE_MESSAGE_BOX_TEXT_ID, &strShown)) {
            site.KillTimer(2);
            ProbeClickItem(strCaption, IDOK);
        }
    };

    EXPECT_EQ(DialogBackend().RunModal(IDD_UPDATE, m_client), 100 + IDOK);
    EXPECT_EQ(nBoxResult, IDOK);
    EXPECT_EQ(strShown, strText);
}

TEST_F(Win32Dialog, MissingTemplateShowsNothing) {
    EXPECT_EQ(DialogBackend().RunModal(999, m_client), -1);
    EXPECT_EQ(m_client.m_nInits, 0);
}
