// The Scala readers and the conversion to note frequencies: folders of good and bad .scl and
// .kbm fixtures with their expected frequencies or messages, the worked examples, every line
// end, the choices where readers in the field disagree, files that are not files, and a run
// under a decimal-comma locale.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <clocale>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "tests/tuning/decimal_comma_locale.h"
#include "tuning/scala.h"
#include "tuning/tuning_scale.h"

namespace korvelin {
namespace {

namespace fs = std::filesystem;
using scala::KeyboardMapping;
using scala::NoteTable;
using scala::Scale;

const fs::path kData = fs::path(KORVELIN_TUNING_DATA) / "scala";

// Binary mode keeps CR LF pairs as they are on Windows, which the line-end fixtures depend on. A
// file that cannot be opened records a failure and yields an empty string, so the test runs on and
// may report a parser message as well.
std::string readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << path;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The helpers that return a value use EXPECT, because a fatal ASSERT can only stand in a function
// returning void. After a failed parse the caller still gets a Scale, so the first failure in the
// log is the one to look at.
Scale scaleFrom(const std::string& file) {
    Scale scale;
    std::string message;
    EXPECT_TRUE(scala::parseScale(readBytes(kData / file), scale, message)) << file << message;
    return scale;
}

// An empty name stands for the default mapping and touches no file, which lets a table of cases
// leave the mapping out with "".
KeyboardMapping mappingFrom(const std::string& file) {
    if (file.empty()) return scala::defaultMapping();
    KeyboardMapping mapping;
    std::string message;
    EXPECT_TRUE(scala::parseKeyboardMapping(readBytes(kData / file), mapping, message))
        << file << message;
    return mapping;
}

NoteTable tableOf(const Scale& scale, const KeyboardMapping& mapping) {
    // The braces value-initialise the table, so that after a refused conversion the comparisons in
    // expectNotes do not read indeterminate numbers.
    NoteTable table{};
    std::string message;
    EXPECT_TRUE(scala::noteFrequencies(scale, mapping, table, message)) << message;
    return table;
}

struct NoteHz {
    // A MIDI note from 0 to 127. expectNotes indexes the table with it unchecked.
    int note;
    double hz;
};

constexpr double kX = -1.0;  // an unmapped key: it takes the next lower mapped key's frequency

struct PairCase {
    const char* scale;
    const char* mapping;  // empty: the default mapping
    // An absolute tolerance in Hz, applied to every note of the case, so it has to suit the number
    // of decimals written for the expected frequencies.
    double tolerance;
    std::vector<NoteHz> notes;
};

// Checks only the notes listed. For a kX note it walks down to the nearest mapped key and wants
// that key's frequency: with the white-key mapping, note 61 is compared with note 60 and note 66
// with note 65.
void expectNotes(const NoteTable& table, const std::vector<NoteHz>& notes, double tolerance) {
    for (const NoteHz& n : notes) {
        // Comparing doubles with == is sound here: kX is a marker copied unchanged from the case,
        // and no frequency is negative.
        if (n.hz == kX) {
            EXPECT_FALSE(table.mapped[n.note]) << "note " << n.note;
            int lower = n.note - 1;
            while (lower >= 0 && !table.mapped[lower]) --lower;
            // Stops before frequency[-1] is read when no mapped key lies below. It leaves only
            // this function, and the calling test goes on. An unmapped key at the very bottom
            // therefore cannot be listed as kX and has its own test further down.
            ASSERT_GE(lower, 0);
            // Exact on purpose: the unmapped key has to hold the same double as its neighbour, not
            // a value close to it.
            EXPECT_EQ(table.frequency[n.note], table.frequency[lower]) << "note " << n.note;
        } else {
            EXPECT_TRUE(table.mapped[n.note]) << "note " << n.note;
            EXPECT_NEAR(table.frequency[n.note], n.hz, tolerance) << "note " << n.note;
        }
    }
}

TEST(ScalaPairs, WorkedExamplesToANanohertz) {
    const PairCase cases[] = {
        // Twelve equal steps with the default mapping: A4 = 440 Hz on note 69.
        {"good/equal12_blank_description.scl",
         "",
         1e-9,
         {{0, 8.1757989156437},
          {12, 16.3515978312874},
          {21, 27.5},
          {57, 220.0},
          {60, 261.6255653005986},
          {61, 277.1826309768721},
          {69, 440.0},
          {99, 2489.0158697766},
          {127, 12543.853951415975}}},
        // Seven just degrees on the white keys, A = 440 Hz, the black keys unmapped.
        {"good/just7.scl",
         "good/white_keys.kbm",
         1e-9,
         {{0, 8.25},
          {48, 132.0},
          {59, 247.5},
          {60, 264.0},
          {61, kX},
          {62, 297.0},
          {63, kX},
          {64, 330.0},
          {65, 352.0},
          {66, kX},
          {67, 396.0},
          {68, kX},
          {69, 440.0},
          {70, kX},
          {71, 495.0},
          {72, 528.0},
          {127, 12672.0}}},
    };
    for (const PairCase& c : cases) {
        SCOPED_TRACE(c.scale);
        expectNotes(tableOf(scaleFrom(c.scale), mappingFrom(c.mapping)), c.notes, c.tolerance);
    }
}

TEST(ScalaPairs, FixturesGiveTheirFrequencies) {
    const PairCase cases[] = {
        // Figures known to seven places for cents written to fewer places than ours.
        {"good/equal31_cr.scl",
         "good/meantone31.kbm",
         1e-6,
         {{60, 263.0921204}, {69, 440.0}, {81, 880.0}, {0, 8.2216287591}}},
        {"good/equal31_cr.scl",
         "good/subset31_reference_below.kbm",
         2e-6,
         {{60, 400.0}, {61, 418.2936581}, {69, 668.9672036023}}},
        {"good/tritave17.scl",
         "",
         1e-6,
         {{60, 261.6255653006}, {77, 784.8766959}, {94, 2354.6300877}}},
        {"good/four_just.scl",
         "good/three_keys.kbm",
         1e-9,
         {{57, 50.0},
          {59, 87.5},
          {60, 100.0},
          {61, 125.0},
          {62, 175.0},
          {63, 200.0},
          {64, 250.0},
          {65, 350.0},
          {66, 400.0}}},
        // Period 5/1 from bare integers.
        {"good/bare_integers.scl",
         "",
         1e-7,
         {{59, 209.3004522405},
          {60, 261.6255653006},
          {61, 523.2511306012},
          {62, 784.8766959018},
          {63, 1046.5022612024},
          {64, 1308.1278265030},
          {65, 2616.2556530060}}},
        {"good/single_step.scl",
         "",
         1e-7,
         {{0, 17.5252086256},
          {59, 250.0997341119},
          {60, 261.6255653006},
          {61, 273.6825637257},
          {127, 5353.8452114084}}},
        // Unisons, negative cents, a falling ratio, huge terms, "408.", in file order.
        {"good/odd_values.scl",
         "",
         1e-7,
         {{59, 196.2191738774},
          {60, 261.6255653006},
          {61, 261.6255653006},
          {62, 261.6255653006},
          {63, 260.8710511240},
          {64, 130.8127826503},
          {65, 392.4383479509},
          {66, 331.1542844304},
          {67, 523.2511306012},
          {68, 392.4383477547},
          {69, 523.2511306012}}},
        // Keys 21..108 retuned from A = 452 Hz (an integer frequency); the rest stay 12-TET.
        {"good/equal12_blank_description.scl",
         "good/linear_88.kbm",
         1e-7,
         {{0, 8.1757989156},
          {20, 25.9565435987},
          {21, 28.25},
          {60, 268.7608079906},
          {69, 452.0},
          {108, 4300.1729278498},
          {109, 4434.9220956300},
          {127, 12543.8539514160}}},
        // Eleven entries for a size of 12: the missing last one is unmapped.
        {"good/equal12_blank_description.scl",
         "good/short_tail.kbm",
         1e-7,
         {{58, 233.0818807590},
          {59, kX},
          {60, 261.6255653006},
          {69, 440.0},
          {70, 466.1637615181},
          {71, kX},
          {72, 523.2511306012}}},
        // Byte order mark, tabs, lone CR, "X"; octave degree 0 advances by the scale's size;
        // entries below 0 and beyond the scale are pitched by octave extension.
        {"good/equal12_blank_description.scl",
         "good/bom_tabs_cr.kbm",
         1e-7,
         {{54, 110.0},
          {55, 130.8127826503},
          {56, kX},
          {59, 220.0},
          {60, 261.6255653006},
          {61, kX},
          {62, 293.6647679174},
          {63, 220.0},
          {64, 440.0},
          {65, 523.2511306012},
          {66, kX}}},
    };
    for (const PairCase& c : cases) {
        // Names both files, because the same scale appears in several cases with different
        // mappings.
        SCOPED_TRACE(std::string(c.scale) + " " + c.mapping);
        expectNotes(tableOf(scaleFrom(c.scale), mappingFrom(c.mapping)), c.notes, c.tolerance);
    }
}

// Each file is expected to fail in its parser, before any frequency is computed. The messages are
// compared as whole strings, so rewording one in the parser or adding a line to a fixture means
// changing the table too.
TEST(ScalaPairs, RefusalsNameTheLine) {
    const struct {
        const char* file;
        const char* message;
    } cases[] = {
        {"empty.scl", "Scale file ends before its description (line 1)"},
        {"only_comments.scl", "Scale file ends before its description (line 3)"},
        {"no_count.scl", "Scale file ends before the number of pitches (line 2)"},
        {"count_text.scl", "Number of pitches is not a whole number of 0 or more (line 2)"},
        {"count_negative.scl", "Number of pitches is not a whole number of 0 or more (line 2)"},
        {"too_many.scl", "More than 4096 pitches (line 2)"},
        {"words_pitch.scl", "Pitch is not a ratio or a number of cents (line 4)"},
        {"short_by_one.scl", "Scale file ends after 16 of 17 pitches (line 19)"},
        {"blank_among_pitches.scl", "Scale file ends after 3 of 4 pitches (line 7)"},
        {"negative_ratio.scl", "Ratio is negative (line 3)"},
        {"negative_integer.scl", "Ratio is negative (line 3)"},
        {"zero_numerator.scl", "Ratio has a zero term (line 3)"},
        {"zero_denominator.scl", "Ratio has a zero term (line 3)"},
        {"zero_integer.scl", "Ratio has a zero term (line 3)"},
        {"two_slashes.scl", "Pitch is not a ratio or a number of cents (line 3)"},
        {"decimal_comma.scl", "Pitch is not a ratio or a number of cents (line 3)"},
        {"glued_letters.scl", "Pitch is not a ratio or a number of cents (line 3)"},
        {"two_points.scl", "Pitch is not a number of cents (line 3)"},
        {"huge_term.scl", "Ratio term too large (line 3)"},
        {"empty.kbm", "Mapping file ends before the map size (line 1)"},
        {"reference_on_x.kbm", "The reference note falls on an unmapped key (line 6)"},
        {"zero_frequency.kbm", "Reference frequency must be above 0 Hz (line 6)"},
        {"negative_frequency.kbm", "Reference frequency must be above 0 Hz (line 6)"},
        {"nan_frequency.kbm", "Reference frequency is not a number (line 6)"},
        {"word_frequency.kbm", "Reference frequency is not a number (line 6)"},
        {"missing_octave_degree.kbm", "Mapping file ends before the octave degree (line 8)"},
        {"blank_in_header.kbm", "Empty line where the reference frequency is due (line 6)"},
        {"blank_among_entries.kbm", "Empty line among the mapping entries (line 11)"},
        {"word_entry.kbm", "Mapping entry is neither a whole number nor x (line 9)"},
        {"first_above_last.kbm", "The last note to retune is below the first (line 3)"},
        {"middle_out_of_range.kbm", "The middle note must be a MIDI note, 0 to 127 (line 4)"},
        {"reference_far_away.kbm", "The reference note must be a MIDI note, 0 to 127 (line 5)"},
        {"size_text.kbm", "The map size is not a whole number (line 1)"},
        {"huge_size.kbm", "Map size must be 0 to 4096 (line 1)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string bytes = readBytes(kData / "bad" / c.file);
        std::string message;
        bool read = false;
        // The extension alone picks the parser, so a new fixture must end in .scl or .kbm;
        // anything but .scl is read as a mapping.
        if (fs::path(c.file).extension() == ".scl") {
            Scale scale;
            read = scala::parseScale(bytes, scale, message);
        } else {
            KeyboardMapping mapping;
            read = scala::parseKeyboardMapping(bytes, mapping, message);
        }
        // EXPECT rather than ASSERT, so that a file wrongly accepted still shows what message was
        // left.
        EXPECT_FALSE(read);
        EXPECT_EQ(message, c.message);
    }
}

// These files are well-formed, so parseScale accepts them, and it is noteFrequencies that refuses
// them for want of a rising period. Its message still gives a line of the file although it is
// handed no text, so the parsed Scale has to carry that line number along.
TEST(ScalaPairs, ScalesThatReadButCannotTune) {
    const struct {
        const char* file;
        const char* message;
    } cases[] = {
        {"no_pitches.scl", "Scale has no pitches, so nothing repeats (line 2)"},
        {"zero_period.scl", "Scale's last pitch, its period, must be above 0 cents (line 5)"},
        {"falling_period.scl", "Scale's last pitch, its period, must be above 0 cents (line 4)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        Scale scale;
        std::string message;
        // Fatal, because a refusal by the parser would leave its own message and the check of the
        // conversion would mean nothing.
        ASSERT_TRUE(scala::parseScale(readBytes(kData / "bad" / c.file), scale, message));
        NoteTable table;
        EXPECT_FALSE(scala::noteFrequencies(scale, scala::defaultMapping(), table, message));
        EXPECT_EQ(message, c.message);
    }
}

TEST(ScalaPairs, KeysBeyondAnyUsableFrequencyAreRefused) {
    // Octave degree 2^31 - 1 per pattern sends the outer keys out of a double's range.
    KeyboardMapping mapping;
    // The pattern is one key long, so key 0 lies 60 patterns below the middle note, or 60 *
    // 2147483647 degrees. That product does not fit in 32 bits, and at 12 degrees to the octave it
    // is some 10^10 octaves, far below the smallest double. Key 60 itself would still be 440 Hz;
    // the refusal names the lowest note that fails.
    std::string message;
    ASSERT_TRUE(
        scala::parseKeyboardMapping("1\n0\n127\n60\n60\n440\n2147483647\n0\n", mapping, message));
    NoteTable table;
    EXPECT_FALSE(scala::noteFrequencies(scala::standardScale(), mapping, table, message));
    EXPECT_EQ(message, "Note 0 gets no usable frequency");
}

// Every line end, a final line end or none, and a byte order mark read the same scale.
TEST(ScalaText, EveryLineEndReadsTheSame) {
    // Eleven lines for seven pitches: the comments before the description and between pitches must
    // not be counted, and the "E" after 5/4 must be dropped.
    const std::string lines[] = {"! a comment", "Just major", "7",   "9/8",  "5/4 E", "! between",
                                 "4/3",         "3/2",        "5/3", "15/8", "2/1"};
    const struct {
        const char* label;
        std::vector<std::string_view> ends;  // used in turn
        bool finalEnd;
        bool bom;
    } cases[] = {
        {"LF", {"\n"}, true, false},
        {"CR LF", {"\r\n"}, true, false},
        {"CR", {"\r"}, true, false},
        {"mixed", {"\n", "\r\n", "\r"}, true, false},
        {"no final end", {"\n"}, false, false},
        {"CR LF with BOM", {"\r\n"}, false, true},
    };
    // Filled by the first case and compared with all the later ones. Empty cents mean that it has
    // not been set yet, so the first case is compared with itself and rests on the fixed values
    // checked above it.
    Scale reference;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::string text = c.bom ? "\xEF\xBB\xBF" : "";
        for (std::size_t i = 0; i < std::size(lines); ++i) {
            text += lines[i];
            if (i + 1 < std::size(lines) || c.finalEnd) text += c.ends[i % c.ends.size()];
        }
        Scale scale;
        std::string message;
        ASSERT_TRUE(scala::parseScale(text, scale, message)) << message;
        EXPECT_EQ(scale.description, "Just major");
        ASSERT_EQ(scale.cents.size(), 7u);
        EXPECT_NEAR(scale.cents[1], 386.3137138648, 1e-9);
        // Exact, since log2(2) is exactly 1; the 5/4 above is irrational in cents and needs a
        // tolerance.
        EXPECT_EQ(scale.cents[6], 1200.0);
        if (reference.cents.empty()) reference = scale;
        EXPECT_EQ(scale.cents, reference.cents);
    }
}

// The leading tab must survive, and so must the byte E9, which on its own is not valid UTF-8: the
// description is compared as bytes, neither trimmed nor converted.
TEST(ScalaText, DescriptionsAreKeptAsWritten) {
    const struct {
        const char* file;
        const char* description;
    } cases[] = {
        {"good/equal12_blank_description.scl", ""},
        {"good/equal12_crlf_bom.scl", ""},
        {"good/just7.scl", "Just major, white keys"},
        {"good/odd_values.scl", "\tOdd but valid values \xE9"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(scaleFrom(c.file).description, c.description) << c.file;
    }
    // Exact comparison of the vectors: the byte order mark and the CR LF ends must not change a
    // single pitch.
    EXPECT_EQ(scaleFrom("good/equal12_crlf_bom.scl").cents,
              scaleFrom("good/equal12_blank_description.scl").cents);
}

// A decimal point decides how a value is read. "408." is 408 cents, while "3" without a point is
// the ratio 3/1, or 1200 * log2(3) = 1901.955 cents.
TEST(ScalaText, ValuesEndAtABlankOrACommentMark) {
    const struct {
        const char* line;
        double cents;
    } cases[] = {
        {"100.0 cents", 100.0},
        {"100.0\tC#", 100.0},
        {"5/4   E\\", 386.3137138648},
        {"555/524 ! c#", 99.5051516400},
        {"408.", 408.0},
        {".5", 0.5},
        {"-5.0", -5.0},
        {"  +12.25  ", 12.25},
        {"3", 1901.9550008654},
        {"2147483647/2147483646", 1200.0 * std::log2(2147483647.0 / 2147483646.0)},
    };
    for (const auto& c : cases) {
        Scale scale;
        std::string message;
        ASSERT_TRUE(scala::parseScale(std::string("d\n1\n") + c.line + "\n", scale, message))
            << c.line << ": " << message;
        // The tolerance grows with the value because the last case is only about 8e-7 cents. A
        // fixed 1e-6 would accept 0 there, while 1e-5 of the value still leaves room for rounding
        // in the quotient. The small constant keeps the tolerance above zero.
        EXPECT_NEAR(scale.cents[0], c.cents, std::fabs(c.cents) * 1e-5 + 1e-12) << c.line;
    }
}

// Where readers in the field part ways, these are ours.
TEST(ScalaChoices, OctaveDegreeCountsScaleDegrees) {
    // A white-key mapping (octave degree 7) on a 12-note scale: the pattern advances 7 degrees,
    // so note 60 is degree -7 from the reference (another reading would put 246.94 Hz there).
    const std::string whiteKeys =
        "12\n0\n127\n60\n69\n440.0\n7\n0\nx\n1\nx\n2\n3\nx\n4\nx\n5\nx\n6\n";
    KeyboardMapping mapping;
    std::string message;
    ASSERT_TRUE(scala::parseKeyboardMapping(whiteKeys, mapping, message));
    const NoteTable table = tableOf(scala::standardScale(), mapping);
    // Note 69 is the tenth key of the pattern and maps to degree 5, note 60 to degree 0, so note
    // 60 lies five equal steps below: 440 * 2^(-5/12) = 329.63 Hz. One pattern up, note 72 is
    // degree 7, two steps above the reference, 493.88 Hz; one pattern down, note 48 is degree -7,
    // twelve steps below it, 220 Hz.
    expectNotes(table,
                {{48, 220.0},
                 {60, 329.6275569129},
                 {61, kX},
                 {62, 349.2282314330},
                 {69, 440.0},
                 {72, 493.8833012561}},
                1e-7);
}

// A mapping lists size, first and last note, middle note, reference note, reference frequency and
// octave degree, then the entries. The parsed entries always number exactly the size here: a short
// list is filled up with kUnmapped and a long one is cut. "words" in the first case would be
// refused if it were read as an entry, so accepting the text shows that reading has stopped.
TEST(ScalaChoices, ShortMappingsAndIgnoredLines) {
    const struct {
        const char* what;
        std::string text;
        int size;
        std::vector<int> entries;
    } cases[] = {
        {"size 0 reads no entries and ignores the octave degree",
         "0\n0\n127\n60\n60\n261.6\n127\n3\nwords\n",
         0,
         {}},
        {"a short tail is unmapped",
         "4\n0\n127\n60\n60\n261.6\n4\n0\n1\n",
         4,
         {0, 1, scala::kUnmapped, scala::kUnmapped}},
        {"more entries than the size are ignored",
         "2\n0\n127\n60\n60\n261.6\n2\n0\n1\n5\nx\n",
         2,
         {0, 1}},
        {"blank lines after a complete map", "2\n0\n127\n60\n60\n261.6\n2\n0\n1\n\n\n", 2, {0, 1}},
        {"comments between every value",
         "!a\n2\n!b\n0\n127\n!c\n60\n60\n261.6\n2\n!d\n0\n!e\nx\n",
         2,
         {0, scala::kUnmapped}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KeyboardMapping mapping;
        std::string message;
        ASSERT_TRUE(scala::parseKeyboardMapping(c.text, mapping, message)) << message;
        EXPECT_EQ(mapping.size, c.size);
        EXPECT_EQ(mapping.entries, c.entries);
    }
}

TEST(ScalaChoices, AnUnmappedKeyAtTheBottomTakesTheNextHigherKey) {
    KeyboardMapping mapping;
    std::string message;
    // Key 0 (t = -60, a multiple of 3) lands on the unmapped entry 0.
    ASSERT_TRUE(
        scala::parseKeyboardMapping("3\n0\n127\n60\n61\n440\n3\nx\n1\n2\n", mapping, message));
    // Key 1 is t = -59 = -20 * 3 + 1, so it falls on entry 1 and is mapped. The remainder has to
    // be taken downwards for keys below the middle note; C++'s % would give -2. The reference is
    // note 61 because note 60 is itself unmapped here, and a reference on such a key is refused.
    const NoteTable table = tableOf(scala::standardScale(), mapping);
    EXPECT_FALSE(table.mapped[0]);
    EXPECT_TRUE(table.mapped[1]);
    EXPECT_EQ(table.frequency[0], table.frequency[1]);
}

// The scale as a file on disk, through TuningScale.
class ScalaFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // The test's name is part of the path, so that the fixture's tests do not share a
        // directory.
        dir_ =
            fs::temp_directory_path() /
            ("korvelin-scala-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    // Runs after a fatal assertion in the test body too, so the pipe and the large file do not
    // stay behind.
    void TearDown() override { fs::remove_all(dir_); }
    // Returns a temporary: a c_str() taken from it is valid only to the end of the full
    // expression, so pass it straight into the call.
    std::string path(const char* file) { return (kData / file).string(); }
    fs::path dir_;
    TuningScale scale_;
};

TEST_F(ScalaFiles, APairTunesEveryNoteAndNamesBothFiles) {
    ASSERT_TRUE(
        scale_.readScalaFiles(path("good/just7.scl").c_str(), path("good/white_keys.kbm").c_str()))
        << scale_.errorText();
    // The displayed name joins the two file names without their folders and extensions.
    EXPECT_STREQ(scale_.name(), "just7 / white_keys");
    EXPECT_NEAR(scale_.noteFrequency(59), 247.5, 1e-9);
    EXPECT_NEAR(scale_.noteFrequency(69), 440.0, 1e-9);
    EXPECT_NEAR(scale_.noteFrequency(61), 264.0, 1e-9);  // unmapped: the key below
    EXPECT_STREQ(scale_.errorText(), "");
}

TEST_F(ScalaFiles, EitherFileAloneTakesTheOthersDefault) {
    ASSERT_TRUE(scale_.readScalaFiles(path("good/just7.scl").c_str(), ""));
    EXPECT_STREQ(scale_.name(), "just7");
    EXPECT_NEAR(scale_.noteFrequency(60), 261.6255653005986, 1e-9);
    EXPECT_NEAR(scale_.noteFrequency(63), 261.6255653005986 * 4.0 / 3.0, 1e-9);  // degree 3

    // Reuses the object that has just read just7: with no scale file given, the earlier scale must
    // give way to 12 equal rather than stay under the new mapping.
    ASSERT_TRUE(scale_.readScalaFiles("", path("good/linear_88.kbm").c_str()));
    EXPECT_STREQ(scale_.name(), "12 equal / linear_88");
    EXPECT_NEAR(scale_.noteFrequency(69), 452.0, 1e-9);
}

TEST_F(ScalaFiles, ARefusalLeavesTheStandardScaleAndSaysWhere) {
#ifndef _WIN32
    // A pipe with no writer would block a reader that opened it plainly.
    const std::string fifo = (dir_ / "pipe.scl").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
#endif
    const std::string large = (dir_ / "large.scl").string();
    {
        std::ofstream out(large, std::ios::binary);
        // The first 12 bytes are a complete scale and the rest is one long comment line, so only
        // the size, 1 MiB plus 12 bytes, can be the reason for the refusal. The enclosing block
        // closes the stream, which flushes the file before it is read.
        out << "large\n1\n2/1\n" << std::string(1024 * 1024, '!');
    }
    const struct {
        std::string scale;
        std::string mapping;
        std::string message;
    } cases[] = {
        {path("bad/words_pitch.scl"), "",
         path("bad/words_pitch.scl") + ": Pitch is not a ratio or a number of cents (line 4)"},
        {path("good/just7.scl"), path("bad/reference_on_x.kbm"),
         path("bad/reference_on_x.kbm") + ": The reference note falls on an unmapped key (line 6)"},
        {path("bad/zero_period.scl"), "",
         path("bad/zero_period.scl") +
             ": Scale's last pitch, its period, must be above 0 cents (line 5)"},
        {(dir_ / "missing.scl").string(), "",
         (dir_ / "missing.scl").string() + ": Not a readable file"},
        {dir_.string(), "", dir_.string() + ": Not a regular file"},
#ifndef _WIN32
        {fifo, "", fifo + ": Not a regular file"},
#endif
        {large, "", large + ": File larger than 1 MiB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scale);
        EXPECT_FALSE(scale_.readScalaFiles(c.scale.c_str(), c.mapping.c_str()));
        EXPECT_EQ(std::string(scale_.errorText()), c.message);
        // A good scale with a bad mapping must not be half applied, so every note is checked, at
        // exactly 100 cents a key. ASSERT ends the test at the first wrong note instead of
        // reporting each one.
        for (int n = 0; n < TuningScale::kNoteCount; ++n) ASSERT_EQ(scale_.cents(n), 100.0 * n);
        EXPECT_EQ(scale_.baseFrequency(), TuningScale::kStandardBase);
    }
}

TEST(ScalaLocale, NumbersUseADecimalPointUnderADecimalCommaLocale) {
    // Must come before the locale is switched, as it saves the one in force. The search can change
    // the locale even when it returns null, if a listed locale is installed but has no decimal
    // comma; the guard also covers that, and the return made by GTEST_SKIP.
    testing::LocaleGuard guard;
    const char* chosen = testing::useDecimalCommaLocale();
    if (chosen == nullptr) {
        GTEST_SKIP() << "no locale with a decimal comma is installed (e.g. generate de_DE.UTF-8 "
                        "with the Debian package 'locales' and locale-gen)";
    }
    SCOPED_TRACE(chosen);
    Scale scale;
    KeyboardMapping mapping;
    std::string message;
    ASSERT_TRUE(scala::parseScale("d\n2\n100.25\n1200.0\n", scale, message)) << message;
    // 100.25 and 440.5 have exact binary forms, so equality is fair. A conversion that followed
    // the locale would stop at the point and lose the fraction.
    EXPECT_EQ(scale.cents[0], 100.25);
    EXPECT_FALSE(scala::parseScale("d\n1\n100,25\n", scale, message));
    ASSERT_TRUE(scala::parseKeyboardMapping("0\n0\n127\n60\n69\n440.5\n0\n", mapping, message));
    EXPECT_EQ(mapping.referenceFrequency, 440.5);
    expectNotes(tableOf(scaleFrom("good/just7.scl"), mappingFrom("good/white_keys.kbm")),
                {{59, 247.5}, {60, 264.0}}, 1e-9);
}

TEST(ShippedScalaExamples, LoadAndTuneAJustThird) {
    TuningScale scale;
    const std::string dir = KORVELIN_EXAMPLES;
    ASSERT_TRUE(
        scale.readScalaFiles((dir + "/just-major.scl").c_str(), (dir + "/white-keys.kbm").c_str()))
        << scale.errorText();
    EXPECT_STREQ(scale.name(), "just-major / white-keys");
    // The ratio does not depend on the reference frequency, so it tests the scale's third alone;
    // the line below pins the pitch.
    EXPECT_NEAR(scale.noteFrequency(64) / scale.noteFrequency(60), 5.0 / 4.0, 1e-12);
    EXPECT_NEAR(scale.noteFrequency(69), 440.0, 1e-9);
}

}  // namespace
}  // namespace korvelin
