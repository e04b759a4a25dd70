// SPDX-License-Identifier: MIT
// P1: a whole discovery through the real event loop against the same configuration reads made
// in a plain loop, both on this machine's bus, alternated so that noise hits both.
#include "BareReads.h"
#include "BenchSupport.h"
#include "Discover.h"
#include "monitor/DeviceState.h"
#include "pci/ConfigSpace.h"
#include "ui/MainUnit.h"

#include <QApplication>
#include <QStatusBar>
#include <QTimer>

#include <cstdlib>
#include <vector>

namespace {

// The configuration addresses that `body` selects, in order.
template <class Body> std::vector<uint32_t> AddressesWritten(Body body) {
    std::vector<veldro32::testing::PortAccess> log;
    veldro32::testing::SetAccessLog(&log);
    body();
    // Detached before `log` goes out of scope, or later port accesses would be logged through a
    // dangling pointer.
    veldro32::testing::SetAccessLog(nullptr);
    std::vector<uint32_t> written;
    for (const auto& access : log) {
        if (access.write)
            written.push_back(access.value);
    }
    return written;
}

} // namespace

int main(int argc, char* argv[]) {
    // Must precede the QApplication constructor, which picks the platform plugin; a non-empty
    // value from the caller stays in force.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Read after QApplication has taken Qt's own options out of argv. An odd number of pairs makes
    // each median a measured value, not the mean of two.
    const int pairs = argc > 1 ? std::atoi(argv[1]) : 21;
    UseKernelBackend();

    // Check once that the plain loop makes exactly the reads discovery makes.
    const auto discovered = AddressesWritten([&] { Discover(app); });
    const auto bare = AddressesWritten([] { BareReads(); });
    // Length, order and values must all match; otherwise the ratio would compare unlike work, so
    // the program ends before timing any pair.
    if (discovered != bare) {
        std::fprintf(stderr, "the plain loop reads %zu addresses, discovery %zu: not the same\n",
                     bare.size(), discovered.size());
        return 1;
    }

    std::vector<double> ratios, discoveryTimes, bareTimes, hiddenTimes;
    DiscoveryRun last;
    std::size_t reads = 0;
    for (int pair = 0; pair < pairs; ++pair) {
        double bareSeconds = 0;
        auto timeBare = [&] {
            const auto start = std::chrono::steady_clock::now();
            reads = BareReads();
            bareSeconds = SecondsSince(start);
        };
        // Pair 0 runs discovery, then the loop; pair 1 the loop, then discovery. The hidden run
        // comes last in both and stays out of the ratio.
        if (pair % 2)
            timeBare();
        last = Discover(app);
        if (pair % 2 == 0)
            timeBare();
        hiddenTimes.push_back(Discover(app, false).seconds);
        discoveryTimes.push_back(last.seconds);
        bareTimes.push_back(bareSeconds);
        ratios.push_back(last.seconds / bareSeconds);
    }

    // One step for each of 256 bus numbers and 32 for each bus the last discovery left in BusList:
    // with 2 buses, 256 + 64 = 320.
    const std::size_t steps = 256 + 32 * BusList.size();
    const double discoveryMs = Median(discoveryTimes) * 1e3;
    const double bareMs = Median(bareTimes) * 1e3;
    std::printf("discovery: %zu reads in %zu idle steps, %ld paints, ends with \"%s\"\n", reads,
                steps, last.paints, qPrintable(last.status));
    std::printf(
        "median of %d pairs: discovery %.2f ms, plain loop %.2f ms, %.1f us more per step\n", pairs,
        discoveryMs, bareMs, (discoveryMs - bareMs) * 1e3 / steps);
    const double hiddenMs = Median(hiddenTimes) * 1e3;
    // The two shares add up to the extra time per step printed above, as hiddenMs cancels out.
    // With 320 steps, 12 ms shown, 7.2 ms hidden and 4 ms bare, they are 10 us and 15 us, together
    // 25 us.
    std::printf("with the window hidden (nothing to paint) discovery takes %.2f ms: of the time "
                "more per step, %.1f us go to the event loop and %.1f us to painting\n",
                hiddenMs, (hiddenMs - bareMs) * 1e3 / steps,
                (discoveryMs - hiddenMs) * 1e3 / steps);
    char figures[200];
    std::snprintf(figures, sizeof figures,
                  "discovery %.2f ms, bare reads %.2f ms (%zu reads, %zu steps, %ld paints; "
                  "hidden window %.2f ms)",
                  discoveryMs, bareMs, reads, steps, last.paints, hiddenMs);
    PrintResult("P1o", "discovery in the event loop / the same reads in a loop", Median(ratios),
                figures);
    return 0;
}
