// SPDX-License-Identifier: MIT
#include "LearnBaseline.h"

#include "monitor/DeviceState.h"
#include "monitor/DropChangedBits.h"
#include "pci/FieldChanges.h"
#include "platform/ExceptionName.h"
#include "platform/HexText.h"
#include "scan/DiscoveryStepper.h"

#include <bit>
#include <syslog.h>
#include <utility>

// Learns which bits of a board's configuration space change by themselves and stops watching them.
// ChooseLearnersBoard has to run first, since LearnBaseline reads the board at ScanAddress and
// compares each snapshot with the Baseline taken there. Both work on program-global state: the
// ticks only narrow WatchMask, and the closing report is made from what is left of it.
void ChooseLearnersBoard(TConfigAddress address) {
    ScanAddress = address;
    TakeBaseline();
}

bool LearnBaseline(int ticks, TJournal& journal, const TWaitForStop& waitForStop) {
    using std::chrono::steady_clock;
    auto next = steady_clock::now();
    bool failing = false;
    for (int tick = 0; tick < ticks; ++tick) {
        // Deadlines advance by a fixed step, so the time a read takes does not add up over the
        // ticks; after a slow read the wait may be zero or negative.
        next += LearnerInterval;
        if (waitForStop(std::chrono::ceil<std::chrono::milliseconds>(next - steady_clock::now())))
            return false;
        try {
            TConfigSnapshot snapshot;
            ReadConfigSpace(ScanAddress, snapshot);
            // Not reached when the read throws, so a failed tick leaves the mask alone but still
            // counts towards `ticks`.
            DropChangedBits(Baseline, snapshot, WatchMask);
            failing = false;
        } catch (const std::exception& E) {
            // Told once as the reads start failing, not at every tick.
            if (!std::exchange(failing, true))
                journal.Write(LOG_ERR, QStringLiteral("Reading the board failed: ") +
                                           OneLine(ExceptionText(E)));
        }
    }
    int dropped = 0;
    // A cleared bit is an unwatched one: a mask of FFFFFFF0h adds 32 - 28 = 4.
    for (const uint32_t watched : WatchMask)
        dropped += 32 - std::popcount(watched);
    journal.Write(LOG_INFO, QStringLiteral("Learned for %1 ticks: %2 bits changed by themselves "
                                           "and are not watched.")
                                .arg(ticks)
                                .arg(dropped));
    // By field, so that a health field that flickers is seen before the file goes anywhere.
    const TConfigLayout layout = ConfigLayoutOf(Baseline);
    for (std::size_t i = 0; i < WatchMask.size(); ++i)
        if (const uint32_t unwatched = ~WatchMask[i])
            journal.Write(LOG_NOTICE,
                          QStringLiteral("Stopped watching what changed by itself at %1h: %2.")
                              .arg(IntToHex(uint32_t(4 * i), 2),
                                   ChangedFieldNames(layout, unsigned(4 * i), unwatched)
                                       .join(QStringLiteral(", "))));
    return true;
}
