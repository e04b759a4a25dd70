// SPDX-License-Identifier: MIT
#include "ChangeCauses.h"

#include "pci/ConfigBytes.h"
#include "pci/FieldChanges.h"
#include "pci/LinkState.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

constexpr uint32_t AllOnes = 0xFFFFFFFFu;
constexpr unsigned CommandOffset = 0x04;
constexpr uint16_t DecodeBits = 0x0007; // I/O Space, Memory Space, Bus Master
constexpr unsigned FirstBar = 0x10;
constexpr unsigned BarCount = 6;
// Lets one byte say where a register lives, so header and capability registers can share a single
// key table.
constexpr uint8_t InHeader = 0xFF; // stands for the header where a capability ID goes

// A field by where the layout keeps it: the header's or a capability's, register, field.
struct TFieldKey {
    uint8_t Capability;
    const char* Register;
    const char* Field; // nullptr: the whole register
};

// Names are compared as text, so a key must spell the register and field exactly as the layout
// does; a misspelt key still compiles and simply matches nothing. The capability is matched by ID,
// not offset, so a key holds wherever the capability sits in the list.
bool Matches(const TFieldChange& change, const TFieldKey& key) {
    const TPlacedRegister& placed = *change.Register;
    const uint8_t capability = placed.InHeader() ? InHeader : placed.Capability.Id;
    if (capability != key.Capability || std::strcmp(placed.Register->Name, key.Register) != 0)
        return false;
    const char* field = change.Field->Name;
    // A null on either side matches only a null on the other: a whole-register key does not match
    // a change in a named field, nor the reverse. The test also keeps strcmp away from a null
    // pointer.
    return key.Field ? field && std::strcmp(field, key.Field) == 0 : field == nullptr;
}

template <std::size_t N>
bool MatchesAny(const TFieldChange& change, const std::array<TFieldKey, N>& keys) {
    return std::any_of(keys.begin(), keys.end(),
                       [&](const TFieldKey& key) { return Matches(change, key); });
}

// Error bits that a function sets when it detects or signals an error.
constexpr std::array<TFieldKey, 10> ErrorFields{{
    {InHeader, "Status", "Master Data Parity Error"},
    {InHeader, "Status", "Signaled Target Abort"},
    {InHeader, "Status", "Received Target Abort"},
    {InHeader, "Status", "Received Master Abort"},
    {InHeader, "Status", "Signaled System Error"},
    {InHeader, "Status", "Detected Parity Error"},
    {capability::PciExpress, "Device Status", "Correctable Error Detected"},
    {capability::PciExpress, "Device Status", "Non-Fatal Error Detected"},
    {capability::PciExpress, "Device Status", "Fatal Error Detected"},
    {capability::PciExpress, "Device Status", "Unsupported Request Detected"},
}};
constexpr std::array<TFieldKey, 2> LinkFields{{
    {capability::PciExpress, "Link Status", "Current Link Speed"},
    {capability::PciExpress, "Link Status", "Negotiated Link Width"},
}};
constexpr std::array<TFieldKey, 1> PowerFields{{
    {capability::PowerManagement, "PMCSR", "PowerState"},
}};
// Where a driver sets up how the function interrupts.
constexpr std::array<TFieldKey, 9> InterruptFields{{
    {InHeader, "Command", "Interrupt Disable"},
    {InHeader, "Interrupt Line", nullptr},
    {capability::Msi, "Message Control", "MSI Enable"},
    {capability::Msi, "Message Control", "Multiple Message Enable"},
    {capability::Msi, "Message Address", nullptr},
    {capability::Msi, "Message Upper Address", nullptr},
    {capability::Msi, "Message Data", nullptr},
    {capability::MsiX, "Message Control", "MSI-X Enable"},
    {capability::MsiX, "Message Control", "Function Mask"},
}};

QString Named(const TFieldChange& change) {
    const char* name = change.Field->Name ? change.Field->Name : change.Register->Register->Name;
    return QLatin1String(name) + QLatin1Char(' ') + change.ValuesText();
}

// "8 GT/s x8".
QString LinkText(const TConfigSnapshot& snapshot, const TCapability& express) {
    // Link Status is the word at 12h in the PCI Express capability: speed in bits 3:0, width in
    // bits 9:4. A status of 0083h gives speed code 3 and width 8.
    const uint16_t status = ConfigWord(snapshot, express.Offset + 0x12u);
    return LinkSpeedText(status & 0xFu) + QStringLiteral(" x") +
           QString::number((status >> 4) & 0x3F);
}

