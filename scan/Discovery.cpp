// SPDX-License-Identifier: MIT
// Finding the board: a bus scan that notes which buses answer, then a device scan over them.
// Each idle step does a small, bounded amount of work, so the window stays live.
#include "VELDRO32.h"
#include "monitor/DeviceState.h"
#include "pci/ConfigSpace.h"
#include "platform/ExceptionName.h"
#include "platform/HexText.h"
#include "scan/PositionText.h"
#include "ui/MainUnit.h"

#include <QGroupBox>
#include <QLabel>

namespace {

using veldro32::AllOnes;

// The steps from one bus, and from one device, to the next.
constexpr TConfigAddress OneBus = ConfigAddressOf(1, 0);
constexpr TConfigAddress OneDevice = ConfigAddressOf(0, 1);

// Ends the scan: no more idle steps, and the reason in the status bar.
void HaltScan(TMainForm& form, const std::exception& E) {
    form.Application->Uninstall();
    form.SetStatusText(QStringLiteral("Error Halt: ") + ExceptionClassName(E) +
                       QStringLiteral(": ") + QString::fromUtf8(E.what()));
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

} // namespace

void TMainForm::BusScanIdle(bool& Done) {
    Done = false;
    try {
        ShowPosition(*this, UnknownDeviceText());

        for (unsigned device = 0; device < 32; ++device) {
            const TConfigAddress address = ConfigAddressOf(BusOf(ScanAddress), device);
            if (ReadConfigDword(address, 0) != AllOnes) {
                BusList.push_back(static_cast<uint8_t>(BusOf(ScanAddress)));
                break;
            }
        }

        ScanAddress = static_cast<TConfigAddress>(ScanAddress + OneBus);
        if (ScanAddress != 0)
            return;
        // Bus 255 has just been scanned.
        if (!BusList.empty()) {
            BusIndex = 0;
            ScanAddress = ConfigAddressOf(BusList[0], 0);
            Application->Install([this](bool& done) { DeviceScanIdle(done); });
            SetStatusText(QStringLiteral("Found ") +
                          IntToHex(static_cast<uint32_t>(BusList.size()), 1) +
                          QStringLiteral("h busses, Scanning for devices…"));
        } else {
            Application->Uninstall();
            SetStatusText(QStringLiteral("Failed to find any PCI-type busses."));
            ClearPositionLabels(*this);
        }
    } catch (const std::exception& E) {
        HaltScan(*this, E);
    }
}

void TMainForm::DeviceScanIdle(bool& Done) {
    Done = false;
    try {
        ShowPosition(*this, DeviceText(DeviceOf(ScanAddress)));

        if (ReadConfigDword(ScanAddress, 0) == TargetId) {
            HandOver();
            return;
        }

        ScanAddress = static_cast<TConfigAddress>(ScanAddress + OneDevice);
        if (BusOf(ScanAddress) == BusList[BusIndex])
            return;
        ++BusIndex;
        if (BusIndex < static_cast<int32_t>(BusList.size())) {
            ScanAddress = ConfigAddressOf(BusList[BusIndex], 0);
        } else {
            Application->Uninstall();
            SetStatusText(QStringLiteral("Device not found."));
            ClearPositionLabels(*this);
        }
    } catch (const std::exception& E) {
        HaltScan(*this, E);
    }
}

void TMainForm::HandOver() {
    ReadConfigSpace(ScanAddress, Baseline);
    HealthRecord = THealthRecord{.BaselineTakenAt = THealthClock::now()};
    WatchMask.fill(0xFFFFFFFFu);
    Application->Uninstall();
    MismatchSeen = false;
    FlashLevel = 0;
    HealthLabel->clear();
    Layout->SetAlign(HealthGroup, TAlign::Client);
    HealthGroup->show();
    EnableTimer(HealthScanTimer);
    SetStatusText(QStringLiteral("Found device. Scanning health…"));
    // The first verdict shows now, not a second later.
    HealthScanTimerTimer();
}
