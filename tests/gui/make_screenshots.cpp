// orvik-gui-screenshots DIR: runs the real Qt dialog on a simulated device
// and saves what it shows in its main states as PNG files in DIR.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <string>

#include "firmware/builtin_images.h"
#include "firmware/orvik_defs.h"
#include "gui/app.h"
#include "gui/gui.h"
#include "gui/resource.h"
#include "hosts/linux/qt/qt_dialog_backend.h"
#include "hosts/sim/sim_bus.h"
#include "hosts/sim/sim_device.h"
#include "hosts/sim/sim_device_lock.h"
#include "platform/host_scope.h"
#include "tests/support/qt_controls.h"
#include "tests/support/quiet_runtime.h"

namespace {} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: orvik-gui-screenshots DIR\n");
        return 2;
    }
    const QString strDir = QString::fromLocal8Bit(argv[1]);

    CVirtualClock clock;
    CSimBus bus(clock);
    CSimDeviceLocks locks;
    std::unique_ptr<CImageSource> pImages = CreateBuiltinImageSource();
    CQuietRuntime runtime;
    std::unique_ptr<CDialogBackend> pDialogs = CreateQtDialogBackend();
    const CHostServicesScope services(
        HOST_SERVICES{&bus, &clock, pImages.get(), &runtime, pDialogs.get(), &locks});
    if (!theApp.InitInstance() || !EnsureQtApplication()) {
        return 1;
    }

    // An Orvik2-A at 2.04, plugged in once the dialog waits for it.
    const int nDevice = bus.AddOrvik2(PRODUCT_ID_A, 0x0204);
    bus.Device(nDevice).Unplug();

    enum { WAITING, READY, DOWNLOADING, UP_TO_DATE, FINISHED } nPhase = WAITING;
    int nSaved = 0;
    bool bFailed = false;
    QElapsedTimer elapsed;
    elapsed.start();
    auto save = [&](QWidget* pDialog, const char* pszName) {
        const QString strPath = QDir(strDir).filePath(QString::fromLatin1(pszName));
        if (pDialog->grab().save(strPath, "PNG")) {
            ++nSaved;
            std::printf("%s\n", strPath.toLocal8Bit().constData());
        } else {
            std::fprintf(stderr, "cannot write %s\n", strPath.toLocal8Bit().constData());
            bFailed = true;
        }
    };

    QTimer user;
    user.setInterval(5);
    QObject::connect(&user, &QTimer::timeout, [&] {
        QWidget* pDialog = ShownUpdateDialog();
        if (pDialog == nullptr) {
            return;
        }
        auto* pAction = DialogControl<QLabel>(pDialog, IDC_ACTION_STATUS);
        auto* pBar = DialogControl<QProgressBar>(pDialog, IDC_PROGRESS);
        const QString strAction = pAction->text();
        if (elapsed.elapsed() > 30000) {
            std::fprintf(stderr, "gave up showing %s\n", strAction.toLocal8Bit().constData());
            bFailed = true;
            pDialog->close();
            return;
        }
        switch (nPhase) {
        case WAITING:
            if (strAction == "Waiting...") {
                save(pDialog, "dialog-waiting.png");
                bus.Device(nDevice).Plug();
                nPhase = READY;
            }
            break;
        case READY:
            if (strAction == "FW ready to update") {
                save(pDialog, "dialog-ready.png");
                DialogControl<QPushButton>(pDialog, IDC_UPDATE_FW)->click();
                nPhase = DOWNLOADING;
            }
            break;
        case DOWNLOADING:
            if (strAction == "Downloading..." && pBar->value() >= 40) {
                save(pDialog, "dialog-downloading.png");
                nPhase = UP_TO_DATE;
            }
            break;
        case UP_TO_DATE:
            if (strAction == "FW up to date") {
                save(pDialog, "dialog-uptodate.png");
                nPhase = FINISHED;
                DialogControl<QPushButton>(pDialog, IDOK)->click();
            }
            break;
        case FINISHED:
            break;
        }
    });
    user.start();

    CGui gui;
    gui.DoModal();
    return !bFailed && nSaved == 4 ? 0 : 1;
}
