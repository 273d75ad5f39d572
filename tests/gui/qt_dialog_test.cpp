// The real Qt dialog, offscreen, on the simulated device: real window
// timers, virtual time for the protocol's pauses.
#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <cstdlib>
#include <optional>
#include <string>

#include "device/report.h"
#include "hosts/linux/qt/qt_dialog_backend.h"
#include "hosts/linux/qt/qt_display.h"
#include "tests/gui/gui_fixture.h"
#include "tests/support/qt_controls.h"
#include "tests/support/qt_user.h"

// The system font library that Qt loads keeps a few allocations to the end;
// the leak checker of sanitizer builds is told so.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

namespace {

// How long a test waits for the state it needs before it fails: loose, since
// a loaded machine can hold the toolkit's timers back for seconds.
constexpr qint64 GIVE_UP_MS = 45000;

// The fixture's services with the Qt dialog in place of the scripted one.
class QtDialogTest : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        ASSERT_TRUE(EnsureQtApplication());
    }

    std::unique_ptr<CDialogBackend> m_pBackend = CreateQtDialogBackend();
    CHostServicesScope m_qtDialogs{*m_pBackend};
};

TEST_F(QtDialogTest, UpdatesTheDeviceWithRealTimers) {
    const int nDevice = m_bus.AddOrvik2(PRODUCT_ID_A, 0x0204);
    CQtUpdateUser user(GIVE_UP_MS);
    user.Start();

    CGui gui;
    EXPECT_EQ(gui.DoModal(), IDOK);
    user.Stop();

    const QT_UPDATE_SEEN& seen = user.Seen();
    EXPECT_TRUE(seen.bReadyAtFirstSight);
    EXPECT_EQ(seen.strFound, "Device Connected - FW Version:  2.04");
    EXPECT_EQ(seen.strReadyAction, "FW ready to update");
    EXPECT_TRUE(seen.bOkWasDefault);
    EXPECT_TRUE(seen.bUpToDate);
    EXPECT_TRUE(seen.bSawResetting);
    EXPECT_GE(seen.nLastProgress, 90);
    EXPECT_LT(seen.nLastProgress, 100);
    EXPECT_TRUE(Orvik2(nDevice).HasValidImage());
    EXPECT_EQ(m_bus.Device(nDevice).Version(), 0x0205);
    EXPECT_EQ(Control<QLabel>(IDC_ACTION_STATUS), nullptr) << "the window is gone";
}

TEST_F(QtDialogTest, FailureBoxIsCaptionedWithTheProgramsName) {
    const int nDevice = m_bus.AddOrvik2(PRODUCT_ID_B, 0x0203);
    Orvik2(nDevice).Faults().nRefuseBlock = 3;
    Orvik2(nDevice).Faults().byRefuseStatus = 0xF0;
    bool bClicked = false;
    std::string strTitle;
    std::string strText;
    std::size_t nCallsAtBox = 0;
    CScriptedQtUser user(GIVE_UP_MS, [&](bool bGaveUp) {
        if (auto* pBox = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            strTitle = pBox->windowTitle().toStdString();
            strText = pBox->text().toStdString();
            nCallsAtBox = m_bus.Record().size();
            pBox->button(QMessageBox::Ok)->click();
            return;
        }
        auto* pButton = Control<QPushButton>(IDC_UPDATE_FW);
        auto* pOk = Control<QPushButton>(IDOK);
        if (pButton == nullptr || pOk == nullptr) {
            return;
        }
        if (!bClicked) {
            pButton->click();
            bClicked = true;
        } else if (!strText.empty() || bGaveUp) {
            EXPECT_EQ(Control<QLabel>(IDC_ACTION_STATUS)->text().toStdString(), "Downloading...");
            EXPECT_FALSE(pButton->isEnabled());
            pOk->click();
        }
    });
    user.Start();
    CGui gui;
    EXPECT_EQ(gui.DoModal(), IDOK);
    user.Stop();
    EXPECT_EQ(strTitle, "updater");
    EXPECT_EQ(strText, "Programming failure, Device reports -16 error");
    EXPECT_EQ(m_bus.Record().size(), nCallsAtBox) << "nothing sent after the refusal";
    EXPECT_TRUE(Orvik2(nDevice).InTransfer());
}

// Counts the ticks that reach the dialog.
class CCountingGui : public CGui {
public:
    void OnTimer(std::uintptr_t nIDEvent) override {
        ++m_nTicks;
        CGui::OnTimer(nIDEvent);
    }
    int m_nTicks = 0;
};

