// Whole files for the tuning readers: a regular file of bounded size, read into
// memory without ever waiting on another process. A path that names a device, a
// pipe, a socket or a folder is refused before a byte is read, so a preset that
// names one cannot keep its reader waiting for ever.
#pragma once

#include <cstddef>
#include <string>

namespace korvelin {

// Far above any tuning file a person writes, and little enough to hold at once.
constexpr std::size_t kTuningFileLimit = std::size_t{1} << 20;

enum class FileRead {
    kRead,            // *contents holds the whole file
    kCannotOpen,      // missing, not permitted, or refused by the system
    kNotRegularFile,  // a device, pipe, socket or folder
    kTooLarge,        // more than the limit
    kReadFailed,      // opened, but a read failed part way
};

// Any control thread; waits for the disk only. Reads the regular file at `path` whole into
// *contents when it holds at most maxBytes bytes. *contents is left empty unless kRead.
FileRead readRegularFile(const char* path, std::size_t maxBytes, std::string* contents);

// Test seam: when set, called on the reading thread after the file was opened and checked and
// before its first byte is read, so that a test can hold a reader at that point. Null (the
// default) calls nothing.
using FileReadObserver = void (*)(const char* path);
void setFileReadObserver(FileReadObserver observer);

}  // namespace korvelin
