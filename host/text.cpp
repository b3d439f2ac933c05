/*
 * Copies text into fixed buffers and spells out four-character codes.
 */
#include "host/text.h"

#include <cstring>

namespace korvelin::host {

void copyText(void* destination, std::string_view text, std::size_t capacity) {
    if (destination == nullptr || capacity == 0) return;
    auto* out = static_cast<char*>(destination);
    // One byte is kept for the zero: a capacity of 8 holds 7 characters.
    const std::size_t length = text.size() < capacity - 1 ? text.size() : capacity - 1;
    std::memcpy(out, text.data(), length);
    out[length] = '\0';
}

std::string fourCharacters(std::int32_t code) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        // Shifted as unsigned, so no sign bits come in: 0x515A5242 gives 'QZRB'.
        const auto c =
            static_cast<unsigned char>((static_cast<std::uint32_t>(code) >> shift) & 0xFF);
        text += (c >= 32 && c < 127) ? static_cast<char>(c) : '.';
    }
    return text;
}

}  // namespace korvelin::host
