// SPDX-License-Identifier: MIT
// Writing a whole file so that it is replaced completely or not at all.
#pragma once

#include <string>
#include <string_view>

// Writes `contents` as the file `fileName`, creating it or replacing whatever file or symbolic
// link has that name. The contents go to a new file in the same folder first, which is flushed to
// the disk and then renamed over the name, so a failure leaves any old file as it was and no new
// file behind. The new file gets the permissions a newly created file gets (0666 less the umask).
// Raises EFCreateError when the file cannot be created: the name is a folder or a read-only file
// (one with no write permission at all), no new file can be made in the folder, or the name may
// not be replaced (an immutable file, another user's file in a sticky folder). Raises
// EWriteError when the contents cannot be written out or put in place.
void ReplaceFile(const std::string& fileName, std::string_view contents);
