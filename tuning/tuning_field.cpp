/*
 * Converts between a fixed-size field and the scale and mapping paths it names. Decoding takes the
 * text before the first zero as the main path, looks for a marked mapping behind that zero, then
 * picks the kind from the path's ending. Encoding shortens a mapping that shares the scale's
 * folder and decoding puts the folder back, so the two functions must change together.
 */
#include "tuning/tuning_field.h"

#include <cstring>

namespace korvelin {
namespace {

constexpr char kMappingMark[] = "kbm:";
constexpr std::size_t kMarkLength = sizeof kMappingMark - 1;

// Only the text is lower-cased, so the suffix must be given in lower case.
bool endsWith(const std::string& text, const char* suffix) {
    const std::size_t n = std::strlen(suffix);
    if (text.size() < n) return false;
    for (std::size_t i = 0; i < n; ++i) {
        char c = text[text.size() - n + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != suffix[i]) return false;
    }
    return true;
}

// Length of the folder part with its separator: 5 for "sets/a.scl", 0 for a bare file name.
std::size_t folderEnd(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? 0 : slash + 1;
}

}  // namespace

TuningFiles decodeTuningField(const char* field) {
    TuningFiles files;
    const std::size_t first = ::strnlen(field, kTuningFieldBytes - 1);
    files.path.assign(field, first);

    std::string mapping;
    const std::size_t mark = first + 1;
    // The length test comes first to keep the comparison inside the field; it also leaves at least
    // one byte after the mark.
    if (mark + kMarkLength < kTuningFieldBytes &&
        std::memcmp(field + mark, kMappingMark, kMarkLength) == 0) {
        const char* text = field + mark + kMarkLength;
        const std::size_t room = kTuningFieldBytes - (mark + kMarkLength);
        const std::size_t n = ::strnlen(text, room);
        // When n equals room there is no terminator inside the field, and the mapping is dropped.
        if (n < room) mapping.assign(text, n);
        // Four characters would be the bare ending with no file name before it.
        if (!endsWith(mapping, ".kbm") || mapping.size() == 4) mapping.clear();
    }

    if (files.path.empty()) {
        // Only a full path can stand alone: there is no scale to be beside.
        if (!mapping.empty() && folderEnd(mapping) != 0) {
            files.kind = TuningFiles::Kind::kScala;
            files.mapping = mapping;
        }
        return files;
    }
    if (!endsWith(files.path, ".scl")) {
        files.kind = TuningFiles::Kind::kTun;
        return files;
    }
    files.kind = TuningFiles::Kind::kScala;
    if (!mapping.empty()) {
        // "sets/a.scl" with "b.kbm" gives "sets/b.kbm".
        files.mapping = folderEnd(mapping) == 0
                            ? files.path.substr(0, folderEnd(files.path)) + mapping
                            : mapping;
    }
    return files;
}

bool encodeTuningField(const TuningFiles& files, char* field) {
    std::string bytes;
    if (files.kind != TuningFiles::Kind::kStandard) bytes = files.path;
    if (files.kind == TuningFiles::Kind::kScala && !files.mapping.empty()) {
        std::string mapping = files.mapping;
        const std::size_t folder = folderEnd(files.path);
        // The folders must match in length and in bytes, case included, before the mapping loses
        // its own.
        if (!files.path.empty() && folder == folderEnd(mapping) &&
            mapping.compare(0, folder, files.path, 0, folder) == 0) {
            mapping.erase(0, folder);
        }
        bytes.push_back('\0');
        bytes += kMappingMark;
        bytes += mapping;
    }
    // A zero inside a path would end it early; the last byte stays a terminator.
    if (bytes.size() >= kTuningFieldBytes) return false;
    // Comes before the field is cleared, so a refusal leaves the old contents in place.
    if (std::strlen(files.path.c_str()) != files.path.size() ||
        std::strlen(files.mapping.c_str()) != files.mapping.size()) {
        return false;
    }
    std::memset(field, 0, kTuningFieldBytes);
    std::memcpy(field, bytes.data(), bytes.size());
    return true;
}

}  // namespace korvelin
