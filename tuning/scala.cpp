// The Scala readers. Both files are 8-bit text, one value per line, with "!" comment lines
// anywhere; lines end with LF, CR LF or a lone CR; a UTF-8 byte order mark is skipped. Numbers
// are read without the process locale, and a value is the text up to the first blank or "!",
// which must be a complete number: "7/4/2", "408,5" and "12abc" are refused, "5/4 E" is 5/4.
#include "tuning/scala.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <system_error>

namespace korvelin::scala {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The lines of a text with their numbers; every line end counts, so the numbers are those an
// editor shows. A line end at the very end opens no further line.
class Lines {
public:
    explicit Lines(std::string_view text) : text_(text) {
        if (text_.substr(0, 3) == "\xEF\xBB\xBF") text_.remove_prefix(3);
    }
    // Gives the next line without its line end, or false when the text is used up. "a", CR LF, LF,
    // "b" comes out as "a" (1), "" (2) and "b" (3). The number stays at the last line read after a
    // false return, which is why callers report a premature end at number() + 1.
    bool next(std::string_view& line) {
        if (position_ >= text_.size()) return false;
        std::size_t end = position_;
        while (end < text_.size() && text_[end] != '\n' && text_[end] != '\r') ++end;
        line = text_.substr(position_, end - position_);
        // CR LF is stepped over as one line end; counted as two it would add an empty line and
        // shift the numbers.
        if (end < text_.size() && text_[end] == '\r' && end + 1 < text_.size() &&
            text_[end + 1] == '\n') {
            ++end;
        }
        // For a last line without a line end this goes one past the size, which the >= test above
        // accepts.
        position_ = end + 1;
        ++number_;
        return true;
    }
    int number() const { return number_; }

private:
    std::string_view text_;
    std::size_t position_ = 0;
    int number_ = 0;
};

// The "!" must be the very first character. An indented "!" is not a comment here, but valueOf
// finds no value in it, so it acts as a blank line.
bool isComment(std::string_view line) { return !line.empty() && line[0] == '!'; }

// The value of a line: leading blanks skipped, then up to the first blank or "!".
std::string_view valueOf(std::string_view line) {
    std::size_t begin = 0;
    while (begin < line.size() && isBlank(line[begin])) ++begin;
    // "  5/4 E" yields "5/4" and "701.955!fifth" yields "701.955"; a blank line or a comment
    // yields an empty view.
    std::size_t end = begin;
    while (end < line.size() && !isBlank(line[end]) && line[end] != '!') ++end;
    return line.substr(begin, end - begin);
}

// Replaces the message with the text and its line; snprintf cuts anything longer than the buffer.
void fail(std::string& message, const char* what, int line) {
    char text[160];
    std::snprintf(text, sizeof text, "%s (line %d)", what, line);
    message = text;
}

// A whole decimal integer with an optional sign, within 32 bits.
bool readInteger(std::string_view value, long long& out) {
    std::size_t i = 0;
    bool negative = false;
    if (i < value.size() && (value[i] == '+' || value[i] == '-')) negative = value[i++] == '-';
    // Refuses an empty value as well as a lone sign.
    if (i == value.size()) return false;
    long long magnitude = 0;
    for (; i < value.size(); ++i) {
        if (!isDigit(value[i])) return false;
        magnitude = magnitude * 10 + (value[i] - '0');
        // Testing after each digit keeps the product far inside 64 bits however long the text is.
        // The limit is one above the largest positive value so that -2147483648 can pass; the last
        // test then refuses +2147483648.
        if (magnitude > 2147483648LL) return false;
    }
    out = negative ? -magnitude : magnitude;
    return out >= -2147483648LL && out <= 2147483647LL;
}

// A decimal number "[+-]digits[.digits]" (either digit run may be empty, not both), correctly
// rounded; false for other text and for a magnitude beyond a double.
bool readDecimal(std::string_view value, double& out) {
    std::size_t i = 0;
    bool negative = false;
    if (i < value.size() && (value[i] == '+' || value[i] == '-')) negative = value[i++] == '-';
    // The sign is taken off first because from_chars does not accept a leading "+".
    const std::string_view digits = value.substr(i);
    int digitCount = 0;
    int points = 0;
    for (char c : digits) {
        if (isDigit(c)) {
            ++digitCount;
        } else if (c == '.') {
            ++points;
        } else {
            return false;
        }
    }
    // Refuses "", "." and "1.2.3"; exponents and words such as "inf" already failed in the loop.
    if (digitCount == 0 || points > 1) return false;
    std::string plain(digits);
    // Gives from_chars a digit on both sides of the point: "408." becomes "408.0" and ".5" becomes
    // "0.5".
    if (plain.back() == '.') plain.push_back('0');
    if (plain.front() == '.') plain.insert(plain.begin(), '0');
    double magnitude = 0.0;
    const auto result = std::from_chars(plain.data(), plain.data() + plain.size(), magnitude,
                                        std::chars_format::fixed);
    if (result.ec != std::errc() || result.ptr != plain.data() + plain.size()) return false;
    if (!std::isfinite(magnitude)) return false;
    out = negative ? -magnitude : magnitude;
    return true;
}

// Digits only, as the correctly rounded double; false beyond a double's range.
bool readTerm(std::string_view digits, double& out) {
    if (digits.empty()) return false;
    // The digits are checked first because from_chars would also take a minus sign, a fraction or
    // "inf". Terms are read as doubles, so they may be longer than a 64-bit integer holds.
    for (char c : digits) {
        if (!isDigit(c)) return false;
    }
    const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), out,
                                        std::chars_format::fixed);
    return result.ec == std::errc() && std::isfinite(out);
}

