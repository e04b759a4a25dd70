// SPDX-License-Identifier: MIT
// Count windows merged once into sorted, disjoint segments, so that asking which window covers
// a count costs O(log n) however many windows a bus file gives.
#pragma once

#include "BusFile.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <queue>
#include <vector>

namespace veldro32 {

template <class Value> class WindowTable {
  public:
    // Where windows overlap, the one given first wins.
    struct Entry {
        CountWindow window;
        Value value{};
    };

    WindowTable() = default;

    // O(n log n) in the number of entries; holds one segment per change of the winning value.
    explicit WindowTable(std::vector<Entry> entries) {
        constexpr uint64_t Max = std::numeric_limits<uint64_t>::max();
        std::vector<uint32_t> byStart(entries.size());
        for (uint32_t i = 0; i < byStart.size(); ++i)
            byStart[i] = i;
        std::stable_sort(byStart.begin(), byStart.end(), [&](uint32_t a, uint32_t b) {
            return entries[a].window.first < entries[b].window.first;
        });
        // The windows that have started, the earliest given on top; ended ones leave the heap
        // only when they reach the top, since only the top's end changes the winner.
        std::priority_queue<uint32_t, std::vector<uint32_t>, std::greater<>> started;
        std::size_t next = 0;
        uint64_t at = byStart.empty() ? Max : entries[byStart[0]].window.first;
        for (;;) {
            while (next < byStart.size() && entries[byStart[next]].window.first <= at)
                started.push(byStart[next++]);
            while (!started.empty() && entries[started.top()].window.last < at)
                started.pop();
            const uint64_t nextStart =
                next < byStart.size() ? entries[byStart[next]].window.first : Max;
            if (started.empty()) {
                if (next == byStart.size())
                    break;
                at = nextStart;
                continue;
            }
            const Entry& winner = entries[started.top()];
            // The winner holds until it ends or a window starts that may outrank it.
            uint64_t last = winner.window.last;
            if (next < byStart.size())
                last = std::min(last, nextStart - 1);
            Add(at, last, winner.value);
            if (last == Max)
                break;
            at = last + 1;
        }
        segments.shrink_to_fit();
    }

    // Every count that one of `windows` covers maps to `value`: O(n) when the windows come in
    // order of their first count, O(n log n) otherwise; needs no memory beyond the windows'.
    static WindowTable Union(std::vector<CountWindow> windows, const Value& value) {
        const auto byFirst = [](const CountWindow& a, const CountWindow& b) {
            return a.first < b.first;
        };
        if (!std::is_sorted(windows.begin(), windows.end(), byFirst))
            std::sort(windows.begin(), windows.end(), byFirst);
        WindowTable table;
        for (const CountWindow& window : windows) {
            if (!table.segments.empty() && window.first <= table.segments.back().last)
                table.segments.back().last = std::max(table.segments.back().last, window.last);
            else
                table.Add(window.first, window.last, value);
        }
        table.segments.shrink_to_fit();
        return table;
    }

    // The value of the window that covers `n`, or nullptr where none does.
    const Value* Find(uint64_t n) const {
        auto after = std::upper_bound(segments.begin(), segments.end(), n,
                                      [](uint64_t v, const Segment& s) { return v < s.first; });
        if (after == segments.begin())
            return nullptr;
        const Segment& segment = *(after - 1);
        return n <= segment.last ? &segment.value : nullptr;
    }

  private:
    struct Segment {
        uint64_t first;
        uint64_t last;
        Value value;
    };

    void Add(uint64_t first, uint64_t last, const Value& value) {
        if (!segments.empty() && segments.back().last + 1 == first &&
            segments.back().value == value)
            segments.back().last = last;
        else
            segments.push_back({first, last, value});
    }

    std::vector<Segment> segments;
};

} // namespace veldro32
