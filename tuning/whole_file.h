// A tuning file's bytes, read whole: regular files only, at most kMaxTuningFileBytes, opened
// so that a path naming a pipe or a device never blocks. Control side.
#pragma once

#include <cstddef>
#include <string>

namespace korvelin {

constexpr std::size_t kMaxTuningFileBytes = 1024 * 1024;

// False with a one-line message when the path names no readable regular file of at most
// kMaxTuningFileBytes bytes.
bool readWholeTuningFile(const char* path, std::string& bytes, std::string& message);

}  // namespace korvelin
