// SPDX-License-Identifier: MIT
// Writing a whole file so that it is replaced completely or not at all.
#pragma once

#include <string>
#include <string_view>

// Writes `contents` as the file `fileName`, creating it or replacing whatever file or symbolic
// link has that name. The contents go to a new file in the same folder first, which is flushed to
// the disk and then renamed over the name, so a failure leaves any old file as it was and no new
// file behind. The new file keeps the old file's owner and group where the process may give them
// away, and the old file's permissions where it keeps its owner (or the old file was the
// process's own); otherwise, and without an old file, it gets those of any newly created file
// (0666 less the umask). Where the folder takes no new file or does not let the name be
// replaced, but the old file is writable, the file is written in place instead.
// Raises EFCreateError when the file cannot be created: the name is a folder, a read-only file
// (one with no write permission at all) or a file the user may not write, or the folder takes no
// new file and there is no writable file to write in place. Raises EWriteError when the contents
// cannot be written out or put in place.
// Not QSaveFile: that writes through a symbolic link to its target and replaces a read-only
// (0444) file, both of which this contract refuses.
void ReplaceFile(const std::string& fileName, std::string_view contents);
