// SPDX-License-Identifier: MIT
// Finding the board in the window: each idle step shows where the scan is, runs one step of the
// scan and shows what it came to. A step does a small, bounded amount of work, so the window
// stays live.
#include "monitor/DeviceState.h"
#include "pci/ConfigSpace.h"
#include "scan/DiscoveryStepper.h"
#include "scan/PositionText.h"
#include "ui/MainUnit.h"

#include <QGroupBox>
#include <QLabel>

namespace {

// Ends the scan: no more idle steps, and the reason in the status bar.
void HaltScan(TMainForm& form, const std::exception& E) {
    form.Application->Uninstall();
    form.SetStatusText(HaltText(E));
}

// Shows where the scan is: the bus and function of ScanAddress, and `device` as given. A step
// takes microseconds, so the labels are repainted at the display's pace, not once a step.
void ShowPosition(TMainForm& form, const QString& device) {
    form.PositionPainting->BeforeChange();
    form.BusLabel->setText(BusText(BusOf(ScanAddress)));
    form.DeviceLabel->setText(device);
    form.FunctionLabel->setText(FunctionText(FunctionOf(ScanAddress)));
}

void ClearPositionLabels(TMainForm& form) {
    form.PositionPainting->BeforeChange();
    form.BusLabel->clear();
    form.DeviceLabel->clear();
    form.FunctionLabel->clear();
}

// Ends the scan without the board, saying why.
void EndScan(TMainForm& form, const QString& status) {
    form.Application->Uninstall();
    form.SetStatusText(status);
    ClearPositionLabels(form);
}

} // namespace

void TMainForm::BusScanIdle(bool& Done) {
    Done = false;
    try {
        ShowPosition(*this, UnknownDeviceText());
        switch (BusScanStep()) {
        case TDiscoveryEvent::BusesFound:
            Application->Install([this](bool& done) { DeviceScanIdle(done); });
            SetStatusText(BusesFoundText(BusList.size()));
            break;
        case TDiscoveryEvent::NoBuses:
            EndScan(*this, NoBusesText());
            break;
        default:
            break;
        }
    } catch (const std::exception& E) {
        HaltScan(*this, E);
    }
}

void TMainForm::DeviceScanIdle(bool& Done) {
    Done = false;
    try {
        ShowPosition(*this, DeviceText(DeviceOf(ScanAddress)));
        switch (DeviceScanStep()) {
        case TDiscoveryEvent::BoardFound:
            HandOver();
            break;
        case TDiscoveryEvent::NotFound:
            EndScan(*this, NotFoundText());
            break;
        default:
            break;
        }
    } catch (const std::exception& E) {
        HaltScan(*this, E);
    }
}

void TMainForm::HandOver() {
    TakeBaseline();
    Application->Uninstall();
    HealthLabel->clear();
    Layout->SetAlign(HealthGroup, TAlign::Client);
    HealthGroup->show();
    EnableTimer(HealthScanTimer);
    SetStatusText(BoardFoundText());
    // The first verdict shows now, not a second later.
    HealthScanTimerTimer();
}
