// Scala scale and keyboard-mapping files into a TuningScale.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "tuning/scala.h"
#include "tuning/tuning_file.h"
#include "tuning/tuning_scale.h"

namespace korvelin {
namespace {

// A file's name for display: its path's last component up to its first ".".
std::string displayName(const char* path) {
    // The dot is searched for only after the last separator, so a dot in a folder name cuts
    // nothing: "v1.2/19.edo.scl" gives "19".
    const char* start = path;
    for (const char* p = path; *p; ++p) {
        if (*p == '\\' || *p == '/') start = p + 1;
    }
    const char* dot = std::strchr(start, '.');
    return dot ? std::string(start, static_cast<std::size_t>(dot - start)) : std::string(start);
}

// Turns each read result into the text shown to the user; `message` is written only on failure.
bool readFile(const char* path, std::string& bytes, std::string& message) {
    switch (readRegularFile(path, kTuningFileLimit, &bytes)) {
        case FileRead::kRead:
            return true;
        case FileRead::kCannotOpen:
            message = "Not a readable file";
            return false;
        case FileRead::kNotRegularFile:
            message = "Not a regular file";
            return false;
        case FileRead::kTooLarge:
            static_assert(kTuningFileLimit == 1024 * 1024, "the message names the limit");
            message = "File larger than 1 MiB";
            return false;
        case FileRead::kReadFailed:
            break;
    }
    message = "Error reading the file";
    return false;
}

}  // namespace

void TuningScale::setNoteFrequencies(const double* frequency) {
    // The base is set together with the cents because a note's pitch is base * 2^(cents / 1200):
    // cents measured from one base and played from another would shift every note. A frequency of
    // twice the base is stored as 1200 cents, so each input must be positive for the logarithm.
    baseFrequency_ = kStandardBase;
    for (int n = 0; n < kNoteCount; ++n)
        cents_[n] = 1200.0 * std::log2(frequency[n] / kStandardBase);
    errorText_[0] = '\0';
}

void TuningScale::setName(const char* name) {
    std::memset(name_, 0, sizeof name_);
    // A name too long for the field is cut and still terminated; a null one becomes empty.
    std::snprintf(name_, sizeof name_, "%s", name != nullptr ? name : "");
}

// Either path may be null or empty, and the standard scale or the default mapping then takes its
// place. The name is set before any reading, so a refused file still shows it, while the notes
// stay as reset() left them because they are stored last. "19.scl" with "a.kbm" is named "19 / a".
bool TuningScale::readScalaFiles(const char* scalePath, const char* mappingPath) {
    reset();
    if (scalePath == nullptr) scalePath = "";
    if (mappingPath == nullptr) mappingPath = "";
    std::string name = scalePath[0] != '\0' ? displayName(scalePath) : std::string("12 equal");
    if (mappingPath[0] != '\0') name += " / " + displayName(mappingPath);
    setName(name.c_str());

    auto refuse = [&](const char* path, const std::string& why) {
        std::snprintf(errorText_, sizeof errorText_, "%s%s%s", path, path[0] ? ": " : "",
                      why.c_str());
        return false;
    };

    std::string bytes;
    std::string message;
    scala::Scale scale = scala::standardScale();
    if (scalePath[0] != '\0') {
        if (!readFile(scalePath, bytes, message)) return refuse(scalePath, message);
        if (!scala::parseScale(bytes, scale, message)) return refuse(scalePath, message);
    }
    scala::KeyboardMapping mapping = scala::defaultMapping();
    if (mappingPath[0] != '\0') {
        if (!readFile(mappingPath, bytes, message)) return refuse(mappingPath, message);
        if (!scala::parseKeyboardMapping(bytes, mapping, message)) {
            return refuse(mappingPath, message);
        }
    }
    scala::NoteTable table;
    if (!scala::noteFrequencies(scale, mapping, table, message)) {
        // This refusal concerns the pair, so the message names the scale when one was given, else
        // the mapping.
        return refuse(scalePath[0] != '\0' ? scalePath : mappingPath, message);
    }
    setNoteFrequencies(table.frequency);
    return true;
}

// Tries the parser for `kind` on bytes in memory and discards the result. The size limit is the
// one file reading uses, and exactly the limit is accepted. A scale or mapping is only parsed
// here, so readScalaFiles can still refuse it when the two are combined.
bool readerTakes(TuningFileKind kind, const void* data, std::size_t size) {
    if (size > kTuningFileLimit) return false;
    const std::string_view bytes(static_cast<const char*>(data), size);
    std::string message;
    switch (kind) {
        case TuningFileKind::kTun: {
            TuningScale scale;
            return scale.readTunText("", bytes);
        }
        case TuningFileKind::kScalaScale: {
            scala::Scale scale;
            return scala::parseScale(bytes, scale, message);
        }
        case TuningFileKind::kKeyboardMapping: {
            scala::KeyboardMapping mapping;
            return scala::parseKeyboardMapping(bytes, mapping, message);
        }
    }
    return false;
}

}  // namespace korvelin
