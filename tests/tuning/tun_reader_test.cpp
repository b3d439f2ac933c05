/*
 * Exercises the tuning-file reader of TuningScale through its public results: the return value,
 * error text, name, base frequency and the cents of each note. Tests get their input either from
 * stored good and bad fixtures or from text that the fixture class writes into a temporary folder,
 * and both ways end in readTunFile on a scale. Several tests pass their text through
 * forEachLineEnd, which rewrites it in every line-end style and expects the same outcome each
 * time. Inputs that could block a reader for ever are read on another thread with a deadline. Many
 * cases reuse one scale without resetting it, so they also rely on every read starting again from
 * the standard state.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <clocale>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <sys/stat.h>
#endif

#include "tests/support/hang_guard.h"
#include "tests/tuning/decimal_comma_locale.h"
#include "tuning/tuning_file.h"
#include "tuning/tuning_scale.h"

namespace korvelin {
namespace {

namespace fs = std::filesystem;

const fs::path kData = KORVELIN_TUNING_DATA;
constexpr double kStandardBase = TuningScale::kStandardBase;

// Binary mode keeps CR LF pairs and zero bytes as they are on Windows too, which the line-end
// rewriting depends on. A path that cannot be opened gives an empty string, not an error.
std::string readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Truncation matters because a test often writes the same file name many times: a shorter text
// must not keep the tail of a longer one. The stream closes on return, so the bytes are flushed
// before a caller reads the file.
void writeBytes(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

struct LineEnd {
    const char* label;
    // A view with an explicit length, because a zero byte held as a plain C string would count as
    // no bytes at all.
    std::string_view bytes;
};

// Every way a line can end, the zero byte included.
constexpr std::array<LineEnd, 4> kLineEnds{{
    {"CR LF", "\r\n"},
    {"LF", "\n"},
    {"CR", "\r"},
    {"zero byte", std::string_view("\0", 1)},
}};

// The text with each of its line ends (CR LF, CR or LF) replaced by `end`; empty lines stay
// where they are, and the last line ends with `end` only when finalEnd is set.
std::string withLineEnds(std::string_view text, std::string_view end, bool finalEnd) {
    // Starts with one open line, so text without a line end still yields a line. For example
    // "a\r\n\nb" becomes "a", "" and "b".
    std::vector<std::string> lines(1);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            // Steps over the LF of a CR LF pair. Without this the pair would count as two ends and
            // add an empty line that the text does not have.
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            lines.emplace_back();
        } else {
            lines.back() += text[i];
        }
    }
    // Text that ends in a line end leaves one open, empty line behind it, which is not a line of
    // its own: "a\n" must give "a", and then `end` only if finalEnd asks for it. Only one such
    // line is dropped, so "a\n\n" keeps its empty second line. The size check keeps the single
    // line of an empty text.
    if (lines.size() > 1 && lines.back().empty()) lines.pop_back();
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        out += lines[i];
        if (i + 1 < lines.size() || finalEnd) out += end;
    }
    return out;
}

// Calls body(bytes, label) with the text in every line-end style, with and without a final end.
template <typename Body>
void forEachLineEnd(std::string_view text, Body body) {
    // Four styles, each with and without a final end, make eight calls. An ASSERT that fails
    // inside body leaves only that call, so the remaining variants still run.
    for (const LineEnd& end : kLineEnds) {
        for (const bool finalEnd : {true, false}) {
            const std::string label =
                std::string(end.label) + (finalEnd ? ", final line end" : ", no final line end");
            SCOPED_TRACE(label);
            body(withLineEnds(text, end.bytes, finalEnd));
        }
    }
}

// Exact comparison is sound here: the standard pitches are whole multiples of 100, which a double
// holds without rounding.
void expectStandardPitches(const TuningScale& scale) {
    EXPECT_EQ(scale.baseFrequency(), kStandardBase);
    for (int n = 0; n < TuningScale::kNoteCount; ++n) EXPECT_EQ(scale.cents(n), 100.0 * n) << n;
}

// No tolerance on purpose: the same digits read twice must give the same doubles, whatever ends
// the lines.
void expectSamePitches(const TuningScale& a, const TuningScale& b) {
    EXPECT_EQ(a.baseFrequency(), b.baseFrequency());
    for (int n = 0; n < TuningScale::kNoteCount; ++n) EXPECT_EQ(a.cents(n), b.cents(n)) << n;
}

// Each test writes its files into a folder of its own; ctest runs tests side by side.
class TunReader : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The random number keeps two runs of the same test apart, for example from two build
        // trees that share one temporary folder.
        std::string leaf = std::string("korvelin.") + info->test_suite_name() + "." + info->name() +
                           "." + std::to_string(std::random_device{}());
        // Names of parameterised tests contain slashes, which would otherwise turn the leaf into
        // nested folders.
        for (char& c : leaf) {
            if (c == '/') c = '_';
        }
        dir_ = fs::path(::testing::TempDir()) / leaf;
        fs::create_directories(dir_);
    }
    void TearDown() override {
        // The overload with an error code does not throw, so a folder that cannot be removed does
        // not turn a passing test into a failing one.
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    // Writes the bytes as a file of this test's folder and reads it into scale_.
    bool load(std::string_view bytes, const std::string& fileName = "scale.tun") {
        // The file name is a parameter because the reader derives the scale's name from it; tests
        // that compare names pass the fixture's own name here.
        const fs::path path = dir_ / fileName;
        writeBytes(path, bytes);
        return scale_.readTunFile(path.string().c_str());
    }

    bool loadFixture(const std::string& relative) {
        return scale_.readTunFile((kData / relative).string().c_str());
    }

    fs::path dir_;
    // Shared by successive loads within one test. In NoteKeysAndValues, for instance, the "tone 1"
    // line expects 100 cents right after a case that set note 1 to 0, so a value left from the
    // earlier file would show up as a failure.
    TuningScale scale_;
};

TEST_F(TunReader, JustIntonationFileWithEverySectionKind) {
    // CR LF file: an integer section before the exact one, ignored sections around them.
    ASSERT_TRUE(loadFixture("good/just_intonation.tun")) << scale_.errorText();
    EXPECT_STREQ(scale_.errorText(), "");
    EXPECT_STREQ(scale_.name(), "just_intonation");
    EXPECT_EQ(scale_.baseFrequency(), 8.1757989156437);
    EXPECT_EQ(scale_.cents(0), 0.0);
    EXPECT_EQ(scale_.cents(1), 111.7312852697778);  // not the integer section's 112
    EXPECT_EQ(scale_.cents(7), 701.9550008653874);
    EXPECT_EQ(scale_.cents(11), 1088.268714730222);
    EXPECT_EQ(scale_.cents(12), 1200.0);
    // The octave repeats upward from note 12.
    EXPECT_EQ(scale_.cents(24), 2400.0);
    EXPECT_NEAR(scale_.cents(25), 2400.0 + 111.7312852697778, 1e-9);
    // Note 127 is ten octaves above note 7 (10 * 12 + 7). The repeated notes are sums of rounded
    // doubles, hence the small tolerance here, while values read straight from the file are
    // compared exactly.
    EXPECT_NEAR(scale_.cents(127), 10 * 1200.0 + 701.9550008653874, 1e-9);
}

TEST_F(TunReader, IntegerSectionFile) {
    ASSERT_TRUE(loadFixture("good/integer_section.tun")) << scale_.errorText();
    EXPECT_STREQ(scale_.name(), "integer_section");
    EXPECT_EQ(scale_.baseFrequency(), kStandardBase);  // basefreq is not read in this section
    EXPECT_EQ(scale_.cents(60), 6000.0);               // 6000.9 loses its fraction
    EXPECT_EQ(scale_.cents(69), 6950.0);
    EXPECT_EQ(scale_.cents(70), 7025.0);  // tabs around the key and text after the number
    EXPECT_EQ(scale_.cents(0), 0.0);      // "note -1" and "note 128" are ignored
    EXPECT_EQ(scale_.cents(1), 100.0);
    EXPECT_EQ(scale_.cents(127), 12700.0);
    EXPECT_EQ(scale_.cents(71), 7100.0);  // no extension from an integer section
}

TEST_F(TunReader, ExactSectionWinsWhenItComesFirst) {
    // CR file: the exact section, then an integer section that is discarded.
    ASSERT_TRUE(loadFixture("good/exact_before_integer.tun")) << scale_.errorText();
    EXPECT_EQ(scale_.cents(60), 6010.5);
    EXPECT_EQ(scale_.cents(61), 6100.0);
    EXPECT_EQ(scale_.cents(126), 12600.0);  // note 127 was given: nothing is extended
}

// A section tag counts as tuning data even with no notes under it, so this succeeds where a file
// without any tuning section ends in "No tuning data found!".
TEST_F(TunReader, TuningTagAloneGivesTheStandardPitches) {
    ASSERT_TRUE(loadFixture("good/tuning_tag_only.tun")) << scale_.errorText();
    EXPECT_STREQ(scale_.name(), "tuning_tag_only");
    expectStandardPitches(scale_);
}

TEST_F(TunReader, GoodFixturesReadTheSameWithEveryLineEnd) {
    for (const char* file : {"just_intonation.tun", "integer_section.tun",
                             "exact_before_integer.tun", "tuning_tag_only.tun"}) {
        SCOPED_TRACE(file);
        // The reference is a separate scale read from the untouched fixture, because load()
        // overwrites scale_ on each variant.
        TuningScale original;
        ASSERT_TRUE(original.readTunFile((kData / "good" / file).string().c_str()));
        const std::string text = readBytes(kData / "good" / file);
        forEachLineEnd(text, [&](const std::string& bytes) {
            ASSERT_TRUE(load(bytes, file)) << scale_.errorText();
            EXPECT_STREQ(scale_.name(), original.name());
            expectSamePitches(scale_, original);
        });
    }
}

TEST_F(TunReader, BadFixturesGiveTheirMessageWithEveryLineEnd) {
    struct Case {
        const char* file;
        const char* message;
    };
    // The line numbers in the syntax errors must come out the same in all eight variants, so a CR
    // LF pair has to count as one line end and a zero byte as a full one.
    const Case cases[] = {
        {"missing_equals.tun", "Syntax error: '=' missing! (line 8)"},
        {"tag_comment.tun",
         "Syntax error: Section-tag must be the only string in the line! (line 2)"},
        {"unclosed_tag.tun",
         "Syntax error: Section-tag must be the only string in the line! (line 3)"},
        {"no_data.tun", "No tuning data found!"},
        {"zero_basefreq.tun", "Base frequency must be a positive finite number"},
        {"negative_basefreq.tun", "Base frequency must be a positive finite number"},
        {"infinite_basefreq.tun", "Base frequency must be a positive finite number"},
        {"infinite_cents.tun", "Unusable frequency for note 5"},
        {"vanishing_cents.tun", "Unusable frequency for note 3"},
        {"runaway_extension.tun", "Unusable frequency for note 13"},
        {"integer_overflow.tun", "Unusable frequency for note 60"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Reads the fixture as stored first; the rewritten copies below keep its file name but lie
        // in the test's own folder.
        EXPECT_FALSE(loadFixture(std::string("bad/") + c.file));
        EXPECT_STREQ(scale_.errorText(), c.message);
        forEachLineEnd(readBytes(kData / "bad" / c.file), [&](const std::string& bytes) {
            EXPECT_FALSE(load(bytes, c.file));
            EXPECT_STREQ(scale_.errorText(), c.message);
        });
    }
}

// A syntax error stops the read midway and leaves a partly filled scale: the base frequency and
// the exact notes seen so far stay, but the steps that follow a complete read, applying integer
// values and extending upward, do not happen. An unusable frequency, tested next, leaves the
// standard pitches instead.
TEST_F(TunReader, FailureKeepsExactNotesReadBeforeTheFailingLine) {
    EXPECT_FALSE(loadFixture("bad/missing_equals.tun"));
    EXPECT_STREQ(scale_.name(), "missing_equals");
    EXPECT_EQ(scale_.baseFrequency(), 300.0);
    EXPECT_EQ(scale_.cents(1), 150.0);
    EXPECT_EQ(scale_.cents(2), 250.0);
    EXPECT_EQ(scale_.cents(3), 300.0);    // the failing line
    EXPECT_EQ(scale_.cents(4), 400.0);    // after it
    EXPECT_EQ(scale_.cents(5), 500.0);    // integer values are never applied
    EXPECT_EQ(scale_.cents(14), 1400.0);  // no extension from note 2
}

TEST_F(TunReader, UnusableFrequenciesLeaveStandardPitchesAndTheName) {
    for (const char* file : {"zero_basefreq.tun", "infinite_cents.tun", "runaway_extension.tun",
                             "integer_overflow.tun"}) {
        SCOPED_TRACE(file);
        EXPECT_FALSE(loadFixture(std::string("bad/") + file));
        // The name is set although the read fails, so adding the extension back must give the
        // fixture's file name.
        EXPECT_EQ(std::string(scale_.name()) + ".tun", file);
        expectStandardPitches(scale_);
    }
}

TEST_F(TunReader, LineOf509CharactersIsReadAndOf510Rejected) {
    struct Case {
        const char* where;
        const char* head;  // lines between "[Tuning]" and the long line
        // Builds a line of exactly `length` characters. The lambdas capture nothing, so they
        // convert to this plain function pointer. Each subtracts its fixed prefix from the length:
        // "note 1 = 150." is 13 characters, so 509 leaves 496 zeros.
        std::string (*line)(std::size_t length);
    };
    const Case cases[] = {
        {"comment in the exact section", "[Exact Tuning]\n",
         [](std::size_t n) { return ";" + std::string(n - 1, 'x'); }},
        {"text in an ignored section", "[Info]\n",
         [](std::size_t n) { return std::string(n, 'x'); }},
        {"comment ending in blanks", "",
         [](std::size_t n) { return "; x" + std::string(n - 3, ' '); }},
        {"blanks only", "", [](std::size_t n) { return std::string(n, '\t'); }},
        {"note with a long number", "[Exact Tuning]\n",
         [](std::size_t n) { return "note 1 = 150." + std::string(n - 13, '0'); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        const std::string head = std::string("[Tuning]\n") + c.head;
        // The long line follows the head directly, so its number is one more than the line ends in
        // the head: 2 after "[Tuning]" alone, 3 when another tag follows it.
        const int lineNumber = 1 + static_cast<int>(std::count(head.begin(), head.end(), '\n'));
        // Guards the builders' own arithmetic; a prefix counted wrongly would move the limit being
        // tested.
        ASSERT_EQ(c.line(509).size(), 509u);
        forEachLineEnd(head + c.line(509), [&](const std::string& bytes) {
            EXPECT_TRUE(load(bytes)) << scale_.errorText();
            // Only the note case starts with 'n'. It must give 150 although the number runs up to
            // the last allowed character; in the other cases note 1 keeps its standard 100.
            EXPECT_EQ(scale_.cents(1), c.line(509)[0] == 'n' ? 150.0 : 100.0);
        });
        // One character more must fail for every kind of line, even for comments, blanks and text
        // in ignored sections whose content has no effect.
        forEachLineEnd(head + c.line(510), [&](const std::string& bytes) {
            EXPECT_FALSE(load(bytes));
            EXPECT_EQ(scale_.errorText(),
                      "Line too long (line " + std::to_string(lineNumber) + ")");
        });
    }
}

TEST_F(TunReader, LineNumbersCountLinesOfBlanksButNotEmptyLines) {
    const std::string text = "\n\n[Tuning]\n\n   \n\t\n\nnote 1 = 100\n\nnote 2 200\n";
    forEachLineEnd(text, [&](const std::string& bytes) {
        EXPECT_FALSE(load(bytes));
        EXPECT_STREQ(scale_.errorText(), "Syntax error: '=' missing! (line 5)");
    });
}

TEST_F(TunReader, SectionTags) {
    enum Kind { kInteger, kExact, kIgnored, kSyntaxError };
    struct Case {
        const char* tag;
        Kind kind;
    };
    // Blanks around the brackets are dropped and case is ignored, but blanks inside are part of
    // the name, so "[tuning ]" is merely an unknown section. "[tuning]]" still ends in a bracket
    // and is unknown too, whereas a line that opens with a bracket and does not end in one is a
    // syntax error.
    const Case cases[] = {
        {"[tuning]", kInteger},
        {"[Tuning]", kInteger},
        {"[TUNING]", kInteger},
        {" \t[TuNiNg]\t ", kInteger},
        {"[exact tuning]", kExact},
        {"[Exact Tuning]", kExact},
        {"[EXACT TUNING]", kExact},
        {"[Exact  Tuning]", kIgnored},
        {"[ tuning ]", kIgnored},
        {"[tuning ]", kIgnored},
        {"[exact\ttuning]", kIgnored},
        {"[tuning]]", kIgnored},
        {"[Exact Tuning Table]", kIgnored},
        {"[]", kIgnored},
        {"[tuning] ; comment", kSyntaxError},
        {"[tuning", kSyntaxError},
        {"[", kSyntaxError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        const bool ok =
            load(std::string("; tags\n") + c.tag + "\nnote 60 = 6010.5\nnote 127 = 12700\n");
        switch (c.kind) {
            case kInteger:
                EXPECT_TRUE(ok) << scale_.errorText();
                EXPECT_EQ(scale_.cents(60), 6010.0);
                break;
            case kExact:
                EXPECT_TRUE(ok) << scale_.errorText();
                EXPECT_EQ(scale_.cents(60), 6010.5);
                break;
            case kIgnored:
                EXPECT_FALSE(ok);
                EXPECT_STREQ(scale_.errorText(), "No tuning data found!");
                break;
            case kSyntaxError:
                EXPECT_FALSE(ok);
                EXPECT_STREQ(scale_.errorText(),
                             "Syntax error: Section-tag must be the only string in the line! "
                             "(line 2)");
                break;
        }
    }
}

TEST_F(TunReader, NoteKeysAndValues) {
    struct Case {
        const char* tag;
        const char* line;
        // The note to check, which is not always the one written in the line. 4294967296 is 2^32,
        // so note 0 is checked for staying untouched; 4294967365 is 2^32 + 69, so a key cut to 32
        // bits would show up at note 69.
        int note;
        // A value without a usable number still counts as given and reads as 0, not as the
        // standard 100. Parsing stops at the first character that does not fit: "1,5" gives 1,
        // "0x10" gives 0 and "150e+" gives 150. Integer sections also stop at the point or the
        // exponent, so -100.9 becomes -100 and 1e3 becomes 1.
        double cents;
    };
    // Every text also sets note 127, so the exact section extends nothing.
    const Case cases[] = {
        {"[Exact Tuning]", "note 1 = 100.25", 1, 100.25},
        {"[Exact Tuning]", "note1=100.25", 1, 100.25},
        {"[Exact Tuning]", "Note 1 = 100.25", 1, 100.25},
        {"[Exact Tuning]", "NOTE\t1\t=\t100.25", 1, 100.25},
        {"[Exact Tuning]", "note +1 = 100.25", 1, 100.25},
        {"[Exact Tuning]", "note 1x = 100.25", 1, 100.25},
        {"[Exact Tuning]", "note = 250", 0, 250.0},  // no digits names note 0
        {"[Exact Tuning]", "note 1 = 100.25 cents", 1, 100.25},
        {"[Exact Tuning]", "note 1 = 1.5E2", 1, 150.0},
        {"[Exact Tuning]", "note 1 = 15000e-2", 1, 150.0},
        {"[Exact Tuning]", "note 1 = 1.5e+2x", 1, 150.0},
        {"[Exact Tuning]", "note 1 = +150", 1, 150.0},
        {"[Exact Tuning]", "note 1 = -150", 1, -150.0},
        {"[Exact Tuning]", "note 1 = .5", 1, 0.5},
        {"[Exact Tuning]", "note 1 = 150.", 1, 150.0},
        {"[Exact Tuning]", "note 1 = 15.e1", 1, 150.0},
        {"[Exact Tuning]", "note 1 = 150e", 1, 150.0},
        {"[Exact Tuning]", "note 1 = 150e+", 1, 150.0},
        {"[Exact Tuning]", "note 1 = 1.5.3", 1, 1.5},
        {"[Exact Tuning]", "note 1 = 1,5", 1, 1.0},
        {"[Exact Tuning]", "note 1 = 1e-400", 1, 0.0},
        {"[Exact Tuning]", "note 1 = abc", 1, 0.0},
        {"[Exact Tuning]", "note 1 =", 1, 0.0},
        {"[Exact Tuning]", "note 1 = - 5", 1, 0.0},
        {"[Exact Tuning]", "note 1 = .", 1, 0.0},
        {"[Exact Tuning]", "note 1 = 0x10", 1, 0.0},
        {"[Exact Tuning]", "note 1 = inf", 1, 0.0},
        {"[Exact Tuning]", "note 1 = nan", 1, 0.0},
        {"[Exact Tuning]", "note 128 = 5", 0, 0.0},
        {"[Exact Tuning]", "note -1 = 5", 0, 0.0},
        {"[Exact Tuning]", "note 4294967296 = 5", 0, 0.0},  // must not wrap to note 0
        {"[Exact Tuning]", "note 4294967365 = 5", 69, 6900.0},
        {"[Exact Tuning]", "tone 1 = 5", 1, 100.0},
        {"[Tuning]", "note 1 = 100.5", 1, 100.0},
        {"[Tuning]", "note 1 = -100.9", 1, -100.0},
        {"[Tuning]", "note 1 = +7", 1, 7.0},
        {"[Tuning]", "note 1 = 1e3", 1, 1.0},
        {"[Tuning]", "note 1 = abc", 1, 0.0},
        {"[Tuning]", "note 1 =  \t 42 cents", 1, 42.0},
        {"[Tuning]", "note 60 = 6000", 60, 6000.0},
        {"[Tuning]", "note 4294967356 = 5", 60, 6000.0},
        {"[Info]", "note 1 = 5", 1, 100.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tag) + " " + c.line);
        // The leading "[Tuning]" makes every text count as tuning data, so the "[Info]" case still
        // loads and can show that its note was ignored.
        const bool ok =
            load(std::string("[Tuning]\n") + c.tag + "\n" + c.line + "\nnote 127 = 12700\n");
        EXPECT_TRUE(ok) << scale_.errorText();
        EXPECT_EQ(scale_.cents(c.note), c.cents);
    }
}

// The key has to match as a whole, so "basefreq2" and "base freq" are passed over without an
// error, while a note key may carry extra text, as in "note 1x". The files still load, because
// their section tag alone is enough.
TEST_F(TunReader, BaseFrequencyIsReadOnlyInTheExactSection) {
    struct Case {
        const char* text;
        double base;
    };
    const Case cases[] = {
        {"[Exact Tuning]\nbasefreq = 440.5\n", 440.5},
        {"[Exact Tuning]\nBaseFreq=440.5 Hz\n", 440.5},
        {"[Exact Tuning]\nBASEFREQ\t=\t2.5e2\n", 250.0},
        {"[Exact Tuning]\nbase freq = 440\n", kStandardBase},
        {"[Exact Tuning]\nbasefreq2 = 440\n", kStandardBase},
        {"[Tuning]\nbasefreq = 440\n", kStandardBase},
        {"[Info]\nbasefreq = 440\n[Tuning]\n", kStandardBase},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_TRUE(load(c.text)) << scale_.errorText();
        EXPECT_EQ(scale_.baseFrequency(), c.base);
        // No note given: every note keeps 100 cents a step.
        for (int n = 0; n < TuningScale::kNoteCount; ++n) EXPECT_EQ(scale_.cents(n), 100.0 * n);
    }
}

TEST_F(TunReader, UpwardExtensionReadsValuesWrittenByEarlierSteps) {
    // cents[0] is not 0: note 2 itself moves to 210 + 10, and later steps read moved notes.
    ASSERT_TRUE(load("[Exact Tuning]\nnote 0 = 10\nnote 1 = 110\nnote 2 = 210\n"));
    // The highest given note, here 2, is the period, and its value as read, 210, is the step. From
    // that note upward each note n becomes cents(n - 2) + 210: note 3 is 110 + 210 = 320, note 4
    // is the moved 220 + 210 = 430, note 5 is 320 + 210 = 530. Notes 0 and 1 lie below the period
    // and stay as given.
    EXPECT_EQ(scale_.cents(0), 10.0);
    EXPECT_EQ(scale_.cents(1), 110.0);
    EXPECT_EQ(scale_.cents(2), 220.0);
    EXPECT_EQ(scale_.cents(3), 320.0);
    EXPECT_EQ(scale_.cents(4), 430.0);
    EXPECT_EQ(scale_.cents(5), 530.0);
    EXPECT_EQ(scale_.cents(6), 640.0);

    // Only the highest note: the notes below it stay standard and are repeated above it.
    ASSERT_TRUE(load("[Exact Tuning]\nnote 12 = 1250\n"));
    EXPECT_EQ(scale_.cents(11), 1100.0);
    EXPECT_EQ(scale_.cents(12), 1250.0);
    EXPECT_EQ(scale_.cents(13), 1350.0);
    EXPECT_EQ(scale_.cents(24), 2500.0);
    // Note 127 is ten periods of 12 above note 7, which kept its standard 700 cents.
    EXPECT_EQ(scale_.cents(127), 10 * 1250.0 + 700.0);

    // The shortest extension that adds a note: only 127 lies above the period, and it becomes
    // cents(1) + 12650 = 12750.
    ASSERT_TRUE(load("[Exact Tuning]\nnote 126 = 12650\n"));
    EXPECT_EQ(scale_.cents(126), 12650.0);
    EXPECT_EQ(scale_.cents(127), 12750.0);

    // The highest note over all exact sections counts, not the last one given.
    ASSERT_TRUE(
        load("[Exact Tuning]\nnote 12 = 1200\n[Info]\nnote 20 = 5\n"
             "[Exact Tuning]\nnote 3 = 290\n"));
    EXPECT_EQ(scale_.cents(3), 290.0);
    // The period stays 12 with a step of 1200 although note 3 was given later: note 15 is 290 +
    // 1200. Note 20 is 800 + 1200, untouched by the value in the ignored section.
    EXPECT_EQ(scale_.cents(15), 1490.0);
    EXPECT_EQ(scale_.cents(20), 2000.0);
}

TEST_F(TunReader, NameComesFromTheLastPathComponent) {
    struct Case {
        std::string path;
        std::string name;
    };
    // Both kinds of slash separate components on every platform, and the name ends at the first
    // dot of the last component, so dots in folder names do no harm. Paths of four characters or
    // fewer keep the name "standard", while "a.tun" with five gives "a". A trailing slash gives an
    // empty name, and long names are cut to 79 characters.
    const Case cases[] = {
        {"scale.tun", "scale"},
        {"D:\\tunings\\my.scale.tun", "my"},
        {"/home/u/tunings/my.scale.tun", "my"},
        {"/home/u/tun.d/scale", "scale"},
        {"C:\\tunings/sub\\deep.tun", "deep"},
        {"a.tun", "a"},
        {"x.tn", "standard"},
        {"abcd", "standard"},
        {"", "standard"},
        {"/home/u/", ""},
        {"/home/u/" + std::string(100, 'a') + ".tun", std::string(79, 'a')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // None of these paths may exist, including the relative ones in the folder the test runs
        // from. The read then fails at the open, which shows that the name is set regardless.
        EXPECT_FALSE(scale_.readTunFile(c.path.c_str()));
        EXPECT_EQ(scale_.name(), c.name);
        EXPECT_EQ(scale_.errorText(), "Error opening the file  '" + c.path + "'");
    }
    // A file that opens, in a folder whose name holds dots.
    ASSERT_TRUE(load("[Tuning]\n", "my.scale.tun"));
    EXPECT_STREQ(scale_.name(), "my");
}

TEST_F(TunReader, OpenFailureStartsFromTheStandardStateAndCutsTheMessage) {
    // Fills the scale with other pitches and another name first, so the checks after the failed
    // open show that these were replaced.
    ASSERT_TRUE(loadFixture("good/just_intonation.tun"));
    const std::string path = (dir_ / (std::string(600, 'p') + ".tun")).string();
    EXPECT_FALSE(scale_.readTunFile(path.c_str()));
    const std::string message = "Error opening the file  '" + path + "'";
    // The text is cut to one less than the buffer size, which leaves room for the terminating
    // zero. The path of more than 600 characters is there to make the message long.
    EXPECT_EQ(scale_.errorText(), message.substr(0, TuningScale::kErrorSize - 1));
    EXPECT_EQ(scale_.name(), std::string(79, 'p'));
    expectStandardPitches(scale_);

    // The next good read clears the message.
    ASSERT_TRUE(load("[Tuning]\n"));
    EXPECT_STREQ(scale_.errorText(), "");
}

// Reads `path` into a scale on a thread of its own and waits for it a long while at most (far
// longer than any read that returns at all takes), so that a read that never returns fails the
// test instead of hanging it. Such a read is left running: its scale is never freed.
std::shared_ptr<TuningScale> readReturning(const std::string& path, bool* result) {
    // The scale, the result and the path are held by the closure itself, through shared pointers
    // and a copy. A thread that outlives the deadline therefore writes to memory it still owns,
    // not to the stack of a test that has moved on.
    auto scale = std::make_shared<TuningScale>();
    auto read = std::make_shared<bool>(false);
    if (!testing::returnsBeforeDeadline(
            [scale, read, path] { *read = scale->readTunFile(path.c_str()); }))
        return nullptr;
    *result = *read;
    // On a timeout the function has already returned null and left *result alone, so callers must
    // check the pointer first.
    return scale;
}

TEST_F(TunReader, PathsThatAreNotRegularFilesFailAsAnOpenDoes) {
    const std::string folder = (dir_ / "folder.tun").string();
    fs::create_directory(folder);
#ifndef _WIN32
    const std::string fifo = (dir_ / "pipe.tun").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A link with an ordinary name and extension: the reader has to judge what the path leads to,
    // not how it looks.
    const std::string zeroLink = (dir_ / "zeros.tun").string();
    fs::create_symlink("/dev/zero", zeroLink);
    // A zero byte ends a line and empty lines are skipped: read as a file, /dev/zero never ends;
    // a pipe without a writer keeps the open waiting.
    const std::string paths[] = {"/dev/zero", zeroLink, fifo, folder, "/dev/null", "/dev/urandom"};
#else
    // A pipe whose server waits: the open succeeds at once and a read would wait for ever.
    const std::string pipe = "\\\\.\\pipe\\korvelin-tun-" + std::to_string(GetCurrentProcessId());
    // The pipe exists only while a server handle is open, so this one stays open until all paths
    // have been tried. The process id in the name keeps test processes running side by side apart.
    const HANDLE server = CreateNamedPipeA(pipe.c_str(), PIPE_ACCESS_DUPLEX,
                                           PIPE_TYPE_BYTE | PIPE_WAIT, 4, 512, 512, 0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    // The names kept for devices mean the device in every folder and with any extension.
    const std::string paths[] = {"NUL",   "CON", "COM1", (dir_ / "Com9.tun").string(),
                                 "lpt1:", pipe,  folder};
#endif
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        // Starts as true so that only a read that really reported failure can pass the check
        // below.
        bool result = true;
        const auto scale = readReturning(path, &result);
        ASSERT_NE(scale, nullptr) << "the read did not return";
        EXPECT_FALSE(result);
        EXPECT_EQ(scale->errorText(), "Error opening the file  '" + path + "'");
        expectStandardPitches(*scale);
    }
#ifdef _WIN32
    CloseHandle(server);
#endif
}

TEST_F(TunReader, FilesOverOneMebibyteAreRefusedWithTheirOwnMessage) {
    // The tuning lines come last, after comment lines: a file at the limit is read whole.
    const std::string tail = "[Tuning]\nnote 69 = 6950\n";
    std::string text;
    // Each filler line takes 501 bytes: the semicolon, 499 letters and the line end, which keeps
    // it under the line-length limit. The loop stops when another one would no longer fit before
    // the tail.
    while (text.size() + tail.size() + 501 <= kTuningFileLimit)
        text += ";" + std::string(499, 'c') + "\n";
    // Fills the remaining gap of at most 500 bytes with empty lines, which the reader skips. With
    // a limit of 1048576 and a tail of 24 bytes that makes 2092 comment lines and 460 empty ones.
    text += std::string(kTuningFileLimit - tail.size() - text.size(), '\n');
    text += tail;
    ASSERT_EQ(text.size(), kTuningFileLimit);
    ASSERT_TRUE(load(text)) << scale_.errorText();
    EXPECT_EQ(scale_.cents(69), 6950.0);

    const std::string over = (dir_ / "over.tun").string();
    // The same valid text with one more line end, so nothing but its size can be the reason for
    // the refusal.
    writeBytes(over, text + "\n");
    const std::string sparse = (dir_ / "sparse.tun").string();
    // resize_file needs an existing file, so an empty one is created first and then grown.
    writeBytes(sparse, "");
    fs::resize_file(sparse, std::uintmax_t{1} << 30);  // a gibibyte of zero bytes, all hole
    for (const std::string& path : {over, sparse}) {
        SCOPED_TRACE(path);
        bool result = true;
        const auto scale = readReturning(path, &result);
        ASSERT_NE(scale, nullptr) << "the read did not return";
        EXPECT_FALSE(result);
        EXPECT_EQ(scale->errorText(), "File larger than 1 MiB  '" + path + "'");
        EXPECT_STREQ(scale->name(), path == over ? "over" : "sparse");
        expectStandardPitches(*scale);
    }
}

TEST_F(TunReader, NumbersUseADecimalPointUnderADecimalCommaLocale) {
    // Created before the locale is changed, and destroyed on every way out of the test, the skip
    // included.
    testing::LocaleGuard guard;
    const char* chosen = testing::useDecimalCommaLocale();
    if (chosen == nullptr) {
        GTEST_SKIP() << "no locale with a decimal comma is installed (e.g. generate de_DE.UTF-8 "
                        "with the Debian package 'locales' and locale-gen)";
    }
    SCOPED_TRACE(chosen);
    // A conversion that followed the locale would expect a comma and stop at the point, giving 440
    // and 100. The fractions make that visible.
    ASSERT_TRUE(load("[Exact Tuning]\nbasefreq = 440.5\nnote 1 = 100.25\nnote 127 = 12700\n"))
        << scale_.errorText();
    EXPECT_EQ(scale_.baseFrequency(), 440.5);
    EXPECT_EQ(scale_.cents(1), 100.25);
}

}  // namespace
}  // namespace korvelin

namespace korvelin {
namespace {

// The example users start from must load, and tune a just major third.
TEST(ShippedExample, LoadsAndTunesAJustThird) {
    // Uses no fixture class, since it writes nothing and reads the example from the folder the
    // build names.
    TuningScale scale;
    const std::string path = std::string(KORVELIN_EXAMPLES) + "/just-intonation.tun";
    ASSERT_TRUE(scale.readTunFile(path.c_str())) << scale.errorText();
    EXPECT_STREQ(scale.name(), "just-intonation");
    // Notes 60 and 64 are four steps apart. The tolerance of 1e-5 allows an error of about 0.014
    // cents, enough for rounded values in the file, yet far too little for an equal-tempered
    // third, whose ratio is about 1.25992.
    EXPECT_NEAR(scale.noteFrequency(64) / scale.noteFrequency(60), 5.0 / 4.0, 1e-5);
    // The octave needs no rounding in the file, so only the error of the floating-point
    // calculation is allowed for.
    EXPECT_NEAR(scale.noteFrequency(72) / scale.noteFrequency(60), 2.0, 1e-9);
}

}  // namespace
}  // namespace korvelin
