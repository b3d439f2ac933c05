// The command line: the conventions of the parser, the refusals that need
// only the text, note names, values read alike in every locale, and the
// table of options in docs/render-tool.md kept in step with the usage text.
#include "host/render/options.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

namespace korvelin::testing {
namespace {

using render::parseNoteName;
using render::parseOptions;
using render::ParseResult;
using render::RenderOptions;

// Feeds made-up command lines to parseOptions and checks the kind of result, the fields filled in
// or a part of the error message. This helper lays out argv as main gets it, with a program name
// first and a null pointer last that the count leaves out. Tables of cases cover accepted and
// refused lines, while further tests take batch output names, note names and a locale with a
// decimal comma. One test compares the generated option table with the document and can rewrite it
// there.
ParseResult parse(std::vector<std::string> args, RenderOptions* options, std::string* error) {
    std::vector<char*> argv = {const_cast<char*>("vst-render")};
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return parseOptions(static_cast<int>(argv.size()) - 1, argv.data(), options, error);
}

TEST(Options, ConventionsOfTheCommandLine) {
    using Strings = std::vector<std::string>;
    const struct {
        const char* what;
        std::vector<std::string> args;
        // Each case brings its own check. An ASSERT inside it leaves only that function, not the
        // whole test.
        std::function<void(const RenderOptions&)> check;
    } cases[] = {
        {"a value attached to a short option",
         {"p.so", "--length", "1", "-oout.wav"},
         [](const RenderOptions& o) { EXPECT_EQ(o.outputPath, "out.wav"); }},
        {"short options grouped, the last taking the next argument",
         {"p.so", "--length=1", "-qo", "out.aiff"},
         [](const RenderOptions& o) {
             // In -qo the q is a plain switch, so reading goes on to the o, which takes "out.aiff"
             // as its value; the extension then selects the format.
             EXPECT_TRUE(o.quiet);
             EXPECT_EQ(o.outputPath, "out.aiff");
             EXPECT_EQ(o.fileFormat, render::FileFormat::kAiff);
         }},
        {"a value after '=' and a plug-in after the options",
         {"--length=1", "--output=x.flac", "--bits=16", "p.so"},
         [](const RenderOptions& o) {
             // Values joined by '=' use up no further argument, so the name left over at the end
             // is free to be the plug-in.
             EXPECT_EQ(o.pluginPath, "p.so");
             EXPECT_EQ(o.fileFormat, render::FileFormat::kFlac);
             EXPECT_EQ(o.sampleFormat, render::SampleFormat::kPcm16);
         }},
        {"\"--\" makes a name that starts with '-' the plug-in",
         {"--length", "1", "-o", "o.wav", "--", "-odd.so"},
         [](const RenderOptions& o) { EXPECT_EQ(o.pluginPath, "-odd.so"); }},
        {"standard input and output, WAV unless --format says otherwise",
         {"p.so", "-i", "-", "-o", "-"},
         [](const RenderOptions& o) {
             EXPECT_EQ(o.inputPath, "-");
             EXPECT_EQ(o.outputPath, "-");
             // "-" has no extension to tell a format from, so the default applies. These lines
             // also pass without --length, since there is an input.
             EXPECT_EQ(o.fileFormat, render::FileFormat::kWav);
         }},
        {"standard output as FLAC",
         {"p.so", "-i", "-", "-o", "-", "--format", "flac"},
         [](const RenderOptions& o) { EXPECT_EQ(o.fileFormat, render::FileFormat::kFlac); }},
        {"a batch: the names after -i, -i again, and names after \"--\"",
         {"p.so", "-i", "a.wav", "b.flac", "--out-dir", "out/", "-i", "c.aif", "--", "-d.wav"},
         [](const RenderOptions& o) {
             // Names after -i are collected until the next option, and a second -i adds to the
             // list in order. "-d.wav" becomes an input and not the plug-in, because p.so has
             // already taken that place.
             EXPECT_EQ(o.inputPaths, (Strings{"a.wav", "b.flac", "c.aif", "-d.wav"}));
             EXPECT_EQ(o.inputPath, "") << "each render of a batch gets its own";
             // The trailing slash is kept as typed; batchOutputPath copes with it later.
             EXPECT_EQ(o.outputDir, "out/");
         }},
        {"one input into a folder is a batch of one",
         {"p.so", "-i", "in/a.wav", "--out-dir", "out"},
         [](const RenderOptions& o) { EXPECT_EQ(o.inputPaths, Strings{"in/a.wav"}); }},
        {"the tail is automatic by default, with a 30 s bound",
         {"p.so", "--length", "1", "-o", "o.wav"},
         [](const RenderOptions& o) {
             EXPECT_TRUE(o.tailAuto);
             EXPECT_EQ(o.maxTailSeconds, 30.0);
         }},
        {"a tail of seconds keeps its meaning",
         {"p.so", "--length", "1", "--tail", "0", "-o", "o.wav"},
         [](const RenderOptions& o) {
             EXPECT_FALSE(o.tailAuto);
             // Zero seconds is a real choice that turns the automatic tail off, and is not read as
             // "not given".
             EXPECT_EQ(o.tailSeconds, 0.0);
         }},
        {"an automatic tail with its own bound",
         {"p.so", "--length", "1", "--tail", "auto", "--max-tail=4.5", "-o", "o.wav"},
         [](const RenderOptions& o) {
             EXPECT_TRUE(o.tailAuto);
             EXPECT_EQ(o.maxTailSeconds, 4.5);
         }},
        {"parameters outside 0 to 1 are read; the render refuses them unless allowed",
         {"p.so", "--length", "1", "--param", "18=2", "--unchecked-params", "-o", "o.wav"},
         [](const RenderOptions& o) {
             ASSERT_EQ(o.parameters.size(), 1u);
             // The value arrives unclamped, so whoever uses the options has to check the range.
             EXPECT_EQ(o.parameters[0].value, 2.0f);
             EXPECT_TRUE(o.uncheckedParameters);
         }},
    };
    for (const auto& c : cases) {
        // The checks carry no label of their own; this adds the case's description to whatever
        // fails inside them.
        SCOPED_TRACE(c.what);
        // Fresh options for each case, so that defaults are really tested and nothing carries over
        // from the line before.
        RenderOptions options;
        std::string error;
        // Stops here on an error, since the check would otherwise read options that were only
        // partly filled.
        ASSERT_EQ(parse(c.args, &options, &error), ParseResult::kRun) << error;
        c.check(options);
    }
}

TEST(Options, HelpAndVersionWinOverWhatFollows) {
    RenderOptions options;
    std::string error;
    // Arguments are read from left to right and --version ends the reading, so the unknown
    // --colour is never reached.
    EXPECT_EQ(parse({"--version", "--colour"}, &options, &error), ParseResult::kVersion);
    // The -o without a value would be an error by itself, but -h comes first.
    EXPECT_EQ(parse({"p.so", "-h", "-o"}, &options, &error), ParseResult::kHelp);
    // The same rule the other way round: the unknown option is met before --help and wins.
    EXPECT_EQ(parse({"--colour", "--help"}, &options, &error), ParseResult::kError);
    // rfind with position 0 can match only at the start, so this tests for a prefix and leaves the
    // minor version open.
    EXPECT_EQ(render::versionText().rfind("vst-render 1.", 0), 0u) << render::versionText();
}

// Each line here would lose something the user asked for or cannot be understood, so parsing must
// end in kError and name the cause.
TEST(Options, RefusesWhatWouldBeIgnoredOrDropped) {
    // Some cases depend on how batch names are formed: x/a.wav and y/a.flac both become d/a.wav
    // once --format is wav. With a.aiff and b.flac the float format suits the first but not the
    // second, so every input's output format has to be checked. In "x.PNG.svg" only the last
    // extension counts.
    const struct {
        std::vector<std::string> args;
        const char* reason;
    } cases[] = {
        {{"p.so", "--length", "1", "-o", "a.wav", "-o", "b.wav"}, "-o is given twice"},
        {{"p.so", "--length", "1", "-o", "a.wav", "--waveform", "w.png", "--waveform=v.png"},
         "--waveform is given twice"},
        {{"p.so", "--info", "--save-preset", "x.fxb"},
         "--info renders nothing, so --save-preset would write nothing"},
        {{"p.so", "--info", "-o", "x.wav"}, "--info renders nothing, so -o would write nothing"},
        {{"p.so", "--length", "1", "-o", "a.wav", "--spectrogram", "x.jpg"},
         "--spectrogram draws a PNG picture: name it .png (got \"x.jpg\")"},
        {{"p.so", "--length", "1", "-o", "a.wav", "--waveform", "x.PNG.svg"},
         "--waveform draws a PNG picture"},
        {{"p.so", "-i", "a.wav", "b.wav", "-o", "x.wav"},
         "several inputs make one output each: give --out-dir FOLDER, not -o"},
        {{"p.so", "-i", "a.wav", "-i", "b.wav"}, "several inputs make one output each"},
        {{"p.so", "-i", "a.wav", "-o", "x.wav", "--out-dir", "d"}, "not both"},
        {{"p.so", "--length", "1", "--out-dir", "d"}, "--out-dir is for input files"},
        {{"p.so", "-i", "-", "b.wav", "--out-dir", "d"}, "standard input has no name"},
        {{"p.so", "-i", "-", "-i", "-", "-o", "x.wav"}, "can be read once only"},
        {{"p.so", "-i", "a.wav", "b.wav", "--out-dir", "d", "--spectrogram", "s.png"},
         "--spectrogram names one file, which a batch cannot share"},
        {{"p.so", "-i", "x/a.wav", "y/a.flac", "--out-dir", "d", "--format", "wav"},
         "two inputs would both be written to \"d/a.wav\""},
        {{"p.so", "-i", "d/a.wav", "--out-dir", "d"}, "the output would replace the input file"},
        {{"p.so", "-i", "a.aiff", "b.flac", "--out-dir", "d", "--bits", "float"},
         "FLAC holds 16 or 24 bits, not 32-bit float"},
        {{"p.so", "--length", "1", "--tail", "2", "--max-tail", "3", "-o", "x.wav"},
         "--max-tail bounds --tail auto"},
        {{"p.so", "--length", "1", "--tail", "automatic", "-o", "x.wav"},
         "--tail needs seconds from 0 (got \"automatic\")"},
        {{"p.so", "--length", "1", "-o", "x.mp3"}, "cannot tell the output format"},
        {{"p.so", "--info=yes"}, "--info takes no value"},
        {{"p.so", "--length", "1", "-o"}, "-o needs a value"},
        {{"p.so", "--midi"}, "--midi needs a value"},
        {{"p.so", "--out", "x.wav"},
         "--out is short for more than one option (--out-rate, --output, --out-dir)"},
        {{"p.so", "-x"}, "unknown option -x"},
        {{"p.so", "--colour=red"}, "unknown option --colour (see --help)"},
        {{"-i", "a.wav", "b.wav", "p.so", "--out-dir", "d"},
         "no plug-in given (see --help); every name after -i is an input file"},
        {{"p.so", "q.so", "--length", "1", "-o", "x.wav"}, "one plug-in only"},
        {{"p.so", "--length", "1"}, "no output file given"},
    };
    for (const auto& c : cases) {
        RenderOptions options;
        std::string error;
        EXPECT_EQ(parse(c.args, &options, &error), ParseResult::kError) << c.reason;
        // Compares a part of the message, so a case can give just the words that tell its reason
        // from the others.
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

TEST(Options, BatchOutputsTakeTheInputsNamesAndTheFormatsExtension) {
    using render::batchOutputPath;
    using render::FileFormat;
    // The input's own folder is dropped and the rest of the name, space included, is kept.
    EXPECT_EQ(batchOutputPath("out", "in/take 1.flac", FileFormat::kFlac), "out/take 1.flac");
    // A slash already at the end is not doubled, and only the last extension is replaced:
    // "a.b.wav" keeps its "a.b".
    EXPECT_EQ(batchOutputPath("out/", "a.b.wav", FileFormat::kAiff), "out/a.b.aiff");
    EXPECT_EQ(batchOutputPath("/", "noextension", FileFormat::kWav), "/noextension.wav");
    // Neither the dot in the folder name nor the one that starts ".hidden" begins an extension, so
    // ".wav" is added and nothing is cut off.
    EXPECT_EQ(batchOutputPath(".", "dir.x/.hidden", FileFormat::kWav), "./.hidden.wav");
}

// The table of options in docs/render-tool.md is made from the table that the parser and
// the usage text read; KORVELIN_REWRITE_README=1 rewrites it in place.
TEST(Options, ReadmeListsTheOptionsAsTheUsageDoes) {
    // KORVELIN_SOURCE_DIR has to be defined by the build as a string literal, so the test finds
    // the document from any working directory.
    const std::string path = std::string(KORVELIN_SOURCE_DIR) + "/docs/render-tool.md";
    std::stringstream text;
    // If the file cannot be opened nothing is inserted and the text stays empty; the marker checks
    // below then fail and print the path.
    text << std::ifstream(path).rdbuf();
    std::string readme = text.str();
    // This marker includes its line break and the end marker has none before it, so the generated
    // text must supply its own final line break.
    const std::string begin = "<!-- vst-render options: begin -->\n";
    const std::string end = "<!-- vst-render options: end -->";
    const std::size_t from = readme.find(begin);
    const std::size_t to = readme.find(end);
    ASSERT_NE(from, std::string::npos) << path;
    ASSERT_NE(to, std::string::npos) << path;
    const std::string fragment = readme.substr(from + begin.size(), to - from - begin.size());
    const std::string generated = render::optionsMarkdown();
    // The variable only has to exist; its value is not looked at. Without it a difference is
    // reported and the file is left alone.
    if (fragment != generated && std::getenv("KORVELIN_REWRITE_README") != nullptr) {
        // Only the text between the markers changes, so the prose around the table survives a
        // rewrite.
        readme.replace(from + begin.size(), fragment.size(), generated);
        std::ofstream(path) << readme;
        // The run that rewrites passes without comparing; the next run checks the new text.
        return;
    }
    EXPECT_EQ(fragment, generated)
        << "run the test with KORVELIN_REWRITE_README=1 to bring docs/render-tool.md up to date";
    // Every option of the usage text is in the fragment.
    std::istringstream usage(render::usageText());
    std::string line;
    while (std::getline(usage, line)) {
        // An option line starts with two spaces and a dash. Headings and continuation lines do
        // not, and are skipped.
        if (line.rfind("  -", 0) != 0) continue;
        // The name ends at the first run of two spaces, where the description starts. If there is
        // none, the count becomes huge and substr takes the rest of the line.
        const std::string name = line.substr(2, line.find("  ", 2) - 2);
        // Cutting at the first space drops what follows the first word, and the backtick in front
        // ties the match to the start of a code span.
        EXPECT_NE(generated.find("`" + name.substr(0, name.find(' '))), std::string::npos) << name;
    }
}

// C4 is 60, so a note is (octave + 1) * 12 plus its semitone: F#2 is 3 * 12 + 6 = 42 and Bb-1 is 0
// + 10. G9 reaches 127, the top of the range, so G#9 is refused. Plain digits are taken as the
// number itself.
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
        // The -1 in the table only marks text that must be refused; it is not compared with the
        // note.
        EXPECT_EQ(parsed, c.note >= 0) << c.text;
        if (parsed) {
            EXPECT_EQ(note, c.note) << c.text;
        }
    }
}

// Returns the options by value for tests that expect success. An ASSERT cannot be used here
// because it needs a function returning void, so a failed parse is reported and the caller goes on
// with whatever was filled in.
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
    // In this locale the C library's number functions expect a comma, so strtod would read "1.5"
    // as 1. The setting holds for the whole process.
    const char* locale = std::setlocale(LC_ALL, "de_DE.UTF-8");
    // A null result means the locale was not changed, so skipping leaves nothing to restore.
    if (locale == nullptr) GTEST_SKIP() << "the de_DE.UTF-8 locale is not installed";
    std::string error;
    const RenderOptions options =
        parsed({"p.so", "--length", "1.5", "--tail=0.25", "--param", "Dry Level = 0.125", "--param",
                "a=b=0.5", "--note", "A4,0.75,0.25,90,2", "-o", "x.flac"},
               &error);
    // Set back before the first check, because a failing ASSERT below would return and leave the
    // comma locale to later tests.
    std::setlocale(LC_ALL, "C");
    // The numbers in this test are exact in binary, so comparing them with == is sound.
    EXPECT_EQ(options.lengthSeconds, 1.5);
    EXPECT_EQ(options.tailSeconds, 0.25);
    ASSERT_EQ(options.parameters.size(), 2u);
    // The spaces around '=' belong to neither the name nor the value, while the one inside the
    // name stays.
    EXPECT_EQ(options.parameters[0].name, "Dry Level");
    EXPECT_EQ(options.parameters[0].value, 0.125f);
    EXPECT_EQ(options.parameters[1].name, "a=b") << "the value follows the last '='";
    ASSERT_EQ(options.notes.size(), 1u);
    // The fields of --note are separated by commas, so a reader that took the comma as a decimal
    // sign would also split them wrongly. A4 becomes 69.
    EXPECT_EQ(options.notes[0].note, 69);
    EXPECT_EQ(options.notes[0].start, 0.75);
    EXPECT_EQ(options.notes[0].velocity, 90);
    EXPECT_EQ(options.notes[0].channel, 2);
    EXPECT_EQ(options.fileFormat, render::FileFormat::kFlac);
}

}  // namespace
}  // namespace korvelin::testing
