// Texts into fixed buffers: a host's, and the program record's fields, which
// may hold no zero.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace korvelin {

// Copies text into a buffer of bufferSize bytes, cut to fit and zero-terminated.
inline void copyText(char* destination, const char* source, std::size_t bufferSize) noexcept {
    if (destination == nullptr || bufferSize == 0) return;
    std::size_t n = 0;
    if (source != nullptr) {
        while (n + 1 < bufferSize && source[n] != '\0') ++n;
        std::memcpy(destination, source, n);
    }
    destination[n] = '\0';
}

// Copies a record's text field, which may hold no zero: read as if its last byte were one.
inline void copyField(char* destination, std::size_t destinationSize, const char* field,
                      std::size_t fieldSize) noexcept {
    copyText(destination, field, std::min(destinationSize, fieldSize));
}

}  // namespace korvelin