// One pitch value in cents, or false with the message set.
bool readPitch(std::string_view value, int line, double& cents, std::string& message) {
    // The point alone decides the kind of value: "2." is 2 cents, while "2" is the ratio 2/1, or
    // 1200 cents. Cents may be negative, ratios may not.
    if (value.find('.') != std::string_view::npos) {
        if (!readDecimal(value, cents)) {
            fail(message, "Pitch is not a number of cents", line);
            return false;
        }
        return true;
    }
    if (!value.empty() && value[0] == '-') {
        fail(message, "Ratio is negative", line);
        return false;
    }
    // Without a slash, substr takes the whole value as the top and the bottom becomes 1. With two
    // slashes the second stays in the bottom, where readTerm refuses it.
    const std::size_t slash = value.find('/');
    const std::string_view top = value.substr(0, slash);
    const std::string_view bottom =
        slash == std::string_view::npos ? std::string_view("1") : value.substr(slash + 1);
    double numerator = 0.0;
    double denominator = 0.0;
    if (!readTerm(top, numerator) || !readTerm(bottom, denominator)) {
        // Two terms made only of digits can fail in readTerm just by exceeding a double, so that
        // case gets its own message.
        const bool tooLong = !top.empty() && !bottom.empty() &&
                             top.find_first_not_of("0123456789") == std::string_view::npos &&
                             bottom.find_first_not_of("0123456789") == std::string_view::npos;
        fail(message,
             tooLong ? "Ratio term too large" : "Pitch is not a ratio or a number of cents", line);
        return false;
    }
    // The logarithm of zero is not finite, so zero terms must be stopped before the conversion.
    if (numerator == 0.0 || denominator == 0.0) {
        fail(message, "Ratio has a zero term", line);
        return false;
    }
    // Subtracting logarithms avoids a quotient that could overflow or vanish with very large
    // terms. 3/2 gives 1200 * (1.58496 - 1), about 701.955 cents.
    cents = 1200.0 * (std::log2(numerator) - std::log2(denominator));
    return true;
}

// Rounds down where C++ division rounds toward zero, so keys and degrees below the origin land in
// the right period: floorDiv(-1, 12) is -1, leaving remainder 11. The divisor must not be zero.
long long floorDiv(long long a, long long b) {
    long long q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

}  // namespace

Scale standardScale() {
    Scale scale;
    scale.description = "12 equal steps";
    // Starts at 1 because degree 0 is implicit, and runs to 12 so that the last entry, 1200 cents,
    // is the period.
    for (int i = 1; i <= 12; ++i) scale.cents.push_back(100.0 * i);
    return scale;
}

