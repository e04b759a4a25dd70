// SPDX-License-Identifier: MIT
// P3: one health tick (snapshot, compare, paint) of a window monitoring 00:00.0 against the 64
// configuration reads it makes, in a plain loop. A steady tick keeps its verdict; a changing
// tick flips between "Mismatch!" and "Back To OK", so its label is repainted every time.
// P3r: the report behind the verdict when every dword of a board with a full capability list
// differs, the most a report ever decodes, against the same 64 reads.
#include "BenchSupport.h"
#include "HandOver.h"
#include "PaintCounter.h"
#include "RatioReporter.h"
#include "monitor/DeviceStateTesting.h"
#include "monitor/HealthReport.h"

#include <QApplication>

#include <memory>

namespace {

std::unique_ptr<TMainForm> Form;
std::unique_ptr<PaintCounter> Paints;

void Tick() {
    Form->HealthScanTimerTimer();
    QCoreApplication::processEvents();
}

void BM_SteadyTick(benchmark::State& state) {
    const long before = Paints->paints;
    for (auto _ : state)
        Tick();
    state.counters["paints/tick"] = double(Paints->paints - before) / double(state.iterations());
}
BENCHMARK(BM_SteadyTick);

void BM_ChangingTick(benchmark::State& state) {
    const long before = Paints->paints;
    for (auto _ : state) {
        Baseline[1] ^= 1; // every other tick sees a difference
        Tick();
    }
    state.counters["paints/tick"] = double(Paints->paints - before) / double(state.iterations());
}
BENCHMARK(BM_ChangingTick);

// A board's snapshot with Power Management, 64-bit MSI with masks, a PCI Express root port with
// a slot (every register of the capability) and MSI-X, and a read in which every bit of every
// dword but one of dword 0 differs from it.
struct TWorstCase {
    TConfigSnapshot baseline{}, read{}, mask{};
    THealthRecord record;

    void Set(unsigned offset, uint32_t value) { baseline[offset / 4] |= value << 8 * (offset % 4); }
    TWorstCase() {
        Set(0x00, 0x7A3158C2u);
        Set(0x04, 0x00100407u);
        Set(0x10, 0xFEBF0000u);
        Set(0x34, 0x40);
        Set(0x40, 0x00035001u); // Power Management, next 50h
        Set(0x50, 0x01807005u); // MSI, 64-bit with masks, next 70h
        Set(0x70, 0x0142B010u); // PCI Express v2 root port with a slot, next B0h
        Set(0x7C, 0x00000083u);
        Set(0x80, 0x10830000u);
        Set(0xB0, 0x80070011u); // MSI-X, the last
        for (unsigned i = 0; i < read.size(); ++i)
            read[i] = ~baseline[i];
        read[0] = baseline[0] ^ 1u; // still answering: every field is decoded
        mask.fill(~0u);
        record.LastRead = read;
        record.LastReadAt = record.BaselineTakenAt = record.FirstMismatchAt =
            record.LatestMismatchAt = THealthClock::now();
        record.MismatchTicks = 1;
    }
};

void BM_WorstCaseReport(benchmark::State& state) {
    static const TWorstCase worst;
    const QLocale locale;
    for (auto _ : state) {
        const QString report = HealthReportText(
            {worst.record, worst.baseline, worst.mask, 0x0018, THealthClock::now(), locale});
        benchmark::DoNotOptimize(report.size());
    }
}
BENCHMARK(BM_WorstCaseReport);

void BM_BareSnapshotReads(benchmark::State& state) {
    for (auto _ : state) {
        for (unsigned i = 0; i < 64; ++i)
            benchmark::DoNotOptimize(ReadConfigDword(0, static_cast<uint8_t>(4 * i)));
    }
}
BENCHMARK(BM_BareSnapshotReads);

} // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    UseKernelBackend();
    ResetDeviceState();
    Form = std::make_unique<TMainForm>();
    MainForm = Form.get();
    Form->show();
    HandOverTo(*Form, 0);
    Paints = std::make_unique<PaintCounter>(Form.get());
    for (int i = 0; i < 100; ++i) // settle the verdict and the window's first paint
        Tick();

    RatioReporter reporter;
    if (const int code = RunInterleaved(argc, argv, reporter, 20, "0.2"))
        return code;
    const double steady = reporter.MedianOf("BM_SteadyTick");
    const double changing = reporter.MedianOf("BM_ChangingTick");
    const double bare = reporter.MedianOf("BM_BareSnapshotReads");
    char figures[200];
    std::snprintf(figures, sizeof figures, "tick %.3f ms, 64 bare reads %.3f ms", steady / 1e6,
                  bare / 1e6);
    PrintResult("P3", "steady health tick / 64 bare reads", steady / bare, figures);
    std::snprintf(figures, sizeof figures, "tick %.3f ms, 64 bare reads %.3f ms", changing / 1e6,
                  bare / 1e6);
    PrintResult("P3b", "verdict-changing tick (repaint) / 64 bare reads", changing / bare, figures);
    // Its goal is a time, not a ratio: under 1 ms.
    const double report = reporter.MedianOf("BM_WorstCaseReport");
    std::printf("RESULT|P3r|report, every dword differing / 64 bare reads|%.4f|report %.3f ms "
                "(goal < 1 ms), 64 bare reads %.3f ms|%s\n",
                report / bare, report / 1e6, bare / 1e6, report < 1e6 ? "yes" : "NO");
    std::fflush(stdout);

    MainForm = nullptr;
    Paints.reset();
    Form.reset();
    return 0;
}
