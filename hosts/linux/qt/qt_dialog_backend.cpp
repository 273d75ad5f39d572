#include "hosts/linux/qt/qt_dialog_backend.h"

#include <QApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <new>

#include "gui/resource.h"
#include "gui/update_dialog_template.h"
#include "hosts/linux/qt/qt_display.h"

namespace {

const char* const NO_DISPLAY_TEXT =
    "No display can be opened for the update dialog; use /s to update from the command line.\n";

QApplication* g_pApplication = nullptr;
// The toolkit's messages while it starts, shown only once it has started.
QStringList* g_pStartMessages = nullptr;

// Qt ends the process when its platform plugin cannot start; say why in
// the program's own words, in one line, instead.
void OnToolkitStartMessage(QtMsgType nType, const QMessageLogContext& context,
                           const QString& strMsg) {
    (void)context;
    if (nType == QtFatalMsg) {
        std::fputs(NO_DISPLAY_TEXT, stderr);
        std::fflush(stderr);
        std::_Exit(1);
    }
    if (g_pStartMessages != nullptr) {
        g_pStartMessages->append(strMsg);
    }
}

// Dialog units to pixels from the dialog font's average character size.
struct DLG_BASE_UNITS {
    int cx;
    int cy;
    int X(int nUnits) const { return (nUnits * cx + 2) / 4; }
    int Y(int nUnits) const { return (nUnits * cy + 4) / 8; }
};

DLG_BASE_UNITS BaseUnits(const QFont& font) {
    QFontMetrics metrics(font);
    const int nWidth = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return DLG_BASE_UNITS{std::max(1, (nWidth / 26 + 1) / 2), std::max(1, metrics.height())};
}

class CQtDialog : public QDialog, public CDialogSite {
public:
    CQtDialog(const DLG_TEMPLATE& dlg, CDialogClient& client) : m_client(client) {
        setObjectName(QString::fromLatin1(QT_DIALOG_NAME_PREFIX) + QString::number(dlg.nId));
        // A fixed frame with a caption and a close box, nothing more.
        setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                       Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
        setWindowTitle(QString::fromWCharArray(dlg.pszCaption));

        QFont font(QString::fromWCharArray(dlg.pszFontName), dlg.nPointSize);
        setFont(font);
        const DLG_BASE_UNITS units = BaseUnits(font);
        setFixedSize(units.X(dlg.cx), units.Y(dlg.cy));

        for (std::size_t i = 0; i < dlg.nItems; ++i) {
            CreateControl(dlg.pItems[i], units);
        }
    }

    bool Ended() const { return m_bEnded; }
    int Result() const { return m_nResult; }

    // Focus to the first control that takes it, as after a TRUE OnInitDialog.
    void FocusFirstTabStop() {
        if (m_pFirstTabStop != nullptr) {
            m_pFirstTabStop->setFocus(Qt::OtherFocusReason);
        }
    }

    void StopTimers() {
        for (auto& entry : m_timers) {
            entry.second->stop();
            delete entry.second;
        }
        m_timers.clear();
    }

    // Esc and the close box, as IDCANCEL.
    void reject() override {
        if (!m_bEnded) {
            m_client.OnCommand(IDCANCEL);
        }
    }

    // CDialogSite.
    void SetItemText(int nId, const std::wstring& strText) override {
        QWidget* pWidget = Control(nId);
        const QString str = QString::fromStdWString(strText);
        if (auto* pButton = qobject_cast<QPushButton*>(pWidget)) {
            pButton->setText(str);
        } else if (auto* pLabel = qobject_cast<QLabel*>(pWidget)) {
            pLabel->setText(str);
        }
    }

    void EnableItem(int nId, bool bEnable) override {
        if (QWidget* pWidget = Control(nId)) {
            pWidget->setEnabled(bEnable);
        }
    }

    void SetProgressRange(int nId, int nLow, int nHigh) override {
        if (auto* pBar = qobject_cast<QProgressBar*>(Control(nId))) {
            pBar->setRange(nLow, std::max(nLow, nHigh));
        }
    }

    void SetProgressPos(int nId, int nPos) override {
        if (auto* pBar = qobject_cast<QProgressBar*>(Control(nId))) {
            // The bar keeps a position outside its range at the nearer end.
            pBar->setValue(std::clamp(nPos, pBar->minimum(), pBar->maximum()));
        }
    }

    void SetTimer(std::uintptr_t nTimerId, std::uint32_t nMilliseconds) override {
        if (m_bEnded) {
            return;
        }
        QTimer*& pTimer = m_timers[nTimerId];
        if (pTimer == nullptr) {
            pTimer = new QTimer(this);
            pTimer->setTimerType(Qt::PreciseTimer);
            QObject::connect(pTimer, &QTimer::timeout, this, [this, nTimerId] {
                if (!m_bEnded) {
                    m_client.OnTimer(nTimerId);
                }
            });
        }
        pTimer->start(static_cast<int>(std::min<std::uint32_t>(nMilliseconds, 0x7FFFFFFF)));
    }

    void KillTimer(std::uintptr_t nTimerId) override {
        auto it = m_timers.find(nTimerId);
        if (it != m_timers.end()) {
            it->second->stop();
        }
    }