KeyboardMapping defaultMapping() { return KeyboardMapping{}; }

// Resets the scale, then reads description, count and pitches in that order. After a refusal the
// scale may hold the part already read, so callers must go by the result.
bool parseScale(std::string_view text, Scale& scale, std::string& message) {
    scale = Scale{};
    Lines lines(text);
    std::string_view line;

    // The description: the first line that is not a comment, even an empty one.
    bool haveDescription = false;
    while (!haveDescription && lines.next(line)) haveDescription = !isComment(line);
    if (!haveDescription) {
        fail(message, "Scale file ends before its description", lines.number() + 1);
        return false;
    }
    scale.description = std::string(line);

    // Later lines: comments and blank lines carry nothing.
    auto nextValue = [&](std::string_view& value) {
        // Comments need no test of their own: valueOf stops at the leading "!" and returns an
        // empty value, which is skipped like a blank line.
        while (lines.next(line)) {
            value = valueOf(line);
            if (!value.empty()) return true;
        }
        return false;
    };

    std::string_view value;
    if (!nextValue(value)) {
        fail(message, "Scale file ends before the number of pitches", lines.number() + 1);
        return false;
    }
    long long count = 0;
    if (!readInteger(value, count) || count < 0) {
        fail(message, "Number of pitches is not a whole number of 0 or more", lines.number());
        return false;
    }
    if (count > kMaxValues) {
        fail(message, "More than 4096 pitches", lines.number());
        return false;
    }
    // Holds the count's line until a pitch replaces it, so noteFrequencies can name a line even
    // for a scale with no pitches.
    scale.lastPitchLine = lines.number();

    // Pitch lines beyond the count are ignored.
    for (long long i = 0; i < count; ++i) {
        if (!nextValue(value)) {
            char what[96];
            std::snprintf(what, sizeof what, "Scale file ends after %lld of %lld pitches", i,
                          count);
            fail(message, what, lines.number() + 1);
            return false;
        }
        double cents = 0.0;
        if (!readPitch(value, lines.number(), cents, message)) return false;
        scale.cents.push_back(cents);
        scale.lastPitchLine = lines.number();
    }
    message.clear();
    return true;
}

