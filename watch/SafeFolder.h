// SPDX-License-Identifier: MIT
// Opening a folder that no other account can swap: one whose every folder from / down, and every
// symbolic link on the way, is root's or the watcher's own and writable by no one else.
#pragma once

#include <string>

struct TOpenedFolder {
    int Fd = -1;         // the folder (open for reading where it may be read), or -1
    std::string Refused; // why not, when Fd is -1
};

// Walks `path` one name at a time without letting the kernel follow a link: each folder is opened
// from the one above and checked as opened (fstat), and a link is read and followed only where
// its folder passed. So whoever could change a folder on the way (another user's, one that others
// may write to, /tmp) is refused, whatever it now holds. A relative path starts at the working
// folder's own path.
TOpenedFolder OpenSafeFolder(const std::string& path);
