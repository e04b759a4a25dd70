// SPDX-License-Identifier: MIT
#include "CapabilityRegisters.h"

#include "CapabilityOffsets.h"
#include "ConfigBytes.h"

#include <array>

namespace {

using F = TFieldFormat;

constexpr TField Flag(const char* name, uint8_t bit) {
    return {name, bit, 1, F::Flag};
}

// The register is one value.
constexpr std::array<TField, 1> WholeHex8{{{nullptr, 0, 8, F::Hex}}};
constexpr std::array<TField, 1> WholeHex16{{{nullptr, 0, 16, F::Hex}}};
constexpr std::array<TField, 1> WholeHex32{{{nullptr, 0, 32, F::Hex}}};

// Every capability starts with its ID and the pointer to the next.
constexpr std::array<TRegister, 2> CapabilityHeader{{
    {"Capability ID", 0, 1, WholeHex8},
    {"Next Capability Pointer", 1, 1, WholeHex8},
}};

// ---- The type-0 header ----

constexpr std::array<TField, 11> CommandFields{{
    Flag("I/O Space", 0),
    Flag("Memory Space", 1),
    Flag("Bus Master", 2),
    Flag("Special Cycles", 3),
    Flag("Memory Write and Invalidate", 4),
    Flag("VGA Palette Snoop", 5),
    Flag("Parity Error Response", 6),
    Flag("IDSEL Stepping", 7),
    Flag("SERR# Enable", 8),
    Flag("Fast Back-to-Back Enable", 9),
    Flag("Interrupt Disable", 10),
}};
constexpr std::array<TField, 12> StatusFields{{
    Flag("Immediate Readiness", 0),
    Flag("Interrupt Status", 3),
    Flag("Capabilities List", 4),
    Flag("66 MHz Capable", 5),
    Flag("Fast Back-to-Back Capable", 7),
    Flag("Master Data Parity Error", 8),
    {"DEVSEL Timing", 9, 2, F::DevselTiming},
    Flag("Signaled Target Abort", 11),
    Flag("Received Target Abort", 12),
    Flag("Received Master Abort", 13),
    Flag("Signaled System Error", 14),
    Flag("Detected Parity Error", 15),
}};
constexpr std::array<TField, 1> ClassCodeFields{{{nullptr, 0, 24, F::Hex}}};
constexpr std::array<TField, 2> HeaderTypeFields{{
    {"Header Layout", 0, 7, F::Hex},
    Flag("Multi-Function Device", 7),
}};
constexpr std::array<TField, 3> BistFields{{
    {"Completion Code", 0, 4, F::Hex},
    Flag("Start BIST", 6),
    Flag("BIST Capable", 7),
}};

constexpr std::array<TRegister, 24> HeaderTable{{
    {"Vendor ID", 0x00, 2, WholeHex16},
    {"Device ID", 0x02, 2, WholeHex16},
    {"Command", 0x04, 2, CommandFields},
    {"Status", 0x06, 2, StatusFields},
    {"Revision ID", 0x08, 1, WholeHex8},
    {"Class Code", 0x09, 3, ClassCodeFields},
    {"Cache Line Size", 0x0C, 1, WholeHex8},
    {"Latency Timer", 0x0D, 1, WholeHex8},
    {"Header Type", 0x0E, 1, HeaderTypeFields},
    {"BIST", 0x0F, 1, BistFields},
    {"BAR0", 0x10, 4, WholeHex32},
    {"BAR1", 0x14, 4, WholeHex32},
    {"BAR2", 0x18, 4, WholeHex32},
    {"BAR3", 0x1C, 4, WholeHex32},
    {"BAR4", 0x20, 4, WholeHex32},
    {"BAR5", 0x24, 4, WholeHex32},
    {"CardBus CIS Pointer", 0x28, 4, WholeHex32},
    {"Subsystem Vendor ID", 0x2C, 2, WholeHex16},
    {"Subsystem ID", 0x2E, 2, WholeHex16},
    {"Expansion ROM Base Address", 0x30, 4, WholeHex32},
    {"Capabilities Pointer", 0x34, 1, WholeHex8},
    {"Interrupt Line", 0x3C, 1, WholeHex8},
    {"Interrupt Pin", 0x3D, 1, WholeHex8},
    {"Min_Gnt / Max_Lat", 0x3E, 2, WholeHex16},
}};

// ---- Power Management ----

constexpr std::array<TField, 8> PmcFields{{
    {"Version", 0, 3, F::Number},
    Flag("PME Clock", 3),
    Flag("Immediate_Readiness_on_Return_to_D0", 4),
    Flag("Device Specific Initialization", 5),
    {"Aux_Current", 6, 3, F::Number},
    Flag("D1_Support", 9),
    Flag("D2_Support", 10),
    {"PME_Support", 11, 5, F::Hex},
}};
constexpr std::array<TField, 6> PmcsrFields{{
    {"PowerState", 0, 2, F::PowerState},
    Flag("No_Soft_Reset", 3),
    Flag("PME_En", 8),
    {"Data_Select", 9, 4, F::Number},
    {"Data_Scale", 13, 2, F::Number},
    Flag("PME_Status", 15),
}};
constexpr std::array<TField, 2> PmcsrBseFields{{
    Flag("B2_B3#", 6),
    Flag("BPCC_En", 7),
}};
constexpr std::array<TRegister, 4> PowerManagementTable{{
    {"Power Management Capabilities", 2, 2, PmcFields},
    {"PMCSR", powermanagement::Pmcsr, 2, PmcsrFields},
    {"PMCSR_BSE", 6, 1, PmcsrBseFields},
    {"Data", 7, 1, WholeHex8},
}};

// ---- MSI: where Message Data lies depends on the 64-bit flag, the masks are optional ----

constexpr uint16_t Msi64Bit = 1u << 7;
constexpr uint16_t MsiPerVectorMasking = 1u << 8;
constexpr std::array<TField, 7> MsiControlFields{{
    Flag("MSI Enable", 0),
    {"Multiple Message Capable", 1, 3, F::MessageCount},
    {"Multiple Message Enable", 4, 3, F::MessageCount},
    Flag("64 bit address capable", 7),
    Flag("Per-Vector Masking Capable", 8),
    Flag("Extended Message Data Capable", 9),
    Flag("Extended Message Data Enable", 10),
}};
constexpr std::array<TRegister, 2> MsiCommon{{
    {"Message Control", 2, 2, MsiControlFields},
    {"Message Address", 4, 4, WholeHex32},
}};
constexpr std::array<TRegister, 2> Msi32{{
    {"Message Data", 0x08, 2, WholeHex16},
    {"Extended Message Data", 0x0A, 2, WholeHex16},
}};
constexpr std::array<TRegister, 3> Msi64{{
    {"Message Upper Address", 0x08, 4, WholeHex32},
    {"Message Data", 0x0C, 2, WholeHex16},
    {"Extended Message Data", 0x0E, 2, WholeHex16},
}};
constexpr std::array<TRegister, 2> MsiMasks32{{
    {"Mask Bits", 0x0C, 4, WholeHex32},
    {"Pending Bits", 0x10, 4, WholeHex32},
}};
constexpr std::array<TRegister, 2> MsiMasks64{{
    {"Mask Bits", 0x10, 4, WholeHex32},
    {"Pending Bits", 0x14, 4, WholeHex32},
}};

// ---- MSI-X ----

constexpr std::array<TField, 3> MsiXControlFields{{
    {"Table Size", 0, 11, F::TableSize},
    Flag("Function Mask", 14),
    Flag("MSI-X Enable", 15),
}};
constexpr std::array<TField, 2> TableFields{{
    {"Table BIR", 0, 3, F::Number},
    {"Table Offset", 3, 29, F::TableOffset},
}};
constexpr std::array<TField, 2> PbaFields{{
    {"PBA BIR", 0, 3, F::Number},
    {"PBA Offset", 3, 29, F::TableOffset},
}};
constexpr std::array<TRegister, 3> MsiXTable{{
    {"Message Control", 2, 2, MsiXControlFields},
    {"Table Offset/Table BIR", 4, 4, TableFields},
    {"PBA Offset/PBA BIR", 8, 4, PbaFields},
}};

// ---- Vendor-Specific: only its length is defined ----

constexpr std::array<TRegister, 1> VendorSpecificTable{{
    {"Capability Length", 2, 1, WholeHex8},
}};

// ---- PCI Express ----

using namespace express;
constexpr uint16_t SlotImplemented = 1u << 8;

constexpr std::array<TField, 4> ExpressCapabilitiesFields{{
    {"Capability Version", 0, 4, F::Number},
    {"Device/Port Type", 4, 4, F::Hex},
    Flag("Slot Implemented", 8),
    {"Interrupt Message Number", 9, 5, F::Number},
}};
constexpr std::array<TField, 11> DeviceCapabilitiesFields{{
    {"Max_Payload_Size Supported", 0, 3, F::PayloadBytes},
    {"Phantom Functions Supported", 3, 2, F::Number},
    Flag("Extended Tag Field Supported", 5),
    {"Endpoint L0s Acceptable Latency", 6, 3, F::Number},
    {"Endpoint L1 Acceptable Latency", 9, 3, F::Number},
    Flag("Role-Based Error Reporting", 15),
    Flag("ERR_COR Subclass Capable", 16),
    {"Captured Slot Power Limit Value", 18, 8, F::Number},
    {"Captured Slot Power Limit Scale", 26, 2, F::Number},
    Flag("Function Level Reset Capability", 28),
    {"other capabilities", 29, 3, F::Hex},
}};
constexpr std::array<TField, 12> DeviceControlFields{{
    Flag("Correctable Error Reporting Enable", 0),
    Flag("Non-Fatal Error Reporting Enable", 1),
    Flag("Fatal Error Reporting Enable", 2),
    Flag("Unsupported Request Reporting Enable", 3),
    Flag("Enable Relaxed Ordering", 4),
    {"Max_Payload_Size", 5, 3, F::PayloadBytes},
    Flag("Extended Tag Field Enable", 8),
    Flag("Phantom Functions Enable", 9),
    Flag("Aux Power PM Enable", 10),
    Flag("Enable No Snoop", 11),
    {"Max_Read_Request_Size", 12, 3, F::PayloadBytes},
    Flag("Initiate Function Level Reset", 15),
}};
constexpr std::array<TField, 7> DeviceStatusFields{{
    Flag("Correctable Error Detected", 0),
    Flag("Non-Fatal Error Detected", 1),
    Flag("Fatal Error Detected", 2),
    Flag("Unsupported Request Detected", 3),
    Flag("AUX Power Detected", 4),
    Flag("Transactions Pending", 5),
    Flag("Emergency Power Reduction Detected", 6),
}};
constexpr std::array<TField, 10> LinkCapabilitiesFields{{
    {"Max Link Speed", 0, 4, F::LinkSpeed},
    {"Maximum Link Width", 4, 6, F::LinkWidth},
    {"ASPM Support", 10, 2, F::AspmControl},
    {"L0s Exit Latency", 12, 3, F::Number},
    {"L1 Exit Latency", 15, 3, F::Number},
    Flag("Clock Power Management", 18),
    Flag("Surprise Down Error Reporting Capable", 19),
    Flag("Data Link Layer Link Active Reporting Capable", 20),
    Flag("Link Bandwidth Notification Capability", 21),
    {"Port Number", 24, 8, F::Number},
}};
constexpr std::array<TField, 10> LinkControlFields{{
    {"ASPM Control", 0, 2, F::AspmControl},
    Flag("Read Completion Boundary", 3),
    Flag("Link Disable", 4),
    Flag("Retrain Link", 5),
    Flag("Common Clock Configuration", 6),
    Flag("Extended Synch", 7),
    Flag("Enable Clock Power Management", 8),
    Flag("Hardware Autonomous Width Disable", 9),
    Flag("Link Bandwidth Management Interrupt Enable", 10),
    Flag("Link Autonomous Bandwidth Interrupt Enable", 11),
}};
constexpr std::array<TField, 7> LinkStatusFields{{
    {"Current Link Speed", 0, 4, F::LinkSpeed},
    {"Negotiated Link Width", 4, 6, F::LinkWidth},
    Flag("Link Training", 11),
    Flag("Slot Clock Configuration", 12),
    Flag("Data Link Layer Link Active", 13),
    Flag("Link Bandwidth Management Status", 14),
    Flag("Link Autonomous Bandwidth Status", 15),
}};
constexpr std::array<TField, 12> SlotCapabilitiesFields{{
    Flag("Attention Button Present", 0),
    Flag("Power Controller Present", 1),
    Flag("MRL Sensor Present", 2),
    Flag("Attention Indicator Present", 3),
    Flag("Power Indicator Present", 4),
    Flag("Hot-Plug Surprise", 5),
    Flag("Hot-Plug Capable", 6),
    {"Slot Power Limit Value", 7, 8, F::Number},
    {"Slot Power Limit Scale", 15, 2, F::Number},
    Flag("Electromechanical Interlock Present", 17),
    Flag("No Command Completed Support", 18),
    {"Physical Slot Number", 19, 13, F::Number},
}};
constexpr std::array<TField, 11> SlotControlFields{{
    Flag("Attention Button Pressed Enable", 0),
    Flag("Power Fault Detected Enable", 1),
    Flag("MRL Sensor Changed Enable", 2),
    Flag("Presence Detect Changed Enable", 3),
    Flag("Command Completed Interrupt Enable", 4),
    Flag("Hot-Plug Interrupt Enable", 5),
    {"Attention Indicator Control", 6, 2, F::Number},
    {"Power Indicator Control", 8, 2, F::Number},
    Flag("Power Controller Control", 10),
    Flag("Electromechanical Interlock Control", 11),
    Flag("Data Link Layer State Changed Enable", 12),
}};
constexpr std::array<TField, 9> SlotStatusFields{{
    Flag("Attention Button Pressed", 0),
    Flag("Power Fault Detected", 1),
    Flag("MRL Sensor Changed", 2),
    Flag("Presence Detect Changed", 3),
    Flag("Command Completed", 4),
    Flag("MRL Sensor State", 5),
    Flag("Presence Detect State", 6),
    Flag("Electromechanical Interlock Status", 7),
    Flag("Data Link Layer State Changed", 8),
}};
constexpr std::array<TField, 5> RootControlFields{{
    Flag("System Error on Correctable Error Enable", 0),
    Flag("System Error on Non-Fatal Error Enable", 1),
    Flag("System Error on Fatal Error Enable", 2),
    Flag("PME Interrupt Enable", 3),
    Flag("CRS Software Visibility Enable", 4),
}};
constexpr std::array<TField, 1> RootCapabilitiesFields{{Flag("CRS Software Visibility", 0)}};
constexpr std::array<TField, 3> RootStatusFields{{
    {"PME Requester ID", 0, 16, F::Hex},
    Flag("PME Status", 16),
    Flag("PME Pending", 17),
}};
constexpr std::array<TField, 11> DeviceCapabilities2Fields{{
    {"Completion Timeout Ranges Supported", 0, 4, F::Hex},
    Flag("Completion Timeout Disable Supported", 4),
    Flag("ARI Forwarding Supported", 5),
    Flag("AtomicOp Routing Supported", 6),
    Flag("32-bit AtomicOp Completer Supported", 7),
    Flag("64-bit AtomicOp Completer Supported", 8),
    Flag("128-bit CAS Completer Supported", 9),
    Flag("LTR Mechanism Supported", 11),
    {"TPH Completer Supported", 12, 2, F::Number},
    Flag("10-Bit Tag Completer Supported", 16),
    {"OBFF Supported", 18, 2, F::Number},
}};
constexpr std::array<TField, 12> DeviceControl2Fields{{
    {"Completion Timeout Value", 0, 4, F::Hex},
    Flag("Completion Timeout Disable", 4),
    Flag("ARI Forwarding Enable", 5),
    Flag("AtomicOp Requester Enable", 6),
    Flag("AtomicOp Egress Blocking", 7),
    Flag("IDO Request Enable", 8),
    Flag("IDO Completion Enable", 9),
    Flag("LTR Mechanism Enable", 10),
    Flag("Emergency Power Reduction Request", 11),
    Flag("10-Bit Tag Requester Enable", 12),
    {"OBFF Enable", 13, 2, F::Number},
    Flag("End-End TLP Prefix Blocking", 15),
}};
constexpr std::array<TField, 2> LinkCapabilities2Fields{{
    {"Supported Link Speeds Vector", 1, 7, F::Hex},
    Flag("Crosslink Supported", 8),
}};
constexpr std::array<TField, 8> LinkControl2Fields{{
    {"Target Link Speed", 0, 4, F::LinkSpeed},
    Flag("Enter Compliance", 4),
    Flag("Hardware Autonomous Speed Disable", 5),
    Flag("Selectable De-emphasis", 6),
    {"Transmit Margin", 7, 3, F::Number},
    Flag("Enter Modified Compliance", 10),
    Flag("Compliance SOS", 11),
    {"Compliance Preset/De-emphasis", 12, 4, F::Number},
}};
constexpr std::array<TField, 11> LinkStatus2Fields{{
    Flag("Current De-emphasis Level", 0),
    Flag("Equalization 8.0 GT/s Complete", 1),
    Flag("Equalization 8.0 GT/s Phase 1 Successful", 2),
    Flag("Equalization 8.0 GT/s Phase 2 Successful", 3),
    Flag("Equalization 8.0 GT/s Phase 3 Successful", 4),
    Flag("Link Equalization Request 8.0 GT/s", 5),
    Flag("Retimer Presence Detected", 6),
    Flag("Two Retimers Presence Detected", 7),
    {"Crosslink Resolution", 8, 2, F::Number},
    {"Downstream Component Presence", 12, 3, F::Number},
    Flag("DRS Message Received", 15),
}};

constexpr std::array<TRegister, 4> ExpressDevice{{
    {"PCI Express Capabilities", Capabilities, 2, ExpressCapabilitiesFields},
    {"Device Capabilities", 0x04, 4, DeviceCapabilitiesFields},
    {"Device Control", 0x08, 2, DeviceControlFields},
    {"Device Status", 0x0A, 2, DeviceStatusFields},
}};
constexpr std::array<TRegister, 3> ExpressLink{{
    {"Link Capabilities", LinkCapabilities, 4, LinkCapabilitiesFields},
    {"Link Control", 0x10, 2, LinkControlFields},
    {"Link Status", LinkStatus, 2, LinkStatusFields},
}};
constexpr std::array<TRegister, 3> ExpressSlot{{
    {"Slot Capabilities", 0x14, 4, SlotCapabilitiesFields},
    {"Slot Control", 0x18, 2, SlotControlFields},
    {"Slot Status", 0x1A, 2, SlotStatusFields},
}};
constexpr std::array<TRegister, 3> ExpressRoot{{
    {"Root Control", 0x1C, 2, RootControlFields},
    {"Root Capabilities", 0x1E, 2, RootCapabilitiesFields},
    {"Root Status", 0x20, 4, RootStatusFields},
}};
constexpr std::array<TRegister, 3> ExpressDevice2{{
    {"Device Capabilities 2", 0x24, 4, DeviceCapabilities2Fields},
    {"Device Control 2", 0x28, 2, DeviceControl2Fields},
    {"Device Status 2", 0x2A, 2, WholeHex16},
}};
constexpr std::array<TRegister, 3> ExpressLink2{{
    {"Link Capabilities 2", 0x2C, 4, LinkCapabilities2Fields},
    {"Link Control 2", 0x30, 2, LinkControl2Fields},
    {"Link Status 2", 0x32, 2, LinkStatus2Fields},
}};
constexpr std::array<TRegister, 3> ExpressSlot2{{
    {"Slot Capabilities 2", 0x34, 4, WholeHex32},
    {"Slot Control 2", 0x38, 2, WholeHex16},
    {"Slot Status 2", 0x3A, 2, WholeHex16},
}};

void Place(std::span<const TRegister> table, const TCapability& capability,
           std::vector<TPlacedRegister>& registers) {
    for (const TRegister& reg : table) {
        // A capability cut short at FFh keeps only the registers that fit.
        if (reg.Offset + reg.Size <= capability.Size)
            registers.push_back({&reg, capability, uint8_t(capability.Offset + reg.Offset)});
    }
}

void PlaceMsi(const TConfigSnapshot& snapshot, const TCapability& msi,
              std::vector<TPlacedRegister>& registers) {
    const uint16_t control = ConfigWord(snapshot, msi.Offset + 2u);
    const bool wide = control & Msi64Bit;
    Place(MsiCommon, msi, registers);
    Place(wide ? std::span<const TRegister>(Msi64) : Msi32, msi, registers);
    if (control & MsiPerVectorMasking)
        Place(wide ? MsiMasks64 : MsiMasks32, msi, registers);
}

void PlaceExpress(const TConfigSnapshot& snapshot, const TCapability& express,
                  std::vector<TPlacedRegister>& registers) {
    const uint16_t capabilities = ConfigWord(snapshot, express.Offset + Capabilities);
    const unsigned type = (capabilities >> PortTypeShift) & 0x0F;
    const bool version2 = (capabilities & 0x0F) >= 2;
    const bool link = type != IntegratedEndpoint && type != EventCollector;
    const bool slot =
        (capabilities & SlotImplemented) && (type == RootPort || type == DownstreamPort);
    const bool root = type == RootPort || type == EventCollector;
    Place(ExpressDevice, express, registers);
    if (link)
        Place(ExpressLink, express, registers);
    if (slot)
        Place(ExpressSlot, express, registers);
    if (root)
        Place(ExpressRoot, express, registers);
    if (!version2)
        return;
    Place(ExpressDevice2, express, registers);
    if (link)
        Place(ExpressLink2, express, registers);
    if (slot)
        Place(ExpressSlot2, express, registers);
}

} // namespace

std::span<const TRegister> HeaderRegisters() {
    return HeaderTable;
}

void PlaceCapabilityRegisters(const TConfigSnapshot& snapshot, const TCapability& capability,
                              std::vector<TPlacedRegister>& registers) {
    Place(CapabilityHeader, capability, registers);
    switch (capability.Id) {
    case capability::PowerManagement:
        Place(PowerManagementTable, capability, registers);
        break;
    case capability::Msi:
        PlaceMsi(snapshot, capability, registers);
        break;
    case capability::MsiX:
        Place(MsiXTable, capability, registers);
        break;
    case capability::VendorSpecific:
        Place(VendorSpecificTable, capability, registers);
        break;
    case capability::PciExpress:
        PlaceExpress(snapshot, capability, registers);
        break;
    default:
        break;
    }
}