// Reads seven header values in fixed order, then the entries, and last checks that the reference
// note is mapped. As with parseScale, a refused mapping may be partly filled.
bool parseKeyboardMapping(std::string_view text, KeyboardMapping& mapping, std::string& message) {
    mapping = KeyboardMapping{};
    Lines lines(text);
    std::string_view line;

    // The next value line, skipping comments; a blank line where a value is due is refused.
    enum class Got { kValue, kBlank, kEnd };
    // Blank lines are reported rather than skipped, unlike in parseScale, because the header
    // refuses them and the entries allow them only at the end.
    auto nextValue = [&](std::string_view& value) {
        while (lines.next(line)) {
            if (isComment(line)) continue;
            value = valueOf(line);
            return value.empty() ? Got::kBlank : Got::kValue;
        }
        return Got::kEnd;
    };

    static const char* const kHeader[] = {
        "map size",       "first note to retune", "last note to retune", "middle note",
        "reference note", "reference frequency",  "octave degree",
    };
    long long header[7] = {};
    int referenceLine = 0;
    std::string_view value;
    for (int h = 0; h < 7; ++h) {
        char what[96];
        const Got got = nextValue(value);
        if (got != Got::kValue) {
            std::snprintf(what, sizeof what,
                          got == Got::kEnd ? "Mapping file ends before the %s"
                                           : "Empty line where the %s is due",
                          kHeader[h]);
            fail(message, what, got == Got::kEnd ? lines.number() + 1 : lines.number());
            return false;
        }
        // The frequency is the one header value that may have a fraction. It goes straight into
        // the mapping, so header[5] stays 0 and is not read later.
        if (h == 5) {
            double frequency = 0.0;
            if (!readDecimal(value, frequency)) {
                fail(message, "Reference frequency is not a number", lines.number());
                return false;
            }
            if (!(frequency > 0.0)) {
                fail(message, "Reference frequency must be above 0 Hz", lines.number());
                return false;
            }
            mapping.referenceFrequency = frequency;
            continue;
        }
        if (!readInteger(value, header[h])) {
            std::snprintf(what, sizeof what, "The %s is not a whole number", kHeader[h]);
            fail(message, what, lines.number());
            return false;
        }
        if (h == 0 && (header[h] < 0 || header[h] > kMaxValues)) {
            fail(message, "Map size must be 0 to 4096", lines.number());
            return false;
        }
        if (h >= 1 && h <= 4 && (header[h] < 0 || header[h] > 127)) {
            std::snprintf(what, sizeof what, "The %s must be a MIDI note, 0 to 127", kHeader[h]);
            fail(message, what, lines.number());
            return false;
        }
        // The first note was stored on the previous pass, so the two can be compared here; equal
        // notes make a range of one key.
        if (h == 2 && header[1] > header[2]) {
            fail(message, "The last note to retune is below the first", lines.number());
            return false;
        }
        // Kept because whether this note is mapped is known only after the entries have been read.
        if (h == 4) referenceLine = lines.number();
    }
    mapping.size = static_cast<int>(header[0]);
    mapping.firstNote = static_cast<int>(header[1]);
    mapping.lastNote = static_cast<int>(header[2]);
    mapping.middleNote = static_cast<int>(header[3]);
    mapping.referenceNote = static_cast<int>(header[4]);
    mapping.octaveDegree = static_cast<int>(header[6]);

    // Entries: a short tail is unmapped; a blank line counts as the end only when nothing but
    // blank and comment lines follows it.
    int blankLine = 0;
    // Stops once the pattern is full, so lines after the last entry are never read. With size 0 no
    // entry is read at all.
    while (static_cast<int>(mapping.entries.size()) < mapping.size) {
        const Got got = nextValue(value);
        if (got == Got::kEnd) break;
        if (got == Got::kBlank) {
            // Only the first blank line is remembered. If a value follows, the refusal names that
            // line; if the file ends instead, the remaining entries become unmapped.
            if (blankLine == 0) blankLine = lines.number();
            continue;
        }
        if (blankLine != 0) {
            fail(message, "Empty line among the mapping entries", blankLine);
            return false;
        }
        // The lowest 32-bit value marks an unmapped key, so a file cannot use it as a degree;
        // other negative degrees are accepted.
        long long degree = 0;
        if (value == "x" || value == "X") {
            mapping.entries.push_back(kUnmapped);
        } else if (readInteger(value, degree) && degree > kUnmapped) {
            mapping.entries.push_back(static_cast<int>(degree));
        } else {
            fail(message, "Mapping entry is neither a whole number nor x", lines.number());
            return false;
        }
    }
    // Makes the entry count equal the size, which the indexing below and in noteFrequencies relies
    // on.
    while (static_cast<int>(mapping.entries.size()) < mapping.size) {
        mapping.entries.push_back(kUnmapped);
    }

    if (mapping.size > 0) {
        // Finds the reference note's place in the repeating pattern. With middle note 60 and size
        // 12, note 57 gives t = -3, floorDiv gives -1, and i = -3 + 12 = 9.
        const long long t = mapping.referenceNote - mapping.middleNote;
        const long long i = t - floorDiv(t, mapping.size) * mapping.size;
        if (mapping.entries[static_cast<std::size_t>(i)] == kUnmapped) {
            fail(message, "The reference note falls on an unmapped key", referenceLine);
            return false;
        }
    }
    message.clear();
    return true;
}