// Writes `cause` only when it returns true. The watch mask plays no part, so a silent board is
// reported even if the learner has dropped bits of dword 0.
bool NotResponding(const TConfigSnapshot& baseline, const TConfigSnapshot& read, QString& cause) {
    if (read[0] != AllOnes || baseline[0] == AllOnes)
        return false;
    const bool whole =
        std::all_of(read.begin(), read.end(), [](uint32_t d) { return d == AllOnes; });
    cause = QStringLiteral("the board is not responding (") +
            (whole ? QStringLiteral("every dword") : QStringLiteral("dword 0")) +
            QStringLiteral(" reads FFFFFFFFh)");
    return true;
}

// The Command register's decode bits were on and are all off now, with every BAR's address bits
// zero, as a function is after a reset.
bool LooksReset(const TConfigSnapshot& baseline, const TConfigSnapshot& read,
                const TConfigSnapshot& watchMask) {
    const uint16_t was = ConfigWord(baseline, CommandOffset) & DecodeBits;
    const uint16_t is = ConfigWord(read, CommandOffset) & DecodeBits;
    const uint16_t watched = ConfigWord(watchMask, CommandOffset) & DecodeBits;
    // One watched decode bit that was on is enough, but all three must now be off, watched or not.
    // With 0006h before and only bit 2 watched, 0000h passes and 0002h does not.
    if (!(was & watched) || is)
        return false;
    bool barChanged = false;
    for (unsigned i = 0; i < BarCount; ++i) {
        const unsigned index = FirstBar / 4 + i;
        const uint32_t bar = read[index];
        // Bit 0 marks an I/O BAR, which has two low flag bits; a memory BAR has four. So 0000E001h
        // leaves address E000h, while 0000000Ch leaves 0 and counts as cleared.
        const uint32_t address = bar & ((bar & 1) ? ~0x3u : ~0xFu);
        if (address)
            return false;
        barChanged |= ((baseline[index] ^ bar) & watchMask[index]) != 0;
    }
    // Requires a watched difference in some BAR as well, so decode bits going off while the BARs
    // were zero all along is not called a reset.
    return barChanged;
}

} // namespace

// Gathers texts per kind while walking the dwords upward, then turns each non-empty kind into one
// phrase, so several changed fields of a kind still give a single cause.
QStringList ChangeCauses(const TConfigLayout& layout, const TConfigSnapshot& baseline,
                         const TConfigSnapshot& read, const TConfigSnapshot& watchMask) {
    QString notResponding;
    if (NotResponding(baseline, read, notResponding))
        return {notResponding}; // the rest would read all ones as fields
    QStringList link, errors, power, interrupts;
    for (unsigned i = 0; i < read.size(); ++i) {
        // Bits outside the mask are removed here, so a dword that differs only in unwatched bits
        // is skipped.
        const uint32_t changed = (read[i] ^ baseline[i]) & watchMask[i];
        if (!changed)
            continue;
        for (const TFieldChange& change :
             FieldChangesIn(layout, 4 * i, baseline[i], read[i], changed)) {
            // Only an error bit going from 0 to 1 counts; one that was set in the baseline and has
            // since been cleared is not a new error. Each key in ErrorFields names a field, so
            // Name is not null here.
            if (MatchesAny(change, ErrorFields) && change.Now && !change.Old)
                errors << QLatin1String(change.Field->Name);
            else if (MatchesAny(change, LinkFields) && link.isEmpty())
                link << OldToNew(LinkText(baseline, change.Register->Capability),
                                 LinkText(read, change.Register->Capability));
            else if (MatchesAny(change, PowerFields))
                power << change.ValuesText();
            else if (MatchesAny(change, InterruptFields))
                interrupts << Named(change);
        }
    }
    QStringList causes;
    if (LooksReset(baseline, read, watchMask))
        causes << QStringLiteral("it looks reset to power-on defaults (Command decode bits "
                                 "cleared, BARs zero)");
    if (!link.isEmpty())
        causes << QStringLiteral("the link retrained (") + link.first() + QLatin1Char(')');
    if (!errors.isEmpty())
        causes << QStringLiteral("an error was detected (") + errors.join(QStringLiteral(", ")) +
                      QLatin1Char(')');
    if (!power.isEmpty())
        causes << QStringLiteral("the power state changed (") + power.first() + QLatin1Char(')');
    if (!interrupts.isEmpty())
        causes << QStringLiteral("interrupts were reconfigured (") +
                      interrupts.join(QStringLiteral(", ")) + QLatin1Char(')');
    // Empty when the differences fit no known pattern; HealthReportText then gives just the count
    // of differing dwords.
    return causes;
}
