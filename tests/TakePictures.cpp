// SPDX-License-Identifier: MIT
// Renders the window in each of its states to PNG files: `take_pictures <buses dir> <out dir>`.
// Each state is reached the way the program reaches it, on an example bus, one idle step or
// timer tick at a time.
#include "VeldroErrors.h"
#include "VeldroTesting.h"
#include "monitor/DeviceState.h"
#include "monitor/DeviceStateTesting.h"
#include "platform/DefaultErrorHandler.h"
#include "platform/ErrorBoxTesting.h"
#include "ui/MainUnit.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMessageBox>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

QString BusDir, OutDir;
int Failures = 0;

// A fresh program start on the example bus `busFile`.
std::unique_ptr<TMainForm> StartOn(const char* busFile) {
    const QByteArray path = QDir(BusDir).filePath(QString::fromLatin1(busFile)).toLocal8Bit();
    setenv("VELDRO32_SIM", path.constData(), 1);
    veldro32::testing::InstallBackend(nullptr);
    ResetDeviceState();
    auto form = std::make_unique<TMainForm>();
    form->show();
    return form;
}

// Ports the process may not reach.
class PrivilegedPorts : public veldro32::PortBackend {
    void BeginAccess() override { throw EPrivilege("Privileged instruction"); }
    uint32_t ReadConfigDword(veldro32::FunctionAddress, unsigned) override { return 0xFFFFFFFFu; }
};

void Steps(TMainForm& form, int count) {
    for (int i = 0; i < count && form.Application->Installed(); ++i)
        form.Application->RunOnce();
}

void Finish(TMainForm& form) {
    Steps(form, 1 << 20);
}

void Save(QWidget& widget, const char* name, const QString& expectStatus = {}) {
    if (auto* form = qobject_cast<TMainForm*>(&widget);
        form && !expectStatus.isEmpty() && form->StatusText() != expectStatus) {
        std::fprintf(stderr, "%s: status reads \"%s\", not \"%s\"\n", name,
                     qPrintable(form->StatusText()), qPrintable(expectStatus));
        ++Failures;
    }
    QCoreApplication::processEvents();
    const QString file = QDir(OutDir).filePath(QString::fromLatin1(name) + QStringLiteral(".png"));
    if (!widget.grab().save(file)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
        ++Failures;
    } else {
        std::printf("%s\n", qPrintable(file));
    }
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: take_pictures <buses dir> <out dir>\n");
        return 2;
    }
    BusDir = QString::fromLocal8Bit(argv[1]);
    OutDir = QString::fromLocal8Bit(argv[2]);
    QDir().mkpath(OutDir);

    {
        auto form = StartOn("quarnel-far.lspci");
        Steps(*form, 0x27);
        Save(*form, "scanning-busses", QStringLiteral("Scanning for busses…"));
        Steps(*form, 256 - 0x27 + 40);
        Save(*form, "scanning-devices");
    }
    {
        auto form = StartOn("quarnel-alone.lspci");
        Finish(*form);
        Save(*form, "ok", QStringLiteral("Found device. Scanning health…"));
    }
    {
        auto form = StartOn("quarnel-glitch.lspci");
        Finish(*form);
        while (form->HealthLabel->text() != QStringLiteral("Mismatch!"))
            form->HealthScanTimerTimer();
        Save(*form, "mismatch");
        while (form->HealthLabel->text() == QStringLiteral("Mismatch!"))
            form->HealthScanTimerTimer();
        Save(*form, "back-to-ok");
    }
    // The scan's other end states.
    const struct {
        const char* bus;
        const char* picture;
        QString status;
    } endings[] = {
        {"no-board.lspci", "device-not-found", QStringLiteral("Device not found.")},
        {"no-bus.lspci", "no-busses", QStringLiteral("Failed to find any PCI-type busses.")},
        {"scan-fault.lspci", "error-halt",
         QStringLiteral("Error Halt: EPrivilege: Privileged instruction")},
    };
    for (const auto& ending : endings) {
        auto form = StartOn(ending.bus);
        Finish(*form);
        Save(*form, ending.picture, ending.status);
    }
    {
        // A tick that faults after the board was found: the application's error box.
        auto form = StartOn("quarnel-alone.lspci");
        Finish(*form);
        veldro32::testing::InstallBackend(std::make_unique<PrivilegedPorts>());
        RunGuarded([&] { form->HealthScanTimerTimer(); });
        QCoreApplication::processEvents();
        if (QMessageBox* box = OpenErrorBox()) {
            Save(*box, "error-box");
            delete box;
        } else {
            std::fprintf(stderr, "error-box: no box opened\n");
            ++Failures;
        }
    }
    return Failures == 0 ? 0 : 1;
}
