// SPDX-License-Identifier: MIT
// The capability list walked from a snapshot, the link and power state read from it, and the
// fields a changed dword names; expected values worked out by hand from the register layouts.
#include "SnapshotBuilder.h"
#include "pci/FieldChanges.h"
#include "pci/LinkState.h"

#include <gtest/gtest.h>

namespace {

// Power Management at 40h, MSI (64-bit) at 50h, PCI Express (v2 endpoint, x8 at 8 GT/s) at 70h,
// MSI-X at B0h: the example board's list.
SnapshotBuilder Board() {
    // The list starts at 40h and runs through 50h and 70h to B0h, whose zero next pointer ends it.
    // Every call builds a fresh board, so a test can write over single registers, such as byte B1h
    // for that last pointer or word 72h for the port type, without changing what another test
    // sees.
    SnapshotBuilder b;
    b.Quarnel(0x40)
        .Capability(0x40, 0x01, 0x50)
        .Word(0x42, 0x0003)
        .Word(0x44, 0x0000)
        .Capability(0x50, 0x05, 0x70)
        .Word(0x52, 0x0080)
        .Capability(0x70, 0x10, 0xB0)
        .Word(0x72, 0x0002)
        .Dword(0x7C, 0x00000083) // Link Capabilities: 8 GT/s, x8
        .Word(0x82, 0x1083)      // Link Status: 8 GT/s, x8, Slot Clock Configuration
        .Capability(0xB0, 0x11, 0x00)
        .Word(0xB2, 0x8007);
    return b;
}

TEST(CapabilityWalk, FollowsTheListInItsOrderWithNamesAndSizes) {
    const TCapabilityWalk walk = WalkCapabilities(Board().Snapshot);
    ASSERT_EQ(walk.End, TWalkEnd::Complete);
    // Stops the test on a wrong count, because the loop below indexes four entries and would read
    // past the end of a shorter list.
    ASSERT_EQ(walk.Capabilities.size(), 4u);
    // Sizes follow the registers as well as the id. The MSI control word 0080h has bit 7 set for a
    // 64-bit address and bit 8 clear for no masking, so the data word sits at 0Ch and whole dwords
    // come to 10h bytes. PCI Express is version 2 in the low four bits of word 72h, which gives
    // 3Ch.
    const struct {
        uint8_t Id, Offset, Size;
        const char* Name;
    } expected[] = {{0x01, 0x40, 8, "Power Management"},
                    {0x05, 0x50, 0x10, "MSI"},
                    {0x10, 0x70, 0x3C, "PCI Express"},
                    {0x11, 0xB0, 12, "MSI-X"}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(walk.Capabilities[i].Id, expected[i].Id) << i;
        EXPECT_EQ(walk.Capabilities[i].Offset, expected[i].Offset) << i;
        EXPECT_EQ(walk.Capabilities[i].Size, expected[i].Size) << i;
        EXPECT_EQ(CapabilityName(expected[i].Id), QLatin1String(expected[i].Name));
    }
    EXPECT_FALSE(IsBroken(walk));
    EXPECT_TRUE(WalkProblem(walk).isEmpty());
}

TEST(CapabilityWalk, NamesIdsByTheAssignmentsAndUnknownOnesByNumber) {
    EXPECT_EQ(CapabilityName(0x09), QStringLiteral("Vendor-Specific"));
    EXPECT_EQ(CapabilityName(0x07), QStringLiteral("PCI-X"));
    EXPECT_EQ(CapabilityName(0x15), QStringLiteral("Flattening Portal Bridge"));
    // An id without a name falls back to its value as two uppercase hex digits.
    EXPECT_EQ(CapabilityName(0x16), QStringLiteral("Capability 16h"));
    EXPECT_EQ(CapabilityName(0xFF), QStringLiteral("Capability FFh"));
}

TEST(CapabilityWalk, WithoutTheCapabilitiesListBitThereIsNoList) {
    SnapshotBuilder b = Board();
    // Clears bit 4 of Status, Capabilities List, but leaves the pointer at 34h and all four
    // capabilities in place. The walk has to stop on the bit alone, and LinkOf and PowerStateOf
    // must give nothing although their registers still hold values.
    b.Word(0x06, 0x0000);
    const TCapabilityWalk walk = WalkCapabilities(b.Snapshot);
    EXPECT_EQ(walk.End, TWalkEnd::NoList);
    EXPECT_TRUE(walk.Capabilities.empty());
    EXPECT_FALSE(LinkOf(b.Snapshot));
    EXPECT_FALSE(PowerStateOf(b.Snapshot));
}

// Each broken list ends the walk at the pointer that breaks it, keeps what came before and is
// told once, naming that pointer.
TEST(CapabilityWalk, ABrokenListEndsTheWalkAndIsTold) {
    // Kept counts the capabilities still listed when the walk ends. One that runs past FFh is
    // itself kept, while one that would take the total over 192 bytes is not. PointerAt is the
    // byte holding the bad pointer: 34h for the first, a capability's offset plus 1 after that.
    struct Case {
        const char* What;
        SnapshotBuilder Layout;
        TWalkEnd End;
        size_t Kept;
        uint8_t PointerAt, Pointer;
        const char* Told;
    };
    // Sizes decide the last three: F0h + 3Ch is 12Ch and C0h + 48h is 108h, both beyond 100h, and
    // three PCI Express capabilities take 3 * 60 = 180 bytes, so a fourth would make 240. Pointers
    // are judged with their low two bits in place, so B2h and the FFh of an all-ones read end as
    // unaligned; that read gets as far as the pointer because its Status bit 4 is set too.
    const Case cases[] = {
        {"a loop back to the first", Board().Byte(0xB1, 0x40), TWalkEnd::Loop, 4, 0xB1, 0x40,
         "loops back"},
        {"a loop onto itself",
         SnapshotBuilder().Quarnel(0x48).Capability(0x48, 0x09, 0x48).Byte(0x4A, 4), TWalkEnd::Loop,
         1, 0x49, 0x48, "loops back"},
        {"a pointer into the header", Board().Byte(0x51, 0x3C), TWalkEnd::IntoHeader, 2, 0x51, 0x3C,
         "points into the header"},
        {"a first pointer into the header", SnapshotBuilder().Quarnel(0x10), TWalkEnd::IntoHeader,
         0, 0x34, 0x10, "points into the header"},
        {"an unaligned pointer", Board().Byte(0x71, 0xB2), TWalkEnd::Unaligned, 3, 0x71, 0xB2,
         "not dword-aligned"},
        {"a read of all ones", SnapshotBuilder().Dword(0x04, ~0u).Dword(0x34, ~0u),
         TWalkEnd::Unaligned, 0, 0x34, 0xFF, "not dword-aligned"},
        {"PCI Express at F0h",
         SnapshotBuilder().Quarnel(0xF0).Capability(0xF0, 0x10, 0).Word(0xF2, 2), TWalkEnd::PastEnd,
         1, 0x34, 0xF0, "run past FFh"},
        {"a vendor capability longer than the rest",
         SnapshotBuilder().Quarnel(0xC0).Capability(0xC0, 0x09, 0).Byte(0xC2, 0x48),
         TWalkEnd::PastEnd, 1, 0x34, 0xC0, "run past FFh"},
        {"more than 192 bytes of capabilities",
         SnapshotBuilder()
             .Quarnel(0x40)
             .Capability(0x40, 0x10, 0x44)
             .Word(0x42, 2)
             .Capability(0x44, 0x10, 0x48)
             .Word(0x46, 2)
             .Capability(0x48, 0x10, 0x4C)
             .Word(0x4A, 2)
             .Capability(0x4C, 0x10, 0x50)
             .Word(0x4E, 2)
             .Capability(0x50, 0x10, 0x00)
             .Word(0x52, 2),
         TWalkEnd::TooMany, 3, 0x49, 0x4C, "192 bytes"},
    };
    for (const Case& c : cases) {
        const TCapabilityWalk walk = WalkCapabilities(c.Layout.Snapshot);
        EXPECT_EQ(walk.End, c.End) << c.What;
        EXPECT_EQ(walk.Capabilities.size(), c.Kept) << c.What;
        EXPECT_EQ(walk.PointerAt, c.PointerAt) << c.What;
        EXPECT_EQ(walk.Pointer, c.Pointer) << c.What;
        EXPECT_TRUE(IsBroken(walk)) << c.What;
        const QString told = WalkProblem(walk);
        EXPECT_TRUE(told.contains(QLatin1String(c.Told))) << c.What << ": " << told.toStdString();
        EXPECT_TRUE(told.contains(QString::number(c.PointerAt, 16).toUpper() + QLatin1Char('h')))
            << told.toStdString();
    }
}

// Every dword from 40h to FCh a capability that points to the next: 48 of them fit exactly.
TEST(CapabilityWalk, FortyEightSmallCapabilitiesFitAndTheFortyNinthWouldLoop) {
    SnapshotBuilder b;
    b.Quarnel(0x40);
    for (unsigned offset = 0x40; offset < 0x100; offset += 4)
        b.Capability(offset, 0x0A, offset == 0xFC ? 0 : uint8_t(offset + 4));
    EXPECT_EQ(WalkCapabilities(b.Snapshot).End, TWalkEnd::Complete);
    EXPECT_EQ(WalkCapabilities(b.Snapshot).Capabilities.size(), 48u);
    // FDh is the next pointer of the last capability. Every aligned offset from 40h is taken, so a
    // 49th entry can only repeat one. It would also exceed the limit (49 * 4 = 196 bytes), and the
    // expected Loop shows that the repeat is what gets reported.
    b.Byte(0xFD, 0x40);
    const TCapabilityWalk looped = WalkCapabilities(b.Snapshot);
    EXPECT_EQ(looped.End, TWalkEnd::Loop);
    EXPECT_EQ(looped.Capabilities.size(), 48u);
}

TEST(LinkOf, ReadsSpeedAndWidthOfStatusAndCapabilities) {
    const double speeds[] = {2.5, 5, 8, 16, 32, 64};
    for (unsigned code = 1; code <= 6; ++code) {
        for (unsigned width : {1u, 2u, 4u, 8u, 12u, 16u, 32u}) {
            SnapshotBuilder b = Board();
            // Link Status packs the speed code in bits 0-3 and the width from bit 4: code 3 with
            // x8 is 3 | 80h = 83h. Link Capabilities stays at code 6 and x32 throughout, so a
            // mix-up of the two registers shows in every round but the one where they agree.
            b.Dword(0x7C, 0x06u | 32u << 4).Word(0x82, uint16_t(code | width << 4));
            const auto link = LinkOf(b.Snapshot);
            ASSERT_TRUE(link);
            EXPECT_EQ(link->CurrentSpeed, speeds[code - 1]);
            EXPECT_EQ(link->CurrentWidth, width);
            EXPECT_EQ(link->MaxSpeed, 64.0);
            EXPECT_EQ(link->MaxWidth, 32u);
        }
    }
    SnapshotBuilder unknown = Board();
    // Code 7 with x8. The link itself is still reported, as the dereference below needs; only its
    // speed is missing.
    unknown.Word(0x82, 0x0087);
    EXPECT_FALSE(LinkOf(unknown.Snapshot)->CurrentSpeed);
    EXPECT_EQ(LinkSpeedText(7), QStringLiteral("unknown speed (code 7)"));
    EXPECT_EQ(LinkSpeedText(1), QStringLiteral("2.5 GT/s"));
}

TEST(LinkOf, PortTypesWithoutALinkHaveNone) {
    for (uint16_t type : {0x9, 0xA}) {
        SnapshotBuilder b = Board();
        // The port type sits in bits 4-7 above the version, so type 9 makes 0092h. The board's
        // link registers keep their values, so the type alone must decide that there is no link.
        b.Word(0x72, uint16_t(0x0002 | type << 4));
        EXPECT_FALSE(LinkOf(b.Snapshot)) << type;
    }
    SnapshotBuilder rootPort = Board();
    rootPort.Word(0x72, 0x0042);
    EXPECT_TRUE(LinkOf(rootPort.Snapshot));
}

TEST(PowerStateOf, ReadsThePmcsrPowerState) {
    const char* names[] = {"D0", "D1", "D2", "D3hot"};
    for (uint16_t state = 0; state < 4; ++state) {
        SnapshotBuilder b = Board();
        b.Word(0x44, uint16_t(0x0100 | state)); // PME_En on besides
        const auto read = PowerStateOf(b.Snapshot);
        ASSERT_TRUE(read);
        EXPECT_EQ(int(*read), state);
        EXPECT_EQ(PowerStateName(*read), QLatin1String(names[state]));
    }
}

TEST(ChangedFieldNames, NamesRegisterAndFieldOfEachChangedBit) {
    const TConfigSnapshot board = Board().Snapshot;
    // Changed covers a whole dword, so a 16-bit register at offset + 2 appears 16 bits up: bit 19
    // at 04h is bit 3 of Status. A field of several bits is named once, and bits of no named field
    // are given as a value within their register, 04000000h as 0400h. Dword 60h lies between the
    // end of MSI (50h + 10h) and 70h, so it is device-specific.
    const struct {
        unsigned Offset;
        uint32_t Changed;
        QStringList Names;
    } cases[] = {
        {0x80, 1u << 27, {QStringLiteral("Link Status: Link Training")}},
        {0x04, 1u << 19, {QStringLiteral("Status: Interrupt Status")}},
        {0x04,
         0x00000406u | 1u << 29,
         {QStringLiteral("Command: Memory Space"), QStringLiteral("Command: Bus Master"),
          QStringLiteral("Command: Interrupt Disable"),
          QStringLiteral("Status: Received Master Abort")}},
        {0x80,
         0x00FF0000u,
         {QStringLiteral("Link Status: Current Link Speed"),
          QStringLiteral("Link Status: Negotiated Link Width")}},
        {0x80, 0x04000000u, {QStringLiteral("Link Status: other bits 0400h")}},
        {0x44,
         0x00008103u,
         {QStringLiteral("PMCSR: PowerState"), QStringLiteral("PMCSR: PME_En"),
          QStringLiteral("PMCSR: PME_Status")}},
        {0xB0,
         0xC0000000u,
         {QStringLiteral("Message Control: Function Mask"),
          QStringLiteral("Message Control: MSI-X Enable")}},
        {0x3C, 0x000000FFu, {QStringLiteral("Interrupt Line")}},
        {0x10, 0xFFFFFFF0u, {QStringLiteral("BAR0")}},
        {0x38, 0x00000001u, {QStringLiteral("Reserved")}},
        {0x60, 0x00000001u, {QStringLiteral("device-specific")}},
        {0xB8, 0x00000008u, {QStringLiteral("PBA Offset/PBA BIR: PBA Offset")}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ChangedFieldNames(board, c.Offset, c.Changed), c.Names)
            << std::hex << c.Offset << " " << c.Changed;
}

TEST(ChangeDescription, GivesOldAndNewValuesAsTheLayoutsReadThem) {
    const TConfigLayout layout = ConfigLayoutOf(Board().Snapshot);
    const QChar arrow(0x2192);
    const auto a = [arrow](const char* text) {
        return QString::fromUtf8(text).replace(QStringLiteral("->"), arrow);
    };
    // Only fields that differ are told. At 80h the upper half goes from 1083h to 1011h: code 3 to
    // 1 and width 8 to 1, while bit 12 stays and is left out. At 50h it goes from 0080h to 00A1h:
    // bit 0 turns on and bits 4-6 go from 0 to 2, which means 2^2 = 4 messages. Commas join the
    // fields of one register, a semicolon separates registers.
    const struct {
        unsigned Offset;
        uint32_t Old, Now;
        QString Text;
    } cases[] = {
        {0x80, 0x10830040, 0x10110040,
         a("PCI Express (70h) Link Status: Current Link Speed 8 GT/s -> 2.5 GT/s, "
           "Negotiated Link Width x8 -> x1")},
        {0x04, 0x00100006, 0x20100000,
         a("Command: Memory Space on -> off, Bus Master on -> off; "
           "Status: Received Master Abort off -> on")},
        {0x44, 0x00000000, 0x00000103,
         a("Power Management (40h) PMCSR: PowerState D0 -> D3hot, PME_En off -> on")},
        {0x50, 0x00800005, 0x00A10005,
         a("MSI (50h) Message Control: MSI Enable off -> on, "
           "Multiple Message Enable 1 message -> 4 messages")},
        {0x54, 0xFEE00000, 0xFEE01000, a("MSI (50h) Message Address: FEE00000h -> FEE01000h")},
        {0x5C, 0x00000041, 0x00000042, a("MSI (50h) Message Data: 0041h -> 0042h")},
        {0x3C, 0x0000010B, 0x0000010A, a("Interrupt Line: 0Bh -> 0Ah")},
        {0x60, 0x1, 0x2, QStringLiteral("device-specific")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ChangeDescription(layout, c.Offset, c.Old, c.Now, c.Old ^ c.Now), c.Text)
            << std::hex << c.Offset;
}

// Slot and Root registers are there only for the port types that have them.
TEST(ChangedFieldNames, SlotAndRootRegistersFollowThePortType) {
    // Word 72h holds the version in bits 0-3, the port type in bits 4-7 and Slot Implemented in
    // bit 8. So 0142h is a version 2 root port with a slot, 0042h the same without one, 00A2h an
    // event collector and 0002h an endpoint.
    const auto name = [](uint16_t expressCapabilities, unsigned offset, uint32_t changed) {
        SnapshotBuilder b = Board();
        b.Word(0x72, expressCapabilities);
        return ChangedFieldNames(b.Snapshot, offset, changed).join(QLatin1Char('|'));
    };
    // Slot Status at 8Ah: bit 3 of the upper half is Presence Detect Changed.
    EXPECT_EQ(name(0x0142, 0x88, 1u << 19), QStringLiteral("Slot Status: Presence Detect Changed"));
    // Slot registers need both the bit and a port type that can have a slot: this root port lacks
    // the bit, and the endpoint below has the bit but the wrong type. The dword still belongs to
    // the capability, so it is named by its distance from 70h.
    EXPECT_EQ(name(0x0042, 0x88, 1u << 19), QStringLiteral("PCI Express (70h) +18h"));
    EXPECT_EQ(name(0x0102, 0x88, 1u << 19), QStringLiteral("PCI Express (70h) +18h"));
    // Root Status at 90h, PME Status bit 16.
    EXPECT_EQ(name(0x0042, 0x90, 1u << 16), QStringLiteral("Root Status: PME Status"));
    EXPECT_EQ(name(0x00A2, 0x90, 1u << 16), QStringLiteral("Root Status: PME Status"));
    EXPECT_EQ(name(0x0002, 0x90, 1u << 16), QStringLiteral("PCI Express (70h) +20h"));
    // Version 1 ends at Root Status: Device Control 2 at 98h is past it.
    EXPECT_EQ(name(0x0002, 0x98, 1u << 4),
              QStringLiteral("Device Control 2: Completion Timeout Disable"));
    // Version 1 covers 24h bytes, 70h to 93h, so 98h is outside the capability and is not even
    // named by its distance.
    EXPECT_EQ(name(0x0001, 0x98, 1u << 4), QStringLiteral("device-specific"));
}

} // namespace
