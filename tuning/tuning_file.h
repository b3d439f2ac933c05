// Every file the plug-in reads or writes, for any reason (tuning files, the copies
// a saved state brings, the editor's settings), goes through this one place. A
// read takes a regular file of bounded size whole into memory without ever
// waiting on another process: a path that names a device, a pipe, a socket or a
// folder is refused before a byte is read, so a preset that names one cannot keep
// its reader waiting for ever. A write makes a new file of its own beside the
// target and puts it in the target's place in one step, so it never opens what
// the path named before. On Windows the names kept for devices are refused by
// name, before any open.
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

// Any control thread; waits for the disk only. Writes the bytes to a file created for this
// write beside `path` (never an existing file, so never a device or a pipe) and puts it in the
// place of `path` in one step: a reader sees the old file or the new one whole. False, with
// nothing left behind, when a step fails; the folder must exist.
bool replaceFileContents(const char* path, const void* data, std::size_t size);

// Test seam: when set, called on the reading thread after the file was opened and checked and
// before its first byte is read, so that a test can hold a reader at that point. Null (the
// default) calls nothing.
using FileReadObserver = void (*)(const char* path);
void setFileReadObserver(FileReadObserver observer);

}  // namespace korvelin
