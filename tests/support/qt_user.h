// A user of the real Qt dialog, scripted: a timer in the dialog's own loop
// that acts on what the dialog shows, every few milliseconds, and gives up
// after a bound (a loaded machine can hold the toolkit's timers back for
// seconds, so the bound is loose and no test counts ticks).
#pragma once

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "gui/resource.h"
#include "tests/support/qt_controls.h"

class CScriptedQtUser {
public:
    // fnStep runs on every tick from Start() to Stop(), told whether the
    // bound has passed.
    CScriptedQtUser(qint64 nGiveUpMs, std::function<void(bool bGaveUp)> fnStep)
        : m_nGiveUpMs(nGiveUpMs), m_fnStep(std::move(fnStep)) {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout,
                         [this] { m_fnStep(m_elapsed.elapsed() > m_nGiveUpMs); });
    }
    CScriptedQtUser(const CScriptedQtUser&) = delete;
    CScriptedQtUser& operator=(const CScriptedQtUser&) = delete;

    void Start() {
        m_elapsed.start();
        m_timer.start();
    }
    void Stop() { m_timer.stop(); }

private:
    qint64 m_nGiveUpMs;
    std::function<void(bool)> m_fnStep;
    QElapsedTimer m_elapsed;
    QTimer m_timer;
};

// Presses Esc on every shown dialog, as the user's key would.
inline void PressEscOnShownDialogs(bool bAlsoCloseBox = false) {
    for (QWidget* pTop : QApplication::topLevelWidgets()) {
        if (auto* pDialog = qobject_cast<QDialog*>(pTop); pDialog && pDialog->isVisible()) {
            QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(pDialog, &esc);
            if (bAlsoCloseBox) {
                pDialog->close();
            }
        }
    }
}

// What the user of one update saw.
struct QT_UPDATE_SEEN {
    bool bReadyAtFirstSight = false; // the update button enabled when first seen
    std::string strFound;            // the device's line when the button was clicked
    std::string strReadyAction;      // the action's line then
    bool bOkWasDefault = false;      // OK the default button then
    bool bSawResetting = false;      // "Device resetting" shown during the transfer
    int nLastProgress = -1;          // the bar's value when last looked at
    bool bUpToDate = false;          // "FW up to date" shown
};

// The user of one update: waits for the update button, clicks it, watches
// the transfer's texts until "FW up to date", then ends the dialog with OK.
// Any other text, or the bound passing, is a failure, and ends it too.
class CQtUpdateUser {
public:
    explicit CQtUpdateUser(qint64 nGiveUpMs)
        : m_user(nGiveUpMs, [this](bool bGaveUp) { OnTick(bGaveUp); }) {}

    void Start() { m_user.Start(); }
    void Stop() { m_user.Stop(); }
    const QT_UPDATE_SEEN& Seen() const { return m_seen; }

private:
    void OnTick(bool bGaveUp) {
        auto* pButton = Control<QPushButton>(IDC_UPDATE_FW);
        auto* pDevice = Control<QLabel>(IDC_DEVICE_STATUS);
        auto* pAction = Control<QLabel>(IDC_ACTION_STATUS);
        auto* pBar = Control<QProgressBar>(IDC_PROGRESS);
        auto* pOk = Control<QPushButton>(IDOK);
        if (pButton == nullptr || pDevice == nullptr || pAction == nullptr || pBar == nullptr ||
            pOk == nullptr || m_seen.bUpToDate) {
            return;
        }
        const QString strAction = pAction->text();
        if (bGaveUp) {
            ADD_FAILURE() << "gave up " << (m_bClicked ? "during the update" : "before it")
                          << " showing " << strAction.toStdString();
            pOk->click();
            return;
        }
        if (!m_bSeen) {
            m_bSeen = true;
            m_seen.bReadyAtFirstSight = pButton->isEnabled();
        }
        if (!m_bClicked) {
            // Until the first poll finds the device, the dialog waits.
            if (!pButton->isEnabled()) {
                return;
            }
            m_seen.strFound = pDevice->text().toStdString();
            m_seen.strReadyAction = strAction.toStdString();
            m_seen.bOkWasDefault = pOk->isDefault();
            pButton->click();
            m_bClicked = true;
            return;
        }
        m_seen.bSawResetting = m_seen.bSawResetting || pDevice->text() == "Device resetting";
        m_seen.nLastProgress = pBar->value();
        if (strAction == "FW up to date") {
            m_seen.bUpToDate = true;
            EXPECT_FALSE(pButton->isEnabled());
            pOk->click();
            return;
        }
        if (strAction != "Downloading..." && strAction != "Do not disconnect!" &&
            strAction != "Waiting...") {
            ADD_FAILURE() << "unexpected " << strAction.toStdString();
            pOk->click();
        }
    }

    CScriptedQtUser m_user;
    QT_UPDATE_SEEN m_seen;
    bool m_bSeen = false;
    bool m_bClicked = false;
};
