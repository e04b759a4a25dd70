// SPDX-License-Identifier: MIT
// Morvane: finds the Quarnel board on the PCI bus and watches its configuration space.
#include "ui/MainUnit.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    // Morvane reads no command line: Qt sees the program's name only, so that options such as
    // -stylesheet or -platform given to it change nothing.
    int qtArgc = argc > 0 ? 1 : 0;
    char* qtArgv[] = {argc > 0 ? argv[0] : nullptr, nullptr};
    QApplication application(qtArgc, qtArgv);
    // Lets the desktop match the window to its menu entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("morvane"));
    TMainForm form;
    MainForm = &form;
    form.show();
    return application.exec();
}
