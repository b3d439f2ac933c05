// The command line: note names, and values read alike in every locale.
#include "host/render/options.h"

#include <gtest/gtest.h>

#include <clocale>

namespace korvelin::testing {
namespace {

using render::parseNoteName;
using render::parseOptions;
using render::ParseResult;
using render::RenderOptions;

TEST(Options, NoteNamesAndNumbers) {
    const struct {
        const char* text;
        int note;  // -1: not a note
    } cases[] = {
        {"60", 60}, {"C4", 60},  {"A4", 69}, {"a4", 69},   {"F#2", 42}, {"Bb-1", 10},
        {"C-1", 0}, {"G9", 127}, {"0", 0},   {"127", 127}, {"128", -1}, {"G#9", -1},
        {"H4", -1}, {"C", -1},   {"C#", -1}, {"", -1},     {"-1", -1},  {"C4x", -1},
    };
    for (const auto& c : cases) {
        int note = -1;
        const bool parsed = parseNoteName(c.text, &note);
        EXPECT_EQ(parsed, c.note >= 0) << c.text;
        if (parsed) {
            EXPECT_EQ(note, c.note) << c.text;
        }
    }
}

RenderOptions parsed(std::vector<std::string> args, std::string* error) {
    std::vector<char*> argv = {const_cast<char*>("vst-render")};
    for (std::string& a : args) argv.push_back(a.data());
    RenderOptions options;
    EXPECT_EQ(parseOptions(static_cast<int>(argv.size()), argv.data(), &options, error),
              ParseResult::kRun)
        << *error;
    return options;
}

TEST(Options, ValuesReadTheSameUnderADecimalCommaLocale) {
    const char* locale = std::setlocale(LC_ALL, "de_DE.UTF-8");
    if (locale == nullptr) GTEST_SKIP() << "the de_DE.UTF-8 locale is not installed";
    std::string error;
    const RenderOptions options =
        parsed({"p.so", "--length", "1.5", "--tail=0.25", "--param", "Dry Level = 0.125", "--param",
                "a=b=0.5", "--note", "A4,0.75,0.25,90,2", "-o", "x.flac"},
               &error);
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(options.lengthSeconds, 1.5);
    EXPECT_EQ(options.tailSeconds, 0.25);
    ASSERT_EQ(options.parameters.size(), 2u);
    EXPECT_EQ(options.parameters[0].name, "Dry Level");
    EXPECT_EQ(options.parameters[0].value, 0.125f);
    EXPECT_EQ(options.parameters[1].name, "a=b") << "the value follows the last '='";
    ASSERT_EQ(options.notes.size(), 1u);
    EXPECT_EQ(options.notes[0].note, 69);
    EXPECT_EQ(options.notes[0].start, 0.75);
    EXPECT_EQ(options.notes[0].velocity, 90);
    EXPECT_EQ(options.notes[0].channel, 2);
    EXPECT_EQ(options.fileFormat, render::FileFormat::kFlac);
}

}  // namespace
}  // namespace korvelin::testing
