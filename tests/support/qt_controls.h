// The real Qt update dialog as a test finds it on the screen: the visible
// IDD_UPDATE window and its controls by their IDs.
#pragma once

#include <QApplication>
#include <QString>
#include <QWidget>

#include "gui/resource.h"
#include "hosts/linux/qt/qt_dialog_backend.h"

// The shown update dialog; null while none is shown.
inline QWidget* ShownUpdateDialog() {
    const QString strName = QString(QT_DIALOG_NAME_PREFIX) + QString::number(IDD_UPDATE);
    for (QWidget* pTop : QApplication::topLevelWidgets()) {
        if (pTop->isVisible() && pTop->objectName() == strName) {
            return pTop;
        }
    }
    return nullptr;
}

// Control nId of pDialog, as the type it must be; null when it is not there.
template <typename T> T* DialogControl(QWidget* pDialog, int nId) {
    return pDialog == nullptr
               ? nullptr
               : pDialog->findChild<T*>(QString(QT_CONTROL_NAME_PREFIX) + QString::number(nId));
}

// Control nId of the shown update dialog.
template <typename T> T* Control(int nId) {
    return DialogControl<T>(ShownUpdateDialog(), nId);
}