    int MessageBox(const std::wstring& strText, const std::wstring& strCaption,
                   unsigned nType) override {
        (void)nType; // the dialog asks only for an OK box
        QMessageBox box(QMessageBox::NoIcon, QString::fromStdWString(strCaption),
                        QString::fromStdWString(strText), QMessageBox::Ok, this);
        box.setTextFormat(Qt::PlainText);
        box.exec();
        return IDOK;
    }

    void EndDialog(int nResult) override {
        if (m_bEnded) {
            return;
        }
        m_bEnded = true;
        m_nResult = nResult;
        StopTimers();
        done(nResult);
    }

private:
    void CreateControl(const DLG_ITEM_TEMPLATE& item, const DLG_BASE_UNITS& units) {
        const std::wstring strClass = item.pszClass;
        const QString strText = QString::fromWCharArray(item.pszText);
        QWidget* pWidget = nullptr;
        if (strClass == DLG_CLASS_BUTTON) {
            auto* pButton = new QPushButton(strText, this);
            if ((item.nStyle & 0xF) == DLG_BS_DEFPUSHBUTTON) {
                pButton->setDefault(true);
            }
            QObject::connect(pButton, &QPushButton::clicked, this, [this, nId = item.nId] {
                if (!m_bEnded) {
                    m_client.OnCommand(nId);
                }
            });
            pWidget = pButton;
        } else if (strClass == DLG_CLASS_PROGRESS) {
            auto* pBar = new QProgressBar(this);
            pBar->setRange(0, 100);
            pBar->setValue(0);
            pBar->setTextVisible(false);
            pWidget = pBar;
        } else {
            auto* pLabel = new QLabel(strText, this);
            pLabel->setTextFormat(Qt::PlainText);
            pLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            pWidget = pLabel;
        }
        pWidget->setObjectName(QString::fromLatin1(QT_CONTROL_NAME_PREFIX) +
                               QString::number(item.nId));
        pWidget->setGeometry(units.X(item.x), units.Y(item.y), units.X(item.cx), units.Y(item.cy));
        if ((item.nStyle & DLG_WS_TABSTOP) != 0) {
            pWidget->setFocusPolicy(Qt::StrongFocus);
            if (m_pFirstTabStop == nullptr) {
                m_pFirstTabStop = pWidget;
            }
        } else {
            pWidget->setFocusPolicy(Qt::NoFocus);
        }
        pWidget->setEnabled((item.nStyle & DLG_WS_DISABLED) == 0);
        pWidget->setVisible((item.nStyle & DLG_WS_VISIBLE) != 0);
        m_controls[item.nId] = pWidget;
    }

    QWidget* Control(int nId) const {
        auto it = m_controls.find(nId);
        return it == m_controls.end() ? nullptr : it->second;
    }

    CDialogClient& m_client;
    std::map<int, QWidget*> m_controls;
    std::map<std::uintptr_t, QTimer*> m_timers;
    QWidget* m_pFirstTabStop = nullptr;
    bool m_bEnded = false;
    int m_nResult = IDCANCEL;
};

class CQtDialogBackend : public CDialogBackend {
public:
    int RunModal(int nTemplateId, CDialogClient& client) override {
        const DLG_TEMPLATE* pTemplate = FindDialogTemplate(nTemplateId);
        if (pTemplate == nullptr || !EnsureQtApplication()) {
            return -1;
        }
        CQtDialog dialog(*pTemplate, client);
        client.AttachSite(&dialog);
        if (client.OnInitDialog()) {
            dialog.FocusFirstTabStop();
        }
        if (!dialog.Ended()) {
            dialog.exec();
        }
        // The window and its timers go; no client code runs after this.
        dialog.StopTimers();
        client.AttachSite(nullptr);
        return dialog.Ended() ? dialog.Result() : IDCANCEL;
    }
};

} // namespace

bool EnsureQtApplication() {
    if (g_pApplication != nullptr || QApplication::instance() != nullptr) {
        return true;
    }
    if (!QtDisplayAvailable()) {
        std::fputs(NO_DISPLAY_TEXT, stderr);
        return false;
    }
    // The toolkit keeps argc and argv for the life of the application.
    static int s_nArgc = 1;
    static char s_szName[] = "orvik-update";
    static char* s_pArgv[] = {s_szName, nullptr};
    QStringList startMessages;
    g_pStartMessages = &startMessages;
    QtMessageHandler pPrevious = qInstallMessageHandler(OnToolkitStartMessage);
    // Lives until the process ends; later dialogs reuse it.
    g_pApplication = new (std::nothrow) QApplication(s_nArgc, s_pArgv);
    qInstallMessageHandler(pPrevious);
    g_pStartMessages = nullptr;
    for (const QString& strMsg : startMessages) {
        std::fprintf(stderr, "%s\n", strMsg.toLocal8Bit().constData());
    }
    if (g_pApplication == nullptr) {
        return false;
    }
    // The program ends when the entry returns, not when a window closes.
    QApplication::setQuitOnLastWindowClosed(false);
    return true;
}

std::unique_ptr<CDialogBackend> CreateQtDialogBackend() {
    return std::unique_ptr<CDialogBackend>(new (std::nothrow) CQtDialogBackend);
}
