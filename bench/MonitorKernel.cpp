// SPDX-License-Identifier: MIT
// P4 on the kernel backend: a window that monitors 00:00.0 of this machine's bus, set up as the
// hand-over leaves it, and left running until it is ended. bench/idle-cost measures its CPU time.
#include "BenchSupport.h"
#include "HandOver.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    UseKernelBackend();
    TMainForm form;
    MainForm = &form;
    form.move(0, 300); // below the program's own window when both share one screen
    form.show();
    HandOverTo(form, 0);
    return app.exec();
}