// Turns each key into a degree, the degree into cents, and the cents into a frequency relative to
// the reference note. Unmapped keys are filled afterwards and the whole table is checked last, so
// its contents count only when the result is true.
bool noteFrequencies(const Scale& scale, const KeyboardMapping& mapping, NoteTable& table,
                     std::string& message) {
    const long long n = static_cast<long long>(scale.cents.size());
    if (n == 0) {
        fail(message, "Scale has no pitches, so nothing repeats", scale.lastPitchLine);
        return false;
    }
    const double period = scale.cents.back();
    // Degrees beyond the scale are reached by adding whole periods, so a period of zero or less
    // would stop the pitch from rising from one repeat to the next.
    if (!(period > 0.0)) {
        fail(message, "Scale's last pitch, its period, must be above 0 cents", scale.lastPitchLine);
        return false;
    }
    // Octave extension: degree d lies q periods above degree r of the first period.
    auto centsOf = [&](long long d) {
        // With 12 equal steps, degree -1 gives q = -1 and r = 11, so -1200 + 1100 = -100 cents.
        // Remainder 0 is the implicit 1/1, hence the index r - 1.
        const long long q = floorDiv(d, n);
        const long long r = d - q * n;
        return static_cast<double>(q) * period + (r == 0 ? 0.0 : scale.cents[r - 1]);
    };
    const long long m = mapping.size;
    // An octave degree of 0 means the scale's own size, so one repeat of the pattern then moves by
    // one period.
    const long long octave = mapping.octaveDegree != 0 ? mapping.octaveDegree : n;
    auto degreeOf = [&](int key, long long& degree) {
        const long long t = key - mapping.middleNote;
        // The linear mapping has no pattern: each key is one degree from its neighbour. Returning
        // here also avoids dividing by zero.
        if (m == 0) {
            degree = t;
            return true;
        }
        // With middle note 60 and size 12, key 75 gives t = 15, j = 1 and i = 3, so its degree is
        // entry 3 plus one octave degree.
        const long long j = floorDiv(t, m);
        const long long i = t - j * m;
        const int entry = mapping.entries[static_cast<std::size_t>(i)];
        if (entry == kUnmapped) return false;
        degree = entry + j * octave;
        return true;
    };

    long long referenceDegree = 0;
    // Repeats the parser's check for mappings filled in by code, so no line number is given.
    if (!degreeOf(mapping.referenceNote, referenceDegree)) {
        message = "The reference note falls on an unmapped key";
        return false;
    }
    const double referenceCents = centsOf(referenceDegree);
    for (int k = 0; k < kNoteCount; ++k) {
        long long degree = 0;
        table.mapped[k] = true;
        // The range is tested before the pattern, so a key outside it counts as mapped even where
        // the pattern has no degree.
        if (k < mapping.firstNote || k > mapping.lastNote) {
            table.frequency[k] = 440.0 * std::pow(2.0, (k - 69) / 12.0);
        } else if (degreeOf(k, degree)) {
            // Only the distance from the reference matters: the reference note gets the reference
            // frequency itself, and a degree 1200 cents higher gets twice that.
            table.frequency[k] = mapping.referenceFrequency *
                                 std::pow(2.0, (centsOf(degree) - referenceCents) / 1200.0);
        } else {
            table.mapped[k] = false;
            table.frequency[k] = 0.0;
        }
    }
    // Needs the finished first pass, since a key may borrow from a higher one. The mapped flags
    // stay false for filled keys, so they are never taken as a source.
    for (int k = 0; k < kNoteCount; ++k) {
        if (table.mapped[k]) continue;
        int from = k - 1;
        while (from >= 0 && !table.mapped[from]) --from;
        if (from < 0) {
            // Reached when no lower key is mapped. The reference note counts as mapped even
            // outside the range, so with a note from 0 to 127 this search ends inside the table.
            from = k + 1;
            while (!table.mapped[from]) ++from;  // the reference note is mapped
        }
        table.frequency[k] = table.frequency[from];
    }
    for (int k = 0; k < kNoteCount; ++k) {
        const double f = table.frequency[k];
        // Extreme cents can push the power to infinity or down to zero. The negated test refuses
        // both, and NaN as well.
        if (!(std::isfinite(f) && f > 0.0)) {
            char text[96];
            std::snprintf(text, sizeof text, "Note %d gets no usable frequency", k);
            message = text;
            return false;
        }
    }
    message.clear();
    return true;
}

}  // namespace korvelin::scala
