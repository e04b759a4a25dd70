// SPDX-License-Identifier: MIT
// Which functions of a bus the kernel lists in its devices folder, so that a scan need not try
// to open the file of every absent slot (8,000 failed opens for a whole bus scan).
#pragma once

#include "FileDescriptor.h"
#include "PortBackend.h"

#include <algorithm>
#include <bitset>
#include <cstddef>
#include <string>
#include <utility>

namespace veldro32 {

class PresentFunctions {
  public:
    static constexpr std::size_t ListingChunkBytes = 16384; // a few hundred functions a call

    // `chunkBytes` (at most ListingChunkBytes) is how much of the listing one call may bring.
    explicit PresentFunctions(std::string devicesFolder, std::size_t chunkBytes = ListingChunkBytes)
        : folder(std::move(devicesFolder)), chunkBytes(std::min(chunkBytes, ListingChunkBytes)) {}

    // False when the folder's listing has no entry for `where`. One listing serves a scan that
    // goes up the buses; it is taken again whenever the bus asked about is lower than the last
    // one, so a function that appears is found by the next scan of its bus. Where the folder
    // cannot be listed, every function may be present.
    bool MayBePresent(FunctionAddress where);

  private:
    void List();
    bool ReadListing();

    std::string folder;
    std::size_t chunkBytes;
    FileDescriptor listing;        // the folder, kept open: rewinding it costs half of opening it
    bool endMarked = false;        // the folder is in sysfs, which marks the end of a listing
    int lastBus = -1;              // the bus asked about last, -1 before the first listing
    bool readable = false;         // the last listing succeeded
    std::bitset<256 * 256> listed; // bus * 256 + device * 8 + function
};

} // namespace veldro32
