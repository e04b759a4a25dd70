// SPDX-License-Identifier: MIT
// The texts of the position labels: where the scan is.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

QString BusText(uint32_t bus);           // "Bus: 1F"
QString DeviceText(uint32_t device);     // "Device: 1F"
QString UnknownDeviceText();             // "Device: ???", while the buses are scanned
QString FunctionText(uint32_t function); // "Function: 7"

// Every text that each label can show: the bus label's, the device label's, the function label's.
QStringList EveryBusText();
QStringList EveryDeviceText();
QStringList EveryFunctionText();
