// SPDX-License-Identifier: MIT
// P3: one health tick (snapshot, compare, paint) of a window monitoring 00:00.0 against the 64
// configuration reads it makes, in a plain loop. A steady tick keeps its verdict; a changing
// tick flips between "Mismatch!" and "Back To OK", so its label is repainted every time.
#include "BenchSupport.h"
#include "HandOver.h"
#include "PaintCounter.h"
#include "RatioReporter.h"
#include "monitor/DeviceStateTesting.h"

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

    MainForm = nullptr;
    Paints.reset();
    Form.reset();
    return 0;
}
