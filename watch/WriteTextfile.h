// SPDX-License-Identifier: MIT
// Putting a metrics file in place for node_exporter's textfile collector, which may read it at
// any moment: the reader sees the old file or the new one, never a part of one.
#pragma once

#include <string>
#include <string_view>

class TTextfileWriter {
  public:
    // The file to write; its folder is opened at the first write.
    explicit TTextfileWriter(std::string path);
    ~TTextfileWriter();
    TTextfileWriter(const TTextfileWriter&) = delete;
    TTextfileWriter& operator=(const TTextfileWriter&) = delete;

    // Writes `contents` to a hidden temporary file in the file's folder (not ending in .prom, so
    // the collector passes it over), flushes it to the disk and renames it over the file, with
    // mode 0644 whatever the umask. The folder is opened once, only where no other account could
    // swap it (OpenSafeFolder), and held: every write goes into that very folder, whatever its
    // path comes to name. Returns an empty text, or why the file was not written; then the old
    // file is left as it was, the temporary file is removed and the next write opens the folder
    // afresh. Never writes the file in place.
    std::string Write(std::string_view contents);

    const std::string& Path() const { return path; }

  private:
    void Forget();

    std::string path;
    std::string name; // the file's name in its folder
    int folder = -1;
};
