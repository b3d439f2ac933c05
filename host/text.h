// Small text helpers that the host library and its tools (plugin-probe,
// vst-render, the CLAP bridge) share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace korvelin::host {

// Copies `text` into a plug-in's or host's buffer of `capacity` bytes, cut to
// fit and always ended by a zero. Does nothing for a null buffer or no room.
void copyText(void* destination, std::string_view text, std::size_t capacity);

// A four-character code as text, highest byte first, each byte outside
// printable ASCII shown as '.': 'QZRB', 'Ab.D'.
std::string fourCharacters(std::int32_t code);

}  // namespace korvelin::host
