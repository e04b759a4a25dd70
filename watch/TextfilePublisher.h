// SPDX-License-Identifier: MIT
// Keeps the metrics file up to date: written when what it says changes, at least every
// RefreshInterval so that its age shows a watcher that has stopped, and again at each call after
// a failed write until one succeeds.
#pragma once

#include "Journal.h"
#include "WatchState.h"
#include "WriteTextfile.h"

#include <chrono>
#include <cstdint>
#include <string>

using TSteadyTime = std::chrono::steady_clock::time_point;

class TTextfilePublisher {
  public:
    static constexpr std::chrono::seconds RefreshInterval{10};

    TTextfilePublisher(const std::string& path, TJournal& journal);

    void Publish(const TWatchState& state, TSteadyTime now);

    // Failed writes so far; the next good write tells them.
    uint64_t WriteErrors() const { return writeErrors; }
    const std::string& Path() const { return writer.Path(); }

  private:
    TTextfileWriter writer;
    TJournal& journal;
    std::string written; // what the file holds, as last written successfully
    TSteadyTime writtenAt{};
    bool everWritten = false;
    uint64_t writeErrors = 0;
    std::string failing; // why the writes now fail, empty while they succeed
};
