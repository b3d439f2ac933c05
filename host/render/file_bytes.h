// The one way the render tool opens the files it reads (audio, MIDI, presets):
// a regular file of bounded size, opened without ever waiting on another
// process. A folder, a pipe, a socket or a device is refused before a byte is
// read, so that a name like /dev/zero or a FIFO cannot hang or exhaust a render.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace korvelin::render {

// Far above any file of each kind a person makes, and little enough to hold or stream.
constexpr std::uint64_t kMidiFileLimit = std::uint64_t{64} << 20;
constexpr std::uint64_t kPresetFileLimit = std::uint64_t{64} << 20;
constexpr std::uint64_t kAudioFileLimit = std::uint64_t{16} << 30;

// Opens `path` for reading when it is a regular file of at most maxBytes bytes
// and answers its descriptor (blocking reads, closed on exec); -1 with *error
// set to one short reason, without the path, when not.
int openInputFile(const std::string& path, std::uint64_t maxBytes, std::string* error);

// Reads a whole file through openInputFile into memory.
bool readFileBytes(const std::string& path, std::uint64_t maxBytes,
                   std::vector<std::uint8_t>* bytes, std::string* error);

// "64 MiB", "16 GiB": a limit as the messages give it.
std::string sizeText(std::uint64_t bytes);

}  // namespace korvelin::render
