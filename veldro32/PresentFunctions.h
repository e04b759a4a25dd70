// SPDX-License-Identifier: MIT
// Which functions of a bus the kernel lists in its devices folder, so that a scan need not try
// to open the file of every absent slot (8,000 failed opens for a whole bus scan).
#pragma once

#include "FileDescriptor.h"
#include "PortBackend.h"

#include <bitset>
#include <string>
#include <utility>

namespace veldro32 {

class PresentFunctions {
  public:
    explicit PresentFunctions(std::string devicesFolder) : folder(std::move(devicesFolder)) {}

    // False when the folder's listing has no entry for `where`. The listing is taken again
    // whenever the bus asked about changes, so a function that appears is found by the next
    // scan of its bus. Where the folder cannot be listed, every function may be present.
    bool MayBePresent(FunctionAddress where);

  private:
    void List(uint8_t bus);
    bool ReadListing(uint8_t bus);

    std::string folder;
    FileDescriptor listing;  // the folder, kept open: rewinding it costs half of opening it
    int listedBus = -1;      // the bus whose listing `listed` holds, -1 before the first
    bool readable = false;   // the last listing succeeded
    std::bitset<256> listed; // device * 8 + function
};

} // namespace veldro32
