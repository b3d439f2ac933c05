// Reader for .tun tuning files: 8-bit text in sections of "key = value" lines. The integer
// section "[Tuning]" gives whole cents per note; the exact section "[Exact Tuning]" gives real
// cents and the base frequency, and repeats its interval over the notes above the highest one it
// names. Every other section is skipped.
#include <charconv>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>

#include "tuning/tuning_file.h"
#include "tuning/tuning_scale.h"

namespace korvelin {
namespace {

// A line may hold at most 509 characters; collecting this many rejects the file.
constexpr int kLineLimit = 510;

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLineEnd(int c) { return c == '\r' || c == '\n' || c == '\0'; }

// Decimal integer at the start of s: leading blanks, an optional sign, then digits up to the
// first other character; no digits gives 0. Absurdly long digit runs saturate instead of
// wrapping around, so "note 4294967365" does not turn into note 69.
int readInteger(const char* s) {
    while (isBlank(*s)) ++s;
    bool negative = false;
    if (*s == '+' || *s == '-') negative = (*s++ == '-');
    constexpr long long kCap = static_cast<long long>(INT_MAX) + 1;  // magnitude of INT_MIN
    long long magnitude = 0;
    for (; isDigit(*s); ++s) {
        magnitude = magnitude * 10 + (*s - '0');
        if (magnitude > kCap) magnitude = kCap;
    }
    if (negative) return static_cast<int>(-magnitude);
    return magnitude > INT_MAX ? INT_MAX : static_cast<int>(magnitude);
}

// Decimal real number at the start of s, always with "." as the decimal point whatever the
// process locale: leading blanks, an optional sign, digits, an optional "." and digits, an
// optional exponent; reading stops at the first character that does not belong to the number and
// no number gives 0. A magnitude too large for a double gives infinity, one too small gives zero.
double readReal(const char* s) {
    while (isBlank(*s)) ++s;
    bool negative = false;
    if (*s == '+' || *s == '-') negative = (*s++ == '-');

    const char* intDigits = s;
    while (isDigit(*s)) ++s;
    const std::size_t intCount = static_cast<std::size_t>(s - intDigits);
    const char* fracDigits = s;
    std::size_t fracCount = 0;
    if (*s == '.') {
        fracDigits = s + 1;
        while (isDigit(fracDigits[fracCount])) ++fracCount;
    }
    if (intCount + fracCount == 0) return 0.0;
    s = (*s == '.') ? fracDigits + fracCount : s;

    // The exponent counts only when at least one digit follows "e" and its sign.
    long exponent = 0;
    const char* exponentText = nullptr;
    std::size_t exponentLength = 0;
    if (*s == 'e' || *s == 'E') {
        const char* p = s + 1;
        bool exponentNegative = false;
        if (*p == '+' || *p == '-') exponentNegative = (*p++ == '-');
        if (isDigit(*p)) {
            exponentText = s;
            for (; isDigit(*p); ++p) {
                if (exponent < 100000) exponent = exponent * 10 + (*p - '0');
            }
            if (exponentNegative) exponent = -exponent;
            exponentLength = static_cast<std::size_t>(p - s);
        }
    }

    // Rebuild the number as "digits.digitsE±n" so that the conversion sees one plain form.
    // A line holds at most 509 characters, so the copy always fits.
    char text[kLineLimit + 8];
    std::size_t length = 0;
    std::memcpy(text + length, intCount ? intDigits : "0", intCount ? intCount : 1);
    length += intCount ? intCount : 1;
    if (fracCount) {
        text[length++] = '.';
        std::memcpy(text + length, fracDigits, fracCount);
        length += fracCount;
    }
    if (exponentText) {
        std::memcpy(text + length, exponentText, exponentLength);
        length += exponentLength;
    }

    double value = 0.0;
    const auto result = std::from_chars(text, text + length, value, std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range) {
        // Overflow or underflow: tell them apart by the decimal position of the first non-zero
        // digit, which is hundreds of places from 0 either way.
        long position = exponent;
        std::size_t i = 0;
        while (i < intCount && intDigits[i] == '0') ++i;
        if (i < intCount) {
            position += static_cast<long>(intCount - i);
        } else {
            std::size_t j = 0;
            while (j < fracCount && fracDigits[j] == '0') ++j;
            position -= static_cast<long>(j);
        }
        value = position > 0 ? HUGE_VAL : 0.0;
    }
    return negative ? -value : value;
}

// The name of a tuning file: the path's last component (after the last backslash or slash) up to
// its first ".". Paths of four characters or fewer leave the name as it is.
void nameFromPath(const char* path, char* name, std::size_t size) {
    if (std::strlen(path) <= 4) return;
    const char* start = path;
    for (const char* p = path; *p; ++p) {
        if (*p == '\\' || *p == '/') start = p + 1;
    }
    const char* dot = std::strchr(start, '.');
    const std::size_t length = dot ? static_cast<std::size_t>(dot - start) : std::strlen(start);
    std::snprintf(name, size, "%.*s", static_cast<int>(length), start);
}

}  // namespace

bool TuningScale::readTunFile(const char* path) {
    reset();
    if (path == nullptr) path = "";
    nameFromPath(path, name_, sizeof name_);

    // The whole file first: nothing but a regular file of a sane size is read at all.
    std::string bytes;
    switch (readRegularFile(path, kTuningFileLimit, &bytes)) {
        case FileRead::kRead:
            break;
        case FileRead::kTooLarge:
            static_assert(kTuningFileLimit == 1024 * 1024, "the message names the limit");
            std::snprintf(errorText_, sizeof errorText_, "File larger than 1 MiB  '%s'", path);
            return false;
        case FileRead::kReadFailed:
            std::snprintf(errorText_, sizeof errorText_, "Error reading the file  '%s'", path);
            return false;
        case FileRead::kCannotOpen:
        case FileRead::kNotRegularFile:
            std::snprintf(errorText_, sizeof errorText_, "Error opening the file  '%s'", path);
            return false;
    }
    return readTunText(path, bytes);
}

bool TuningScale::readTunText(const char* path, std::string_view bytes) {
    reset();
    if (path == nullptr) path = "";

    // Integer-section values wait in their own table and count only if no exact section came.
    int integerCents[kNoteCount];
    for (int n = 0; n < kNoteCount; ++n) integerCents[n] = static_cast<int>(cents_[n]);
    int highestExactNote = -1;
    int lineNumber = 0;
    bool integerSeen = false;
    bool exactSeen = false;
    enum class Section { kOther, kInteger, kExact } section = Section::kOther;

    nameFromPath(path, name_, sizeof name_);

    // One line, already lower-cased; false with errorText set rejects the file.
    auto handleLine = [&](char* line, int length) -> bool {
        char* begin = line;
        char* end = line + length;
        while (begin < end && isBlank(*begin)) ++begin;
        while (end > begin && isBlank(end[-1])) --end;
        if (begin == end || *begin == ';') return true;
        *end = '\0';

        if (*begin == '[') {
            if (end[-1] != ']') {
                std::snprintf(errorText_, sizeof errorText_,
                              "Syntax error: Section-tag must be the only string in the line! "
                              "(line %d)",
                              lineNumber);
                return false;
            }
            const char* tag = begin + 1;
            if (std::strcmp(tag, "tuning]") == 0) {
                section = Section::kInteger;
                integerSeen = true;
            } else if (std::strcmp(tag, "exact tuning]") == 0) {
                section = Section::kExact;
                exactSeen = true;
            } else {
                section = Section::kOther;
            }
            return true;
        }
        if (section == Section::kOther) return true;

        char* equals = std::strchr(begin, '=');
        if (equals == nullptr) {
            std::snprintf(errorText_, sizeof errorText_, "Syntax error: '=' missing! (line %d)",
                          lineNumber);
            return false;
        }
        char* keyEnd = equals;
        while (keyEnd > begin && isBlank(keyEnd[-1])) --keyEnd;
        *keyEnd = '\0';
        const char* key = begin;
        const char* value = equals + 1;

        if (std::strncmp(key, "note", 4) == 0) {
            const int note = readInteger(key + 4);
            if (note < 0 || note >= kNoteCount) return true;
            if (section == Section::kInteger) {
                integerCents[note] = readInteger(value);
            } else {
                cents_[note] = readReal(value);
                if (note > highestExactNote) highestExactNote = note;
            }
        } else if (section == Section::kExact && std::strcmp(key, "basefreq") == 0) {
            baseFrequency_ = readReal(value);
        }
        return true;
    };

    char line[kLineLimit + 1];
    int length = 0;
    bool failed = false;
    const std::size_t size = bytes.size();
    for (std::size_t i = 0;; ++i) {
        const int c = i < size ? static_cast<unsigned char>(bytes[i]) : EOF;
        if (c == EOF || isLineEnd(c)) {
            // A run of line ends separates two lines: empty lines are neither handled nor counted.
            if (length > 0) {
                ++lineNumber;
                if (!handleLine(line, length)) {
                    failed = true;
                    break;
                }
                length = 0;
            }
            if (c == EOF) break;
            continue;
        }
        line[length++] = static_cast<char>((c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c);
        if (length == kLineLimit) {
            ++lineNumber;
            std::snprintf(errorText_, sizeof errorText_, "Line too long (line %d)", lineNumber);
            failed = true;
            break;
        }
    }
    if (failed) return false;

    if (!integerSeen && !exactSeen) {
        std::snprintf(errorText_, sizeof errorText_, "No tuning data found!");
        return false;
    }
    if (exactSeen) {
        // Repeat the interval from note 0 to the highest given note over the notes above it; each
        // step reads the values that earlier steps wrote.
        if (highestExactNote >= 0 && highestExactNote < kNoteCount - 1) {
            const int m = highestExactNote;
            const double period = cents_[m];
            for (int k = 0; k <= kNoteCount - 1 - m; ++k) cents_[m + k] = period + cents_[k];
        }
    } else {
        for (int n = 0; n < kNoteCount; ++n) cents_[n] = integerCents[n];
    }

    // The keys turn frequencies into delay lengths: a file that gives any note a frequency that
    // is not a positive finite number is refused, and the scale goes back to standard pitches.
    const bool baseUsable = std::isfinite(baseFrequency_) && baseFrequency_ > 0.0;
    int unusableNote = -1;
    for (int n = 0; baseUsable && n < kNoteCount && unusableNote < 0; ++n) {
        const double f = baseFrequency_ * std::pow(2.0, cents_[n] / 1200.0);
        if (!(std::isfinite(f) && f > 0.0)) unusableNote = n;
    }
    if (!baseUsable || unusableNote >= 0) {
        reset();
        nameFromPath(path, name_, sizeof name_);
        if (!baseUsable) {
            std::snprintf(errorText_, sizeof errorText_,
                          "Base frequency must be a positive finite number");
        } else {
            std::snprintf(errorText_, sizeof errorText_, "Unusable frequency for note %d",
                          unusableNote);
        }
        return false;
    }
    return true;
}

}  // namespace korvelin
