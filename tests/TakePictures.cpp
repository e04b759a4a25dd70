// SPDX-License-Identifier: MIT
// Renders the window in each of its states to PNG files: `take_pictures <buses dir> <out dir>`.
// Each state is reached the way the program reaches it, on an example bus, one idle step or
// timer tick at a time.
#include "FormDriver.h"
#include "VeldroErrors.h"
#include "VeldroTesting.h"
#include "monitor/DeviceState.h"
#include "platform/DefaultErrorHandler.h"
#include "platform/ErrorBoxTesting.h"
#include "ui/HealthTipTesting.h"
#include "ui/MainUnit.h"

#include <QApplication>
#include <QDir>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QToolTip>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

QString BusDir, OutDir;
int Failures = 0;

// A fresh program start on the example bus `busFile`.
std::unique_ptr<TMainForm> StartOn(const char* busFile) {
    return NewFormOnBusFile(QDir(BusDir).filePath(QString::fromLatin1(busFile)));
}

// Ports the process may not reach.
class PrivilegedPorts : public veldro32::PortBackend {
    void BeginAccess() override { throw EPrivilege("Privileged instruction"); }
    uint32_t ReadConfigDword(veldro32::FunctionAddress, unsigned) override {
        return veldro32::AllOnes;
    }
};

void WritePicture(const QImage& picture, const char* name) {
    const QString file = QDir(OutDir).filePath(QString::fromLatin1(name) + QStringLiteral(".png"));
    if (!picture.save(file)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
        ++Failures;
    } else {
        std::printf("%s\n", qPrintable(file));
    }
}

void Save(QWidget& widget, const char* name, const QString& expectStatus = {}) {
    if (auto* form = qobject_cast<TMainForm*>(&widget);
        form && !expectStatus.isEmpty() && form->StatusText() != expectStatus) {
        std::fprintf(stderr, "%s: status reads \"%s\", not \"%s\"\n", name,
                     qPrintable(form->StatusText()), qPrintable(expectStatus));
        ++Failures;
    }
    QCoreApplication::processEvents();
    WritePicture(widget.grab().toImage(), name);
}

// The window with the tooltip that hovering over `widget` shows, as one picture: the tooltip is a
// window of its own, so both are grabbed and put where they are on the screen.
void SaveWithTooltip(QWidget& window, QWidget* widget, const char* name) {
    // Shown at once, as it looks once a fade-in would have ended.
    QApplication::setEffectEnabled(Qt::UI_FadeTooltip, false);
    QApplication::setEffectEnabled(Qt::UI_AnimateTooltip, false);
    // Pending window events (activation) would close the tooltip: they go first.
    QCoreApplication::processEvents();
    const QPoint inside = widget->rect().center();
    QHelpEvent hover(QEvent::ToolTip, inside, widget->mapToGlobal(inside));
    QCoreApplication::sendEvent(widget, &hover);
    QWidget* tip = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->inherits("QTipLabel") && top->isVisible())
            tip = top;
    if (!tip) {
        std::fprintf(stderr, "%s: no tooltip shown\n", name);
        ++Failures;
        return;
    }
    const QRect windowArea(window.mapToGlobal(QPoint(0, 0)), window.size());
    const QRect tipArea = tip->geometry();
    const QRect canvas = windowArea.united(tipArea);
    QImage picture(canvas.size(), QImage::Format_RGB32);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    painter.drawPixmap(windowArea.topLeft() - canvas.topLeft(), window.grab());
    painter.drawPixmap(tipArea.topLeft() - canvas.topLeft(), tip->grab());
    painter.end();
    WritePicture(picture, name);
    QToolTip::hideText();
}

// The tooltip at the first "Mismatch!" on `busFile`. The window's own timer ticks, so that the
// times it shows are those of a real run.
void SaveMismatchTooltip(const char* busFile, const char* name) {
    auto form = StartOn(busFile);
    RunIdle(*form);
    while (form->HealthLabel->text() != QStringLiteral("Mismatch!"))
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    HealthTipNow = [] { return HealthRecord.LastReadAt + std::chrono::milliseconds(400); };
    SaveWithTooltip(*form, form->HealthLabel, name);
    HealthTipNow = THealthClock::now;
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
        RunIdle(*form, 0x27);
        Save(*form, "scanning-busses", QStringLiteral("Scanning for busses…"));
        RunIdle(*form, 256 - 0x27 + 40);
        Save(*form, "scanning-devices");
    }
    {
        auto form = StartOn("quarnel-alone.lspci");
        RunIdle(*form);
        Save(*form, "ok", QStringLiteral("Found device. Scanning health…"));
    }
    {
        auto form = StartOn("quarnel-glitch.lspci");
        RunIdle(*form);
        while (form->HealthLabel->text() != QStringLiteral("Mismatch!"))
            form->HealthScanTimerTimer();
        Save(*form, "mismatch");
        while (form->HealthLabel->text() == QStringLiteral("Mismatch!"))
            form->HealthScanTimerTimer();
        Save(*form, "back-to-ok");
    }
    // The Health label's tooltip over a "Mismatch!" in which two registers differ, and over the
    // PCI Express board whose link has retrained, where the report names the cause and fields.
    SaveMismatchTooltip("quarnel-sleep.lspci", "mismatch-tooltip");
    SaveMismatchTooltip("quarnel-pcie-retrain.lspci", "link-retrained-tooltip");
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
        RunIdle(*form);
        Save(*form, ending.picture, ending.status);
    }
    {
        // A tick that faults after the board was found: the application's error box.
        auto form = StartOn("quarnel-alone.lspci");
        RunIdle(*form);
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
