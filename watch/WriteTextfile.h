// SPDX-License-Identifier: MIT
// Putting a metrics file in place for node_exporter's textfile collector, which may read it at
// any moment: the reader sees the old file or the new one, never a part of one.
#pragma once

#include <string>
#include <string_view>

// Writes `contents` to a hidden temporary file beside `path` (not ending in .prom, so the
// collector passes it over), flushes it to the disk and renames it over `path`, with mode 0644
// whatever the umask. Returns 0, or the errno of the step that failed; then the old file is left
// as it was and the temporary file is removed. Never writes `path` in place.
int WriteTextfile(const std::string& path, std::string_view contents);
