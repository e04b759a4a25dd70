// SPDX-License-Identifier: MIT
// Drives the window the way the event loop does, one idle step at a time, and reads it back.
#pragma once

#include "monitor/DeviceState.h"
#include "monitor/DeviceStateTesting.h"
#include "ui/MainUnit.h"
#include "veldro32/VeldroTesting.h"

#include <QFile>
#include <QImage>
#include <QLabel>
#include <QStringList>

#include <memory>

// A fresh window over a fresh device state, as at program start.
inline std::unique_ptr<TMainForm> NewForm() {
    ResetDeviceState();
    auto form = std::make_unique<TMainForm>();
    form->show();
    return form;
}

// The bus file `path` (VELDRO32_SIM) as the next program start's bus: the library chooses its
// backend again at the next port access.
inline void UseBusFile(const QString& path) {
    qputenv("VELDRO32_SIM", QFile::encodeName(path));
    veldro32::testing::InstallBackend(nullptr);
}

// A program start on the bus file `path`, as the library chooses its backend.
inline std::unique_ptr<TMainForm> NewFormOnBusFile(const QString& path) {
    UseBusFile(path);
    return NewForm();
}

// Runs idle steps until the handler uninstalls itself or `maxSteps` have run; returns the count.
inline int RunIdle(TMainForm& form, int maxSteps = 100000) {
    int steps = 0;
    while (form.Application->Installed() && steps < maxSteps) {
        form.Application->RunOnce();
        ++steps;
    }
    return steps;
}

inline QString PositionLabels(const TMainForm& form) {
    return QStringList{form.BusLabel->text(), form.DeviceLabel->text(), form.FunctionLabel->text()}
        .join(QLatin1Char('|'));
}

// What a label shows in a grab of the whole window: its background (a pixel near its corner)
// and its text colour (the pixel farthest from the background).
struct ShownColours {
    QColor background;
    QColor text;
};

inline ShownColours ColoursShown(TMainForm& form, QLabel* label) {
    const QImage shot = form.grab().toImage();
    const QRect area(label->mapTo(&form, QPoint(0, 0)), label->size());
    ShownColours shown{shot.pixelColor(area.topLeft() + QPoint(2, 2)), {}};
    int farthest = -1;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            const int distance = std::abs(c.red() - shown.background.red()) +
                                 std::abs(c.green() - shown.background.green()) +
                                 std::abs(c.blue() - shown.background.blue());
            if (distance > farthest) {
                farthest = distance;
                shown.text = c;
            }
        }
    }
    return shown;
}
