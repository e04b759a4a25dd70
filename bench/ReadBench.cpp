// SPDX-License-Identifier: MIT
// P2: one configuration dword of 00:00.0 through the port library (OutPortL selects it, InPortL
// reads it) against libpci's pci_read_long with its linux-sysfs method on the same function.
#include "BenchSupport.h"
#include "RatioReporter.h"
#include "VELDRO32.h"
#include "pci/ConfigSpace.h"

extern "C" {
#include <pci/pci.h>
}

namespace {

pci_dev* LibpciDevice = nullptr;

void BM_VeldroPortRead(benchmark::State& state) {
    unsigned offset = 0;
    for (auto _ : state) {
        OutPortL(ConfigAddressPort, ConfigAddressValue(0, static_cast<uint8_t>(offset)));
        benchmark::DoNotOptimize(InPortL(ConfigDataPort));
        offset = (offset + 4) & 0xFC;
    }
}
BENCHMARK(BM_VeldroPortRead);

void BM_LibpciReadLong(benchmark::State& state) {
    int offset = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(pci_read_long(LibpciDevice, offset));
        offset = (offset + 4) & 0xFC;
    }
}
BENCHMARK(BM_LibpciReadLong);

} // namespace

int main(int argc, char* argv[]) {
    UseKernelBackend();
    pci_access* access = pci_alloc();
    access->method = PCI_ACCESS_SYS_BUS_PCI;
    pci_init(access);
    LibpciDevice = pci_get_dev(access, 0, 0, 0, 0);
    // Both must read the same value before their speed means anything.
    if (pci_read_long(LibpciDevice, 0) != ReadConfigDword(0, 0)) {
        std::fprintf(stderr, "libpci and the port library disagree on 00:00.0\n");
        return 1;
    }

    RatioReporter reporter;
    if (const int code = RunInterleaved(argc, argv, reporter, 30, "0.05"))
        return code;
    const double ours = reporter.MedianOf("BM_VeldroPortRead");
    const double libpci = reporter.MedianOf("BM_LibpciReadLong");
    char figures[160];
    std::snprintf(figures, sizeof figures, "OutPortL+InPortL %.2f us, pci_read_long %.2f us",
                  ours / 1e3, libpci / 1e3);
    PrintResult("P2", "one dword via OutPortL+InPortL / libpci pci_read_long", ours / libpci,
                figures);

    pci_free_dev(LibpciDevice);
    pci_cleanup(access);
    return 0;
}
