// The real Qt dialog, offscreen, on the simulated device: real window
// timers, virtual time for the protocol's pauses.
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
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
#include "tests/gui/qt_controls.h"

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
    enum { READY, DOWNLOADING, BACK } nPhase = READY;
    bool bSawResetting = false;
    int nLastProgress = -1;
    QElapsedTimer elapsed;
    elapsed.start();

    // The user, acting inside the dialog's own loop.
    QTimer user;
    user.setInterval(5);
    QObject::connect(&user, &QTimer::timeout, [&] {
        auto* pButton = Control<QPushButton>(IDC_UPDATE_FW);
        auto* pDevice = Control<QLabel>(IDC_DEVICE_STATUS);
        auto* pAction = Control<QLabel>(IDC_ACTION_STATUS);
        auto* pBar = Control<QProgressBar>(IDC_PROGRESS);
        auto* pOk = Control<QPushButton>(IDOK);
        if (pButton == nullptr || pDevice == nullptr || pAction == nullptr || pBar == nullptr ||
            pOk == nullptr) {
            return;
        }
        if (elapsed.elapsed() > GIVE_UP_MS) {
            ADD_FAILURE() << "gave up in phase " << nPhase << " showing "
                          << pAction->text().toStdString();
            pOk->click();
            return;
        }
        const QString strAction = pAction->text();
        switch (nPhase) {
        case READY:
            EXPECT_EQ(pDevice->text().toStdString(), "Device Connected - FW Version:  2.04");
            EXPECT_EQ(strAction.toStdString(), "FW ready to update");
            EXPECT_TRUE(pButton->isEnabled());
            EXPECT_TRUE(pOk->isDefault());
            pButton->click();
            nPhase = DOWNLOADING;
            break;
        case DOWNLOADING:
            bSawResetting = bSawResetting || pDevice->text() == "Device resetting";
            nLastProgress = pBar->value();
            if (strAction == "FW up to date") {
                EXPECT_FALSE(pButton->isEnabled());
                nPhase = BACK;
                pOk->click();
            } else if (strAction != "Downloading..." && strAction != "Do not disconnect!" &&
                       strAction != "Waiting...") {
                ADD_FAILURE() << "unexpected " << strAction.toStdString();
                pOk->click();
            }
            break;
        case BACK:
            break;
        }
    });
    user.start();

    CGui gui;
    EXPECT_EQ(gui.DoModal(), IDOK);
    user.stop();

    EXPECT_EQ(nPhase, BACK);
    EXPECT_TRUE(bSawResetting);
    EXPECT_GE(nLastProgress, 90);
    EXPECT_LT(nLastProgress, 100);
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
    QElapsedTimer elapsed;
    elapsed.start();
    QTimer user;
    user.setInterval(5);
    QObject::connect(&user, &QTimer::timeout, [&] {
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
        } else if (!strText.empty() || elapsed.elapsed() > GIVE_UP_MS) {
            EXPECT_EQ(Control<QLabel>(IDC_ACTION_STATUS)->text().toStdString(), "Downloading...");
            EXPECT_FALSE(pButton->isEnabled());
            pOk->click();
        }
    });
    user.start();
    CGui gui;
    EXPECT_EQ(gui.DoModal(), IDOK);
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
    QElapsedTimer elapsed;
    elapsed.start();
    QTimer user;
    user.setInterval(5);
    QObject::connect(&user, &QTimer::timeout, [&] {
        bGaveUp = elapsed.elapsed() > GIVE_UP_MS;
        if (gui.m_nTicks < 2 && !bGaveUp) {
            return;
        }
        for (QWidget* pTop : QApplication::topLevelWidgets()) {
            if (auto* pDialog = qobject_cast<QDialog*>(pTop); pDialog && pDialog->isVisible()) {
                QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                QApplication::sendEvent(pDialog, &esc);
            }
        }
    });
    user.start();
    EXPECT_EQ(gui.DoModal(), IDCANCEL);
    user.stop();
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
    QElapsedTimer elapsed;
    elapsed.start();
    QTimer user;
    user.setInterval(5);
    QObject::connect(&user, &QTimer::timeout, [&] {
        auto* pButton = Control<QPushButton>(IDC_UPDATE_FW);
        auto* pBar = Control<QProgressBar>(IDC_PROGRESS);
        auto* pAction = Control<QLabel>(IDC_ACTION_STATUS);
        if (pButton == nullptr || pBar == nullptr || pAction == nullptr) {
            return;
        }
        if (elapsed.elapsed() > GIVE_UP_MS) {
            bGaveUp = true;
            return;
        }
        if (!bClicked) {
            pButton->click();
            bClicked = true;
        } else if (!bAsked && pBar->value() >= 30) {
            for (QWidget* pTop : QApplication::topLevelWidgets()) {
                if (auto* pDialog = qobject_cast<QDialog*>(pTop); pDialog && pDialog->isVisible()) {
                    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                    QApplication::sendEvent(pDialog, &esc);
                    pDialog->close();
                    bStayed = pDialog->isVisible() && pAction->text() == "Downloading...";
                }
            }
            bAsked = true;
        }
    });
    user.start();
    CGui gui;
    EXPECT_EQ(gui.DoModal(), IDCANCEL);
    user.stop();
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
