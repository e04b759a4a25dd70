// SPDX-License-Identifier: MIT
// The watcher's link and power-state series, read tick by tick on the example buses and held
// against lspci's decode of the very read they come from.
#include "Commands.h"
#include "LinkMetrics.h"
#include "MetricsText.h"
#include "SourceTree.h"
#include "TempDir.h"
#include "VeldroTesting.h"
#include "WatchDriver.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <regex>
#include <string>

namespace {

using TSeries = std::map<std::string, std::string>; // series -> value

// The samples of the link and power-state families in a metrics text.
TSeries LinkAndPowerSeries(const std::string& text) {
    static const std::regex Sample(
        R"(^(morvane_(?:current|max)_link_(?:transfers_per_second|width)|morvane_link_degraded|morvane_power_state)(\{[^}]*\}) (\S+)$)");
    TSeries series;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (std::smatch m; std::regex_match(line, m, Sample))
            series[m[1].str() + m[2].str()] = m[3];
    return series;
}

// The read as an lspci dump of function 00:03.0.
std::string DumpOf(const TConfigSnapshot& read) {
    std::string dump = "00:03.0 x\n";
    char text[8];
    for (unsigned offset = 0; offset < 256; ++offset) {
        if (offset % 16 == 0) {
            std::snprintf(text, sizeof text, "%02x:", offset);
            dump += text;
        }
        std::snprintf(text, sizeof text, " %02x", (read[offset / 4] >> (8 * (offset % 4))) & 0xFF);
        dump += text;
        if (offset % 16 == 15)
            dump += '\n';
    }
    return dump;
}

// lspci's "8GT/s" as transfers per second.
std::string TransfersOf(const std::string& gigatransfers) {
    return std::to_string(std::llround(std::stod(gigatransfers) * 1e9));
}

// The series the read should give, from what lspci prints for it.
TSeries ExpectedFromLspci(const std::string& lspciText, const std::string& address) {
    static const std::regex LinkCapabilities(
        R"(LnkCap:\s+Port #\d+, Speed ([0-9.]+)GT/s, Width x(\d+))");
    // lspci marks a speed or a width below Link Capabilities "(downgraded)".
    static const std::regex LinkStatus(
        R"(LnkSta:\s+Speed ([0-9.]+)GT/s( \(downgraded\))?, Width x(\d+)( \(downgraded\))?)");
    static const std::regex PowerStatus(
        R"(Power Management version \d+\n[^\n]*\n\s+Status: D(\d))");
    const std::string labels = "{address=\"" + address + "\"";
    TSeries series;
    std::smatch m;
    if (std::regex_search(lspciText, m, LinkStatus)) {
        series["morvane_current_link_transfers_per_second" + labels + "}"] = TransfersOf(m[1]);
        series["morvane_current_link_width" + labels + "}"] = m[3];
        if (m[2].matched || m[4].matched)
            series["morvane_link_degraded" + labels + "}"] = "1";
    }
    if (std::regex_search(lspciText, m, LinkCapabilities)) {
        series["morvane_max_link_transfers_per_second" + labels + "}"] = TransfersOf(m[1]);
        series["morvane_max_link_width" + labels + "}"] = m[2];
    }
    if (std::regex_search(lspciText, m, PowerStatus)) {
        const std::string now = m[1] == "3" ? "D3hot" : "D" + m[1].str();
        series["morvane_power_state" + labels + ",state=\"" + now + "\"}"] = "1";
    }
    return series;
}

TEST(WatchLinkMetrics, EachReadGivesWhatLspciDecodesOfIt) {
    const auto lspci = FindLspci();
    if (!lspci)
        GTEST_SKIP() << "lspci is not installed";
    struct Case {
        const char* bus;
        std::vector<std::string> seen; // samples some tick must show, by hand from the bus file
    };
    const Case cases[] = {
        {"quarnel-pcie",
         {R"(morvane_current_link_transfers_per_second{address="0000:00:03.0"} 8000000000)",
          R"(morvane_current_link_width{address="0000:00:03.0"} 8)",
          R"(morvane_power_state{address="0000:00:03.0",state="D0"} 1)"}},
        {"quarnel-pcie-retrain",
         {R"(morvane_current_link_transfers_per_second{address="0000:00:03.0"} 2500000000)",
          R"(morvane_current_link_width{address="0000:00:03.0"} 1)",
          R"(morvane_max_link_transfers_per_second{address="0000:00:03.0"} 8000000000)",
          R"(morvane_max_link_width{address="0000:00:03.0"} 8)",
          R"(morvane_link_degraded{address="0000:00:03.0"} 1)"}},
        {"quarnel-pcie-d3hot", {R"(morvane_power_state{address="0000:00:03.0",state="D3hot"} 1)"}},
        {"quarnel-pcie-error", {R"(morvane_current_link_width{address="0000:00:03.0"} 8)"}},
        {"quarnel-pcie-gone", {}},
        // A conventional PCI board: Power Management only.
        {"quarnel-alone", {R"(morvane_power_state{address="0000:00:03.0",state="D0"} 1)"}},
        {"quarnel-far", {R"(morvane_power_state{address="0000:ff:1f.0",state="D0"} 1)"}},
    };
    TempDir dir;
    for (const Case& c : cases) {
        auto run = NewWatcherOnBusFile(
            QString::fromStdString(SourceFile(std::string("buses/") + c.bus + ".lspci")));
        RunDiscovery(run->watcher);
        ASSERT_TRUE(run->watcher.State().BoardFound()) << c.bus;
        const std::string address = PciAddressText(run->watcher.State().Boards[0].Address);
        std::set<std::string> shown;
        for (int tick = 0; tick <= 8; ++tick) {
            if (tick > 0)
                run->watcher.Tick();
            const TWatchState& state = run->watcher.State();
            const TSeries series = LinkAndPowerSeries(MetricsText(state, 0, 0));
            const auto decoded = RunCommand(
                *lspci + " -vvv -F " + dir.Write("read.lspci", DumpOf(state.Boards[0].LastRead)));
            ASSERT_EQ(decoded.status, 0) << c.bus;
            EXPECT_EQ(series, ExpectedFromLspci(decoded.out, address))
                << c.bus << ", tick " << tick << "; lspci says\n"
                << decoded.out;
            for (const auto& [name, value] : series)
                shown.insert(name + ' ' + value);
        }
        for (const std::string& sample : c.seen)
            EXPECT_TRUE(shown.count(sample)) << c.bus << ": never " << sample;
    }
}

// A board that stops answering has none of these series: not 0, not its last values.
TEST(WatchLinkMetrics, ABoardThatReadsAllOnesHasNone) {
    auto run =
        NewWatcherOnBusFile(QString::fromStdString(SourceFile("buses/quarnel-pcie-gone.lspci")));
    RunDiscovery(run->watcher);
    EXPECT_EQ(LinkAndPowerSeries(MetricsText(run->watcher.State(), 0, 0)).size(), 5u);
    for (int tick = 0; tick < 3; ++tick)
        run->watcher.Tick();
    EXPECT_EQ(run->watcher.State().Boards.at(0).LastRead[0], 0xFFFFFFFFu);
    EXPECT_EQ(LinkAndPowerSeries(MetricsText(run->watcher.State(), 0, 0)), TSeries{});
}

// The board's read at hand-over on an example bus.
TConfigSnapshot ReadOn(const char* bus) {
    auto run = NewWatcherOnBusFile(
        QString::fromStdString(SourceFile(std::string("buses/") + bus + ".lspci")));
    RunDiscovery(run->watcher);
    return run->watcher.State().Boards.at(0).LastRead;
}

// Several boards: each family once, a sample for each board whose read has the capability.
TEST(WatchLinkMetrics, EachFamilyOnceWithTheBoardsThatHaveIt) {
    const TConfigSnapshot express = ReadOn("quarnel-pcie-retrain");
    const TConfigSnapshot conventional = ReadOn("quarnel-alone");
    TConfigSnapshot gone;
    gone.fill(0xFFFFFFFFu);
    const auto families = LinkAndPowerFamilies(
        {{"0000:00:03.0", &express}, {"0000:01:00.0", &conventional}, {"0000:02:00.0", &gone}});
    std::vector<std::string> text;
    for (const TBoardFamily& family : families)
        for (const TBoardSample& sample : family.Samples)
            text.push_back(std::string(family.Name) + '{' + sample.Labels + "} " + sample.Value);
    const std::vector<std::string> expected = {
        R"(morvane_current_link_transfers_per_second{address="0000:00:03.0"} 8000000000)",
        R"(morvane_current_link_width{address="0000:00:03.0"} 8)",
        R"(morvane_max_link_transfers_per_second{address="0000:00:03.0"} 8000000000)",
        R"(morvane_max_link_width{address="0000:00:03.0"} 8)",
        R"(morvane_power_state{address="0000:00:03.0",state="D0"} 1)",
        R"(morvane_power_state{address="0000:01:00.0",state="D0"} 1)",
    };
    EXPECT_EQ(text, expected);
    EXPECT_TRUE(LinkAndPowerFamilies({{"0000:02:00.0", &gone}}).empty());
}

// morvane_link_degraded where lspci marks the Link Status "(downgraded)", on the Quarnel's read
// with its Link Status set to each case (8 GT/s x8 is what its Link Capabilities allow).
TEST(WatchLinkMetrics, DegradedWhereLspciSaysDowngraded) {
    const auto lspci = FindLspci();
    if (!lspci)
        GTEST_SKIP() << "lspci is not installed";
    constexpr unsigned LinkControlDword = 0x80 / 4; // Link Status in its upper half
    const struct {
        const char* name;
        uint16_t linkStatus; // width in bits 9:4, speed code in bits 3:0
        bool degraded;
    } cases[] = {
        {"as allowed, 8 GT/s x8", 0x0083, false}, {"slower, 2.5 GT/s x8", 0x0081, true},
        {"narrower, 8 GT/s x4", 0x0043, true},    {"both, 2.5 GT/s x1", 0x0011, true},
        {"down, width 0", 0x0003, true},
    };
    TempDir dir;
    for (const auto& c : cases) {
        TConfigSnapshot read = ReadOn("quarnel-pcie");
        read[LinkControlDword] = (read[LinkControlDword] & 0xFFFFu) | uint32_t{c.linkStatus} << 16;
        TSeries series;
        for (const TBoardFamily& family : LinkAndPowerFamilies({{"0000:00:03.0", &read}}))
            for (const TBoardSample& sample : family.Samples)
                series[std::string(family.Name) + '{' + sample.Labels + '}'] = sample.Value;
        const auto decoded =
            RunCommand(*lspci + " -vvv -F " + dir.Write("read.lspci", DumpOf(read)));
        ASSERT_EQ(decoded.status, 0) << c.name;
        EXPECT_EQ(series, ExpectedFromLspci(decoded.out, "0000:00:03.0")) << c.name << "\n"
                                                                          << decoded.out;
        EXPECT_EQ(series.count(R"(morvane_link_degraded{address="0000:00:03.0"})"),
                  c.degraded ? 1u : 0u)
            << c.name;
    }
}

// Writing the metrics decodes the read the tick made: it touches no port.
TEST(WatchLinkMetrics, WritingThemReadsNothing) {
    auto run =
        NewWatcherOnBusFile(QString::fromStdString(SourceFile("buses/quarnel-pcie-retrain.lspci")));
    RunDiscovery(run->watcher);
    run->watcher.Tick();
    std::vector<veldro32::testing::PortAccess> log;
    veldro32::testing::SetAccessLog(&log);
    const std::string text = MetricsText(run->watcher.State(), 0, 0);
    veldro32::testing::SetAccessLog(nullptr);
    EXPECT_NE(text.find("morvane_current_link_width{"), std::string::npos);
    EXPECT_TRUE(log.empty()) << log.size() << " port accesses";
}

} // namespace
