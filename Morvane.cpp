// SPDX-License-Identifier: MIT
// Morvane: finds the Quarnel board on the PCI bus and watches its configuration space.
#include "ui/MainUnit.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    // Lets the desktop match the window to its menu entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("morvane"));
    TMainForm form;
    MainForm = &form;
    form.show();
    return application.exec();
}
