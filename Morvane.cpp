// SPDX-License-Identifier: MIT
// Morvane: finds the Quarnel board on the PCI bus and watches its configuration space.
#include "platform/FontConfigAhead.h"
#include "platform/SessionBusAhead.h"
#include "ui/MainUnit.h"
#include "ui/PositionRoomAhead.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    TFontConfigAhead fontConfig; // read while Qt connects to the display
    TSessionBusAhead sessionBus; // connected meanwhile too, for the accessibility bridge
    // Morvane reads no command line: Qt sees the program's name only, so that options such as
    // -stylesheet or -platform given to it change nothing.
    int qtArgc = argc > 0 ? 1 : 0;
    char* qtArgv[] = {argc > 0 ? argv[0] : nullptr, nullptr};
    QApplication application(qtArgc, qtArgv);
    // Lets the desktop match the window to its menu entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("morvane"));
    fontConfig.Wait(); // the window measures its texts as it is made
    const TPositionRoomAhead positionRoom(ControlFont()); // measured while the window is made
    TMainForm form;
    MainForm = &form;
    form.show();
    return application.exec();
}
