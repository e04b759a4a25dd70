// SPDX-License-Identifier: MIT
// H2: a whole discovery on a simulated bus whose file adds 2.2 million @fault directives that
// never fire, against the same bus without them, alternated. Reading, parsing and setting up the
// bus are timed apart and left out of the ratio; the parse rate is reported in MB/s.
//
// Usage: bench_hostile_bus PAIRS BUS_FILE
#include "BusFile.h"
#include "Discover.h"
#include "SimulatedBus.h"

#include <QApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

// Within the 64 MiB a bus file may have: 2.2 million lines of 28 bytes.
constexpr std::size_t Directives = 2'200'000;
constexpr const char* NeverFiring = "@fault 18446744073709551615\n";

std::string ReadWhole(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Seconds `body` takes.
template <class Body> double Timed(Body body) {
    const auto start = std::chrono::steady_clock::now();
    body();
    return SecondsSince(start);
}

} // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_hostile_bus PAIRS BUS_FILE\n");
        return 2;
    }
    QApplication app(argc, argv);
    const int pairs = std::atoi(argv[1]);
    const std::string plainText = ReadWhole(argv[2]);
    std::string hostileText = plainText;
    hostileText.reserve(plainText.size() + Directives * std::strlen(NeverFiring));
    for (std::size_t i = 0; i < Directives; ++i)
        hostileText += NeverFiring;

    const veldro32::BusModel plain = veldro32::ParseBusFile(plainText, argv[2]);
    veldro32::BusModel hostile;
    std::vector<double> parseTimes, setUpTimes;
    for (int i = 0; i < 3; ++i)
        parseTimes.push_back(
            Timed([&] { hostile = veldro32::ParseBusFile(hostileText, "hostile.lspci"); }));
    const double megabytes = double(hostileText.size()) / 1e6;
    hostileText = {};

    // Both buses are set up before either discovery is timed, so that neither run follows the
    // other's set-up directly.
    std::vector<double> ratios, hostileTimes, plainTimes;
    DiscoveryRun last;
    for (int pair = 0; pair < pairs; ++pair) {
        veldro32::BusModel copy = hostile;
        std::unique_ptr<veldro32::PortBackend> hostileBus;
        setUpTimes.push_back(
            Timed([&] { hostileBus = veldro32::MakeSimulatedBusFrom(std::move(copy)); }));
        auto plainBus = veldro32::MakeSimulatedBusFrom(plain);
        double plainSeconds = 0;
        const auto timePlain = [&] {
            veldro32::testing::InstallBackend(std::move(plainBus));
            plainSeconds = Discover(app).seconds;
        };
        if (pair % 2)
            timePlain();
        veldro32::testing::InstallBackend(std::move(hostileBus));
        last = Discover(app);
        if (pair % 2 == 0)
            timePlain();
        hostileTimes.push_back(last.seconds);
        plainTimes.push_back(plainSeconds);
        ratios.push_back(last.seconds / plainSeconds);
    }
    veldro32::testing::InstallBackend(nullptr);

    const double parseSeconds = Median(parseTimes);
    std::printf("bus file with %zu never-firing @fault lines: %.1f MB, parsed in %.0f ms "
                "(%.0f MB/s), bus set up in %.0f ms; discovery ends with \"%s\"\n",
                Directives, megabytes, parseSeconds * 1e3, megabytes / parseSeconds,
                Median(setUpTimes) * 1e3, qPrintable(last.status));
    char figures[200];
    std::snprintf(figures, sizeof figures,
                  "%.2f ms / %.2f ms; parse %.0f MB/s (%.1f MB in %.0f ms), set-up %.0f ms",
                  Median(hostileTimes) * 1e3, Median(plainTimes) * 1e3, megabytes / parseSeconds,
                  megabytes, parseSeconds * 1e3, Median(setUpTimes) * 1e3);
    PrintResult("H2", "discovery, 2.2 M never-firing @fault / none (parse excluded)",
                Median(ratios), figures);
    return 0;
}
