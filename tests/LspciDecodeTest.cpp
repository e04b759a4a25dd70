// SPDX-License-Identifier: MIT
// The decoder against pciutils: every example bus and a generated table of capability layouts
// are written as lspci dumps, and what `lspci -vvv -F` prints for each function (capability IDs
// and offsets, link speed and width, power state, MSI and MSI-X enable bits) must be what the
// capability walk, the link and power readers and the register tables give for its snapshot.
#include "BusFile.h"
#include "Commands.h"
#include "SnapshotBuilder.h"
#include "TempDir.h"
#include "pci/FieldChanges.h"
#include "pci/LinkState.h"

#include <gtest/gtest.h>

#include <QDir>

#include <cstring>
#include <map>
#include <optional>
#include <regex>
#include <sstream>

// Failures show texts as text.
void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace {

// What lspci says of one function.
struct LspciFunction {
    // Kept in the order lspci prints them, which is the order of the list and not of the offsets;
    // ExpectSame compares the order as well.
    std::vector<std::pair<unsigned, unsigned>> capabilities; // offset, ID
    bool listEndedEarly = false;                             // "<chain looped>", "<chain broken>"
    // An empty optional means that lspci printed no such line, and ExpectSame treats that absence
    // as a result to be matched.
    std::optional<std::string> linkSpeed, linkWidth, maxSpeed, maxWidth;
    std::optional<std::string> powerState; // "D0" … "D3"
    std::optional<bool> msiEnable, msiXEnable, msiXMasked;
};

// How lspci spells each capability it names, as the start of its "Capabilities: [xx]" text.
const std::pair<const char*, unsigned> LspciNames[] = {
    {"Null", 0x00},
    {"Power Management", 0x01},
    {"AGP version", 0x02},
    {"Vital Product Data", 0x03},
    {"Slot ID", 0x04},
    {"MSI:", 0x05},
    {"CompactPCI hot-swap", 0x06},
    {"PCI-X", 0x07},
    {"HyperTransport", 0x08},
    {"Vendor Specific", 0x09},
    {"Debug port", 0x0A},
    {"CompactPCI central resource control", 0x0B},
    {"Hot-plug capable", 0x0C},
    {"Subsystem", 0x0D},
    {"AGP3", 0x0E},
    {"Secure device", 0x0F},
    {"Express", 0x10},
    {"MSI-X", 0x11},
    {"SATA HBA", 0x12},
    {"PCI Advanced Features", 0x13},
    {"Enhanced Allocation", 0x14},
};

// Tries the numeric form first, then takes the first table entry that the text starts with. "MSI:"
// carries its colon so that it cannot be confused with "MSI-X". A text that fits neither gives
// nullopt, which ParseLspci reports as a failure.
std::optional<unsigned> LspciCapabilityId(const std::string& text) {
    static const std::regex UnknownId(R"(^Capability ID 0x([0-9a-f]{2}))");
    std::smatch m;
    if (std::regex_search(text, m, UnknownId))
        return std::stoul(m[1], nullptr, 16);
    for (const auto& [name, id] : LspciNames) {
        if (text.rfind(name, 0) == 0)
            return id;
    }
    return std::nullopt;
}

// `lspci -vvv` output by function ("00:03.0").
std::map<std::string, LspciFunction> ParseLspci(const std::string& out) {
    static const std::regex Header(R"(^([0-9a-f]{2}:[0-9a-f]{2}\.[0-7]) )");
    // The bracket must close right after the hex digits, so extended capabilities, printed like
    // "[100 v1]", do not match and stay out of the list.
    static const std::regex CapabilityLine(R"(^\tCapabilities: \[([0-9a-f]+)\] (.*)$)");
    // The colon directly after Cap or Sta keeps LnkCap2 and LnkSta2 out. The speed ends at a space
    // or comma, so a remark such as "(downgraded)" after it is skipped.
    static const std::regex LinkLine(
        R"(^\t\tLnk(Cap|Sta):\t.*Speed ([^, ]+)[^,]*, Width (x[0-9]+))");
    static const std::regex PowerLine(R"(^\t\tStatus: (D[0-3]) )");
    static const std::regex EnableBit(R"(Enable([+-]))");
    static const std::regex MaskedBit(R"(Masked([+-]))");
    std::map<std::string, LspciFunction> functions;
    // Points into the map below; std::map never moves its elements on insertion, so the pointer
    // stays valid while later functions are added.
    LspciFunction* function = nullptr;
    // Detail lines are only read under the capability they belong to, because a label such as
    // "Status:" is not unique to power management. ~0u stands for no capability and is set again
    // at each function header.
    unsigned current = ~0u; // the capability whose lines follow
    std::istringstream lines(out);
    std::smatch m;
    for (std::string line; std::getline(lines, line);) {
        if (std::regex_search(line, m, Header)) {
            function = &functions[m[1]];
            current = ~0u;
        } else if (!function) {
            continue;
        } else if (std::regex_match(line, m, CapabilityLine)) {
            // Copied out because m is reused for searches in this text, and a match refers to the
            // string it was made on, which has to outlive it.
            const std::string text = m[2];
            if (text.rfind("<chain", 0) == 0) {
                function->listEndedEarly = true;
                continue;
            }
            const auto id = LspciCapabilityId(text);
            EXPECT_TRUE(id) << "lspci names a capability the test does not know: " << text;
            current = id.value_or(~0u);
            // The offset has to be taken from m before the searches below overwrite it. An unknown
            // capability is still stored, with ID ~0u, so the lists differ as well.
            function->capabilities.emplace_back(std::stoul(m[1], nullptr, 16), current);
            if (current == 0x05 && std::regex_search(text, m, EnableBit))
                function->msiEnable = m[1] == "+";
            if (current == 0x11 && std::regex_search(text, m, EnableBit))
                function->msiXEnable = m[1] == "+";
            if (current == 0x11 && std::regex_search(text, m, MaskedBit))
                function->msiXMasked = m[1] == "+";
        } else if (current == 0x10 && std::regex_search(line, m, LinkLine)) {
            (m[1] == "Cap" ? function->maxSpeed : function->linkSpeed) = m[2];
            (m[1] == "Cap" ? function->maxWidth : function->linkWidth) = m[3];
        } else if (current == 0x01 && std::regex_search(line, m, PowerLine)) {
            function->powerState = m[1];
        }
    }
    return functions;
}

// "00:03.0"
std::string FunctionName(unsigned bus, unsigned device, unsigned function) {
    char name[16];
    std::snprintf(name, sizeof name, "%02x:%02x.%u", bus, device, function);
    return name;
}

std::string Dump(const TConfigSnapshot& snapshot) {
    std::string text;
    char cell[8];
    for (unsigned row = 0; row < 16; ++row) {
        std::snprintf(cell, sizeof cell, "%02x:", row * 16);
        text += cell;
        for (unsigned i = 0; i < 16; ++i) {
            const unsigned offset = row * 16 + i;
            // Dwords are written lowest byte first, as configuration space is laid out: 0x12345678
            // at offset 0 becomes "78 56 34 12".
            std::snprintf(cell, sizeof cell, " %02x",
                          (snapshot[offset / 4] >> 8 * (offset % 4)) & 0xFF);
            text += cell;
        }
        text += '\n';
    }
    return text;
}

// Quotes a path for the shell. Within single quotes only the quote itself is special, so it closes
// the string, adds an escaped quote and reopens: it's becomes 'it'\''s'.
std::string Quoted(const std::string& path) {
    std::string quoted = "'";
    for (char c : path)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Without lspci the map is empty. A failing exit status is recorded but does not stop the parse,
// so callers check that their functions are present or use at(), which throws.
std::map<std::string, LspciFunction> LspciOf(const std::string& file) {
    const auto lspci = FindLspci();
    if (!lspci)
        return {};
    const CommandRun run = RunCommand(Quoted(*lspci) + " -vvv -F " + Quoted(file));
    EXPECT_EQ(run.status, 0) << file;
    return ParseLspci(run.out);
}

// The text of a field the register tables place in the first capability with `id`, as the
// snapshot holds it; none when the layout has no such field.
std::optional<QString> FieldOf(const TConfigSnapshot& snapshot, uint8_t id, const char* reg,
                               const char* field) {
    const TConfigLayout layout = ConfigLayoutOf(snapshot);
    for (const TPlacedRegister& placed : layout.Registers) {
        if (placed.InHeader() || placed.Capability.Id != id ||
            std::strcmp(placed.Register->Name, reg) != 0)
            continue;
        for (const TField& f : placed.Register->Fields) {
            // Fields without a name are passed over, as strcmp must not be given a null pointer.
            if (f.Name && std::strcmp(f.Name, field) == 0) {
                // Moves the register's first byte down to bit 0. A register at 0x92 lies in dword
                // 0x24, two bytes in, and is shifted right by 16.
                const uint32_t dword = snapshot[placed.Offset / 4] >> 8 * (placed.Offset % 4);
                return FieldText(f, FieldValue(f, dword));
            }
        }
    }
    return std::nullopt;
}

// QString::number drops trailing zeros, so 8.0 gives "8GT/s" and 2.5 gives "2.5GT/s", the way
// lspci spells them.
std::string Speed(std::optional<double> speed) {
    return speed ? QString::number(*speed).toStdString() + "GT/s" : "unknown";
}

// Compares what lspci says of `name` with what the decoder makes of its snapshot.
void ExpectSame(const std::string& name, const TConfigSnapshot& snapshot, const LspciFunction& l) {
    SCOPED_TRACE(name);
    const TCapabilityWalk walk = WalkCapabilities(snapshot);
    std::vector<std::pair<unsigned, unsigned>> ours;
    for (const TCapability& c : walk.Capabilities)
        ours.emplace_back(c.Offset, c.Id);
    EXPECT_EQ(ours, l.capabilities);
    EXPECT_EQ(IsBroken(walk), l.listEndedEarly) << WalkProblem(walk).toStdString();
    for (const TCapability& c : walk.Capabilities) {
        const QString named = CapabilityName(c.Id);
        EXPECT_FALSE(named.isEmpty());
        if (c.Id > 0x15) { // by number, as lspci names it
            EXPECT_EQ(named,
                      QStringLiteral("Capability ") +
                          QString::number(c.Id, 16).toUpper().rightJustified(2, QLatin1Char('0')) +
                          QLatin1Char('h'));
        }
    }

    const auto link = LinkOf(snapshot);
    EXPECT_EQ(bool(link), bool(l.linkSpeed));
    // A link that only one side reports has already failed above; this guard keeps the empty
    // optional from being dereferenced. linkWidth needs no check of its own, since the parser sets
    // it from the same line as linkSpeed.
    if (link && l.linkSpeed) {
        EXPECT_EQ(Speed(link->CurrentSpeed), *l.linkSpeed);
        EXPECT_EQ("x" + std::to_string(link->CurrentWidth), *l.linkWidth);
        EXPECT_EQ(Speed(link->MaxSpeed), l.maxSpeed.value_or("none"));
        EXPECT_EQ("x" + std::to_string(link->MaxWidth), l.maxWidth.value_or("none"));
        // The register tables read the same fields.
        EXPECT_EQ(FieldOf(snapshot, 0x10, "Link Status", "Negotiated Link Width"),
                  QString::fromStdString(*l.linkWidth));
        EXPECT_EQ(
            FieldOf(snapshot, 0x10, "Link Status", "Current Link Speed")
                .value_or(QString())
                .remove(QLatin1Char(' ')),
            QString::fromStdString(*l.linkSpeed == "unknown" ? "unknownspeed(code" : *l.linkSpeed))
            << "(an unknown code compares by its start only)";
    }

    const auto power = PowerStateOf(snapshot);
    EXPECT_EQ(bool(power), bool(l.powerState));
    if (power && l.powerState) {
        const QString ours = PowerStateName(*power);
        // lspci writes plain D3 where the decoder says D3hot, so only this comparison maps the
        // name; the register table must give the decoder's own spelling.
        EXPECT_EQ(ours == QStringLiteral("D3hot") ? std::string("D3") : ours.toStdString(),
                  *l.powerState);
        EXPECT_EQ(FieldOf(snapshot, 0x01, "PMCSR", "PowerState"), ours);
    }

    // Turns lspci's + or - into the register table's wording and passes absence through, so a
    // capability missing on one side only is a mismatch.
    const auto flag = [](std::optional<bool> on) {
        return on ? std::optional(*on ? QStringLiteral("on") : QStringLiteral("off"))
                  : std::nullopt;
    };
    EXPECT_EQ(FieldOf(snapshot, 0x05, "Message Control", "MSI Enable"), flag(l.msiEnable));
    EXPECT_EQ(FieldOf(snapshot, 0x11, "Message Control", "MSI-X Enable"), flag(l.msiXEnable));
    EXPECT_EQ(FieldOf(snapshot, 0x11, "Message Control", "Function Mask"), flag(l.msiXMasked));
}

class LspciDecode : public ::testing::Test {
  protected:
    // GTEST_SKIP in SetUp keeps the test body from running, so the tests do not compare against
    // the empty map LspciOf returns without lspci.
    void SetUp() override {
        if (!FindLspci())
            GTEST_SKIP() << "lspci (pciutils) is not installed";
    }
};

TEST_F(LspciDecode, EveryExampleBus) {
    const QDir buses(QStringLiteral(MORVANE_SOURCE_DIR "/buses"));
    const QStringList files = buses.entryList({QStringLiteral("*.lspci")}, QDir::Files);
    // An empty or misplaced directory would otherwise let the loop pass without comparing
    // anything; the count at the end does the same for dumps that are all too short.
    ASSERT_FALSE(files.isEmpty());
    int compared = 0;
    for (const QString& file : files) {
        const std::string path = buses.filePath(file).toStdString();
        SCOPED_TRACE(path);
        const veldro32::BusModel model =
            veldro32::ParseBusFile(veldro32::ReadBusFileText(path), path);
        const auto lspci = LspciOf(path);
        for (const veldro32::DumpedFunction& function : model.functions) {
            if (function.bytes.size() < 256)
                continue; // lspci decodes no capability list of a 64-byte dump
            TConfigSnapshot snapshot;
            for (unsigned i = 0; i < snapshot.size(); ++i)
                snapshot[i] = function.Dword(i);
            const std::string name =
                FunctionName(function.where.bus, function.where.device, function.where.function);
            ASSERT_TRUE(lspci.count(name)) << name;
            ExpectSame(file.toStdString() + " " + name, snapshot, lspci.at(name));
            ++compared;
        }
    }
    EXPECT_GT(compared, 0);
}

// The k-th layout of the table: every PCI Express port type, the list's order permuted,
// capabilities at unusual offsets (from the top down for odd k), link speeds 2.5 to 64 GT/s and
// widths x1 to x32, each power state, MSI and MSI-X on and off.
SnapshotBuilder GeneratedLayout(unsigned k) {
    static const uint8_t PortTypes[] = {0x0, 0x1, 0x4, 0x5, 0x6, 0x7, 0x8, 0x9, 0xA};
    static const unsigned Widths[] = {1, 2, 4, 8, 12, 16, 32};
    enum { Pm, Msi, Express, MsiX, Vendor };
    std::vector<int> order = {Pm, Msi, Express, MsiX};
    // Reads k % 24 as digits in the bases 4, 3 and 2; each picks which remaining element moves to
    // the front of the rest. For k = 9 the digits are 1, 1, 1 and the order becomes Msi, Express,
    // MsiX, Pm.
    for (unsigned i = 0, p = k % 24; i < 3; ++i) { // the (k mod 24)-th permutation
        const unsigned fact = i == 0 ? 6 : i == 1 ? 2 : 1;
        std::rotate(order.begin() + i, order.begin() + i + p / fact,
                    order.begin() + i + p / fact + 1);
        p %= fact;
    }
    // Has to come before the removals: k % 5 reaches 4, which is the end of a four-element list
    // but past the end of a shorter one.
    order.insert(order.begin() + k % 5, Vendor);
    // Some layouts lack MSI-X or power management, and k = 142 lacks both, so that absence is
    // compared too.
    if (k % 11 == 10)
        order.erase(std::find(order.begin(), order.end(), MsiX));
    if (k % 13 == 12)
        order.erase(std::find(order.begin(), order.end(), Pm));

    const bool msi64 = (k / 2) % 2, masks = (k / 4) % 2;
    const bool version1 = k % 7 == 3;
    // Sizes are multiples of 4, which keeps every offset dword-aligned as capability pointers
    // require. They must agree with the version, 64-bit and masking flags written below, or
    // neighbours would overlap.
    const auto size = [&](int cap) -> unsigned {
        switch (cap) {
        case Pm:
            return 8;
        case Msi:
            return (msi64 ? 0x10 : 0x0C) + (masks ? 8 : 0);
        case Express:
            return version1 ? 0x24 : 0x3C;
        case MsiX:
            return 12;
        default:
            return 8;
        }
    };
    std::vector<unsigned> offsets;
    unsigned at = 0x40 + 4 * (k % 4);
    for (int cap : order) {
        offsets.push_back(at);
        at += size(cap) + 4 * (k % 2);
    }
    if (k % 2) { // the same places, listed from the top down
        std::vector<int> reversed(order.rbegin(), order.rend());
        std::vector<unsigned> placed;
        // Placing starts at the end of the 256 bytes and subtracts each size. For k = 1, Express
        // lands at 0xC4, MSI-X at 0xB8, MSI at 0xAC, Vendor at 0xA4 and Pm at 0x9C. The largest
        // set with its gaps takes 0x84 bytes, so it stays above the header.
        unsigned top = 0x100;
        for (int cap : reversed) {
            top -= size(cap) + 4 * (k % 3 == 0);
            placed.push_back(top);
        }
        order = reversed;
        offsets = placed;
    }

    SnapshotBuilder b;
    b.Quarnel(uint8_t(offsets[0]));
    for (size_t i = 0; i < order.size(); ++i) {
        const unsigned o = offsets[i];
        // A next pointer of 0 ends the list.
        const uint8_t next = i + 1 < order.size() ? uint8_t(offsets[i + 1]) : 0;
        switch (order[i]) {
        case Pm:
            // The low two bits of the word at o + 4 are the power state; bit 8, PME enable, is set
            // for every third k so that the state must be masked out properly.
            b.Capability(o, 0x01, next)
                .Word(o + 2, 0x0003)
                .Word(o + 4, uint16_t(k % 4 | (k % 3 == 0) << 8));
            break;
        case Msi:
            // Bit 0 is the enable bit under test. Bits 7 and 8 announce the 64-bit address and the
            // mask registers, which size() made room for.
            b.Capability(o, 0x05, next)
                .Word(o + 2, uint16_t((k % 2) | (k % 3) << 4 | 0x0A | msi64 << 7 | masks << 8))
                .Dword(o + 4, 0xFEE00000u + 0x1000 * k);
            break;
        case Express: {
            const uint8_t type = PortTypes[k % 9];
            // Link Capabilities at 0x0C and Link Status at 0x12 get their speed and width from
            // different functions of k, so mixing up the two registers shows. For k = 10 the
            // maximum is code 2 at x2, and the current link is code 5 at x8.
            b.Capability(o, 0x10, next)
                .Word(o + 2, uint16_t((version1 ? 1 : 2) | type << 4 | (k % 2) << 8))
                .Dword(o + 0x0C, (1 + (k / 6) % 6) | Widths[(k / 7) % 7] << 4)
                .Word(o + 0x12, uint16_t((1 + k % 6) | Widths[k % 7] << 4 | (k % 2) << 13));
            break;
        }
        case MsiX:
            // Function Mask is bit 14 and MSI-X Enable bit 15; they follow k / 3 and k / 2, so
            // they also occur in differing states.
            b.Capability(o, 0x11, next)
                .Word(o + 2, uint16_t((k % 64) | ((k / 3) % 2) << 14 | ((k / 2) % 2) << 15))
                .Dword(o + 4, 0x2000)
                .Dword(o + 8, 0x3000);
            break;
        case Vendor:
            b.Capability(o, 0x09, next).Byte(o + 2, 8);
            break;
        }
    }
    return b;
}

TEST_F(LspciDecode, AGeneratedTableOfLayouts) {
    constexpr unsigned Cases = 216; // 9 port types times the 24 orders
    TempDir scratch;
    std::string dump;
    std::vector<TConfigSnapshot> snapshots;
    for (unsigned k = 0; k < Cases; ++k) {
        snapshots.push_back(GeneratedLayout(k).Snapshot);
        // A bus holds 32 devices, so k = 70 becomes 02:06.0. The text after the name supplies the
        // space that the header pattern needs, and the blank line separates the functions.
        dump += FunctionName(k / 32, k % 32, 0) + " Unclassified device\n" +
                Dump(snapshots.back()) + "\n";
    }
    // All layouts go into one file, so lspci runs once for the whole table.
    const auto lspci = LspciOf(scratch.Write("layouts.lspci", dump));
    ASSERT_EQ(lspci.size(), Cases);
    for (unsigned k = 0; k < Cases; ++k) {
        const std::string name = FunctionName(k / 32, k % 32, 0);
        ExpectSame("layout " + std::to_string(k), snapshots[k], lspci.at(name));
    }
}

// Broken lists: lspci lists what comes before a loop and then says it looped, as the walk does.
TEST_F(LspciDecode, ALoopEndsBothListsAtTheSamePlace) {
    TempDir scratch;
    // The list runs 0x60, 0x80 and then 0x80 again; the second one below runs 0xC0, 0x50 and back
    // to 0xC0. Both sides must list each capability once and then report the early end.
    SnapshotBuilder self;
    self.Quarnel(0x60).Capability(0x60, 0x01, 0x80).Capability(0x80, 0x09, 0x80).Byte(0x82, 4);
    SnapshotBuilder back;
    back.Quarnel(0xC0).Capability(0xC0, 0x11, 0x50).Capability(0x50, 0x05, 0xC0);
    const std::string dump =
        "00:01.0 a\n" + Dump(self.Snapshot) + "\n00:02.0 b\n" + Dump(back.Snapshot) + "\n";
    const auto lspci = LspciOf(scratch.Write("loops.lspci", dump));
    ExpectSame("a self loop", self.Snapshot, lspci.at("00:01.0"));
    ExpectSame("a loop back", back.Snapshot, lspci.at("00:02.0"));
    // ExpectSame only checks that the walk counts as broken; this pins the reason to a loop.
    EXPECT_EQ(WalkCapabilities(back.Snapshot).End, TWalkEnd::Loop);
}

} // namespace