TEST_F(QtDialogTest, EscEndsTheDialogAndItsTimers) {
    // No device: the poll timer runs until Esc, which the user presses once
    // the dialog has polled twice, however long the machine takes for that.
    CCountingGui gui;
    bool bGaveUp = false;
    CScriptedQtUser user(GIVE_UP_MS, [&](bool bPassed) {
        bGaveUp = bPassed;
        if (gui.m_nTicks < 2 && !bGaveUp) {
            return;
        }
        PressEscOnShownDialogs();
    });
    user.Start();
    EXPECT_EQ(gui.DoModal(), IDCANCEL);
    user.Stop();
    const int nTicks = gui.m_nTicks;
    EXPECT_FALSE(bGaveUp) << "the dialog polled " << nTicks << " times in " << GIVE_UP_MS << " ms";

    // Nothing reaches the dialog once it has ended: three poll periods pass
    // without a tick (a late tick would show up here, never a missing one).
    QEventLoop loop;
    QTimer::singleShot(3 * DEVICE_POLL_PERIOD_MS, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_EQ(gui.m_nTicks, nTicks);
    EXPECT_EQ(Control<QLabel>(IDC_ACTION_STATUS), nullptr);
}

// Esc and the close box mid-transfer: the dialog stays, showing what it
// showed, until the RESET has gone out; then it ends without the wait.
TEST_F(QtDialogTest, EscAndTheCloseBoxWaitForTheTransfer) {
    const int nDevice = m_bus.AddOrvik2(PRODUCT_ID_A, 0x0204);
    bool bClicked = false;
    bool bAsked = false;
    bool bStayed = false;
    bool bGaveUp = false;
    CScriptedQtUser user(GIVE_UP_MS, [&](bool bPassed) {
        auto* pButton = Control<QPushButton>(IDC_UPDATE_FW);
        auto* pBar = Control<QProgressBar>(IDC_PROGRESS);
        auto* pAction = Control<QLabel>(IDC_ACTION_STATUS);
        if (pButton == nullptr || pBar == nullptr || pAction == nullptr) {
            return;
        }
        if (bPassed) {
            bGaveUp = true;
            return;
        }
        if (!bClicked) {
            pButton->click();
            bClicked = true;
        } else if (!bAsked && pBar->value() >= 30) {
            PressEscOnShownDialogs(true);
            bStayed = ShownUpdateDialog() != nullptr && pAction->text() == "Downloading...";
            bAsked = true;
        }
    });
    user.Start();
    CGui gui;
    EXPECT_EQ(gui.DoModal(), IDCANCEL);
    user.Stop();
    EXPECT_FALSE(bGaveUp);
    EXPECT_TRUE(bAsked);
    EXPECT_TRUE(bStayed) << "the dialog ended mid-transfer";
    EXPECT_EQ(Orvik2(nDevice).BlocksReceived(), 187u);
    EXPECT_EQ(Orvik2(nDevice).ResetCount(), 1);
    EXPECT_EQ(m_bus.Record().back().buffer[1], CMD_RESET) << "nothing after the RESET";
}

// Which environments let the toolkit start, decided without starting it.
TEST(QtDisplay, NeedsAPlatformOrADisplayThatAnswers) {
    const struct {
        const char* pszQpa;
        const char* pszWayland;
        const char* pszDisplay;
        bool bAvailable;
    } cases[] = {
        {nullptr, nullptr, nullptr, false},
        {"", "", "", false},
        {"offscreen", nullptr, nullptr, true},
        {nullptr, "wayland-0", nullptr, true},
        // No X server answers on this display number.
        {nullptr, nullptr, ":4711", false},
    };
    const char* const names[] = {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "DISPLAY"};
    std::optional<std::string> saved[3];
    for (int i = 0; i < 3; ++i) {
        if (const char* psz = std::getenv(names[i])) {
            saved[i] = psz;
        }
    }
    for (const auto& c : cases) {
        const char* const values[] = {c.pszQpa, c.pszWayland, c.pszDisplay};
        for (int i = 0; i < 3; ++i) {
            if (values[i] != nullptr) {
                setenv(names[i], values[i], 1);
            } else {
                unsetenv(names[i]);
            }
        }
        EXPECT_EQ(QtDisplayAvailable(), c.bAvailable)
            << (c.pszQpa ? c.pszQpa : "-") << " " << (c.pszDisplay ? c.pszDisplay : "-");
    }
    for (int i = 0; i < 3; ++i) {
        if (saved[i]) {
            setenv(names[i], saved[i]->c_str(), 1);
        } else {
            unsetenv(names[i]);
        }
    }
}

} // namespace
