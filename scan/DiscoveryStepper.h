// SPDX-License-Identifier: MIT
// Finding the board, one bounded step at a time, on the program-global device state: a bus scan
// that notes which buses answer, then a device scan over them. No widgets: the window's idle
// steps and the headless watcher drive the same steps and show what they return in their own way.
// A fault in a read leaves the step as the exception it raised; the caller decides what it means.
#pragma once

#include "monitor/HealthRecord.h"
#include "pci/ConfigSpace.h"

#include <QString>

#include <exception>

// What one step did.
enum class TDiscoveryEvent {
    Scanning,   // moved on; the next step continues the same phase
    BusesFound, // the bus scan is over and buses answered: the device scan starts at ScanAddress
    NoBuses,    // the bus scan is over and no bus answered
    BoardFound, // ScanAddress is the board's
    NotFound,   // the device scan is over without the board
};

// One bus of the bus scan: the bus of ScanAddress. Call it with ScanAddress at bus 0 first.
TDiscoveryEvent BusScanStep();

// One device of the device scan: the device of ScanAddress on BusList[BusIndex].
TDiscoveryEvent DeviceScanStep();

// Moves the device scan past the device of ScanAddress without reading it: Scanning, or NotFound
// when that was the last device of the last bus. A scan that goes on after a board goes on so.
TDiscoveryEvent PassDevice();

// Takes the snapshot of the board at `address` into `baseline`, watches every bit and starts a
// new health record.
void TakeSnapshotOf(TConfigAddress address, TConfigSnapshot& baseline, TConfigSnapshot& watchMask,
                    THealthRecord& record);

// The board is found at ScanAddress: takes the snapshot into Baseline, watches every bit and
// starts a new health record, with no mismatch seen.
void TakeBaseline();

// "Error Halt: " with the exception's class name and message: how a fault that ended the scan is
// told.
QString HaltText(const std::exception& E);

// The texts of the scan's start and outcomes, as the status bar shows them.
QString ScanningForBussesText();              // "Scanning for busses…"
QString BusesFoundText(std::size_t busCount); // "Found 3h busses, Scanning for devices…"
QString NoBusesText();                        // "Failed to find any PCI-type busses."
QString NotFoundText();                       // "Device not found."
QString BoardFoundText();                     // "Found device. Scanning health…"
