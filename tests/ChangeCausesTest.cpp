// SPDX-License-Identifier: MIT
// The causes a mismatch is named by, on a board with Power Management, MSI, PCI Express and
// MSI-X: each pattern alone, several at once, and changes that match none.
#include "monitor/ChangeCauses.h"
#include "SnapshotBuilder.h"

#include <gtest/gtest.h>

#include <functional>

// Sits in the global namespace because GoogleTest finds PrintTo through the namespace of its
// argument, and QString is global. Inside the unnamed namespace it would not be found, and a
// failed comparison would not show the text this way.
void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace {

// Memory Space and Bus Master on, a memory BAR, PM at 40h in D0, MSI at 50h (64-bit), a PCI
// Express endpoint at 70h at 8 GT/s x8, MSI-X at B0h enabled.
SnapshotBuilder Board() {
    SnapshotBuilder b;
    b.Quarnel(0x40)
        .Word(0x04, 0x0006)
        .Dword(0x10, 0xFEBF0000u)
        .Dword(0x14, 0x0000C001u) // an I/O BAR
        .Byte(0x3C, 0x0B)
        .Capability(0x40, 0x01, 0x50)
        .Word(0x42, 0x0003)
        .Capability(0x50, 0x05, 0x70)
        .Word(0x52, 0x0081)
        .Dword(0x54, 0xFEE00000u)
        .Capability(0x70, 0x10, 0xB0)
        .Word(0x72, 0x0002)
        .Dword(0x7C, 0x00000083u)
        .Word(0x82, 0x1083)
        .Capability(0xB0, 0x11, 0x00)
        .Word(0xB2, 0x8007);
    return b;
}

// Compares two copies of the board, one of them altered by change, with every bit watched unless
// unwatch clears some in the mask. The layout is taken from the baseline, so a read of all ones
// cannot lose the capabilities. An empty unwatch is skipped, since calling an empty std::function
// throws.
QStringList CausesOf(const std::function<void(SnapshotBuilder&)>& change,
                     const std::function<void(TConfigSnapshot&)>& unwatch = {}) {
    const SnapshotBuilder baseline = Board();
    SnapshotBuilder read = Board();
    change(read);
    TConfigSnapshot mask;
    mask.fill(~0u);
    if (unwatch)
        unwatch(mask);
    return ChangeCauses(ConfigLayoutOf(baseline.Snapshot), baseline.Snapshot, read.Snapshot, mask);
}

QString A(const char* text) {
    return QString::fromUtf8(text).replace(QStringLiteral("->"), QChar(0x2192));
}

TEST(ChangeCauses, EachPatternIsNamed) {
    // A board that does not respond gives that one cause, even when the whole read is all ones and
    // other fields differ too. Status is written as 2010h to set bit 13 and keep bit 4,
    // Capabilities List; Device Status 0009h sets bits 0 and 3. In the last row the order counts
    // as well: reset, then link, then interrupts.
    const struct {
        const char* What;
        std::function<void(SnapshotBuilder&)> Change;
        QStringList Causes;
    } cases[] = {
        {"dword 0 all ones",
         [](SnapshotBuilder& r) { r.Dword(0x00, ~0u); },
         {A("the board is not responding (dword 0 reads FFFFFFFFh)")}},
        {"the whole read all ones",
         [](SnapshotBuilder& r) { r.Snapshot.fill(~0u); },
         {A("the board is not responding (every dword reads FFFFFFFFh)")}},
        {"the link down to 2.5 GT/s x1",
         [](SnapshotBuilder& r) { r.Word(0x82, 0x1011); },
         {A("the link retrained (8 GT/s x8 -> 2.5 GT/s x1)")}},
        {"the width alone",
         [](SnapshotBuilder& r) { r.Word(0x82, 0x1043); },
         {A("the link retrained (8 GT/s x8 -> 8 GT/s x4)")}},
        {"an error in Status and in Device Status",
         [](SnapshotBuilder& r) { r.Word(0x06, 0x2010).Word(0x7A, 0x0009); },
         {A("an error was detected (Received Master Abort, Correctable Error Detected, "
            "Unsupported Request Detected)")}},
        {"D3hot",
         [](SnapshotBuilder& r) { r.Word(0x44, 0x0003); },
         {A("the power state changed (D0 -> D3hot)")}},
        {"MSI-X switched off",
         [](SnapshotBuilder& r) { r.Word(0xB2, 0x0007); },
         {A("interrupts were reconfigured (MSI-X Enable on -> off)")}},
        {"MSI moved",
         [](SnapshotBuilder& r) { r.Dword(0x54, 0xFEE01000u).Word(0x52, 0x00A1); },
         {A("interrupts were reconfigured (Multiple Message Enable 1 message -> 4 messages, "
            "Message Address FEE00000h -> FEE01000h)")}},
        {"a reset: decode off, BARs zero, MSI-X off, link at 2.5 GT/s",
         [](SnapshotBuilder& r) {
             // BAR1 falls to 1, not 0: bit 0 marks an I/O BAR and stays set, so it must not count
             // against the BARs being zero. Link Status 1081h is code 1 at an unchanged x8.
             r.Word(0x04, 0x0000)
                 .Dword(0x10, 0)
                 .Dword(0x14, 0x00000001u)
                 .Word(0xB2, 0x0007)
                 .Word(0x82, 0x1081);
         },
         {A("it looks reset to power-on defaults (Command decode bits cleared, BARs zero)"),
          A("the link retrained (8 GT/s x8 -> 2.5 GT/s x8)"),
          A("interrupts were reconfigured (MSI-X Enable on -> off)")}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CausesOf(c.Change), c.Causes) << c.What;
}

TEST(ChangeCauses, ChangesOfNoPatternNameNone) {
    // Status 0018h and Link Status 1883h each add one bit, bit 3 and bit 11, and leave the error
    // bits, speed and width alone. Decode off is no reset while the BARs keep their addresses. The
    // last two rows repeat changes that are named when watched: 0000FFFFh at index 80h / 4 = 32
    // drops Link Status in the upper half, and ~3 drops PowerState.
    const struct {
        const char* What;
        std::function<void(SnapshotBuilder&)> Change;
        std::function<void(TConfigSnapshot&)> Unwatch;
    } cases[] = {
        {"Interrupt Status", [](SnapshotBuilder& r) { r.Word(0x06, 0x0018); }, {}},
        {"Link Training", [](SnapshotBuilder& r) { r.Word(0x82, 0x1883); }, {}},
        {"decode off with the BARs kept", [](SnapshotBuilder& r) { r.Word(0x04, 0x0000); }, {}},
        {"a device-specific dword", [](SnapshotBuilder& r) { r.Dword(0x60, 1); }, {}},
        {"the link change unwatched", [](SnapshotBuilder& r) { r.Word(0x82, 0x1011); },
         [](TConfigSnapshot& m) { m[0x80 / 4] = 0x0000FFFFu; }},
        {"D3hot unwatched", [](SnapshotBuilder& r) { r.Word(0x44, 0x0003); },
         [](TConfigSnapshot& m) { m[0x44 / 4] = ~0x3u; }},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CausesOf(c.Change, c.Unwatch), QStringList()) << c.What;
    // An error bit that was set in the snapshot and is clear now was not detected now.
    SnapshotBuilder baseline = Board();
    // CausesOf starts from the plain board, so this case calls ChangeCauses itself with a baseline
    // of its own. Bit 0 of Device Status, Correctable Error Detected, goes from 1 to 0 here.
    baseline.Word(0x7A, 0x0001);
    TConfigSnapshot mask;
    mask.fill(~0u);
    EXPECT_EQ(
        ChangeCauses(ConfigLayoutOf(baseline.Snapshot), baseline.Snapshot, Board().Snapshot, mask),
        QStringList());
}

} // namespace
