// SPDX-License-Identifier: MIT
#include "PositionText.h"

#include "platform/HexText.h"

QString BusText(uint32_t bus) {
    // Two digits hold each bus number up to 255, so the label's text keeps its length.
    return QStringLiteral("Bus: ") + IntToHex(bus, 2);
}

QString DeviceText(uint32_t device) {
    return QStringLiteral("Device: ") + IntToHex(device, 2);
}

QString UnknownDeviceText() {
    return QStringLiteral("Device: ???");
}

QString FunctionText(uint32_t function) {
    return QStringLiteral("Function: ") + IntToHex(function, 1);
}

QStringList EveryBusText() {
    QStringList texts;
    // Built by BusText itself, so the list follows any change to the label's wording.
    for (uint32_t bus = 0; bus < 256; ++bus)
        texts << BusText(bus);
    return texts;
}

QStringList EveryDeviceText() {
    // The placeholder comes first, which makes 33 entries with the 32 devices.
    QStringList texts{UnknownDeviceText()};
    for (uint32_t device = 0; device < 32; ++device)
        texts << DeviceText(device);
    return texts;
}

QStringList EveryFunctionText() {
    QStringList texts;
    // Functions 0 to 7 need one digit each.
    for (uint32_t function = 0; function < 8; ++function)
        texts << FunctionText(function);
    return texts;
}
