// What a program's 200-byte tuning field names, and how a Scala pair shares it.
//
// The field's text up to its first zero byte is what every version reads:
//   - empty: the standard tuning;
//   - a path ending in ".scl" (any case): a Scala scale;
//   - any other path: a .tun map, read as always; nothing after its terminator is looked at.
// A keyboard mapping follows the first terminator as "kbm:" and its path, ending in ".kbm" and
// terminated inside the field; anything else there is not a mapping. A mapping path without a
// folder lies in the scale's folder, which is how a pair from one folder is stored, so both
// paths fit in the field more often. A mapping alone (twelve equal steps) has an empty first
// text, which a version that knows no mappings reads as the standard tuning.
#pragma once

#include <cstddef>
#include <string>

namespace korvelin {

constexpr std::size_t kTuningFieldBytes = 200;

struct TuningFiles {
    enum class Kind { kStandard, kTun, kScala };
    Kind kind = Kind::kStandard;
    std::string path;     // the .tun map or the .scl scale; empty for a mapping alone
    std::string mapping;  // the .kbm file, as a full path; empty for none
};

// Reads a field of kTuningFieldBytes bytes that may hold no zero at all (its last byte is then
// taken as one).
TuningFiles decodeTuningField(const char* field);

// Writes the files into the field, zero-filled after them. False, with the field untouched,
// when they do not fit.
bool encodeTuningField(const TuningFiles& files, char* field);

}  // namespace korvelin
