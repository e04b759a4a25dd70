// Morvane: finds the Quarnel board on the PCI bus and watches its configuration space.
#include "ui/MainUnit.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    TMainForm form;
    MainForm = &form;
    form.show();
    return application.exec();
}
