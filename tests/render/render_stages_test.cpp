// The render command's transport, sample-rate conversion, log-frequency
// picture and folder scan, run as a user runs them: the time info a recording
// test plug-in gets from a MIDI file's tempo map, a reference tone through
// --rate and --out-rate, the picture's files, and a scan with a crashing
// plug-in in the folder.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>

#include "tests/render/render_support.h"

namespace korvelin::testing {
namespace {

namespace fs = std::filesystem;

// Each block's sample position, quarter-note position, tempo, bar line and meter.
struct Block {
    // Positions are in frames at the processing rate and ppq and barStart in quarter notes, so the
    // tests can work out the expected musical position from samplePos alone.
    double samplePos = 0, ppq = 0, tempo = 0, barStart = 0;
    int numerator = 0, denominator = 0, flags = 0;
};

// Each log line holds thirteen fields separated by white space, and the ones no test looks at are
// read only to keep the later ones in step. A missing log gives an empty list, which the callers
// catch by asserting the block count first.
std::vector<Block> readTimeLog(const std::string& path) {
    std::vector<Block> blocks;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream f(line);
        Block b;
        int frames = 0, smpte = 0, smpteRate = 0, clock = 0;
        double rate = 0, nanos = 0;
        f >> frames >> b.flags >> b.samplePos >> rate >> nanos >> b.ppq >> b.tempo >> b.barStart >>
            b.numerator >> b.denominator >> smpte >> smpteRate >> clock;
        // A line cut short or malformed is dropped whole, so it shows up as a wrong block count
        // and not as a half-filled block.
        if (!f.fail()) blocks.push_back(b);
    }
    return blocks;
}

// The event bytes go in as given, status byte and length included, which is why the tests can pass
// note events through here as well as meta events.
std::vector<std::uint8_t> meta(std::uint32_t delta, std::vector<std::uint8_t> event) {
    return Bytes().varLength(delta).raw(event).get();
}

TEST(RenderStages, PluginSeesTheMidiFilesTempoMapOrTheGivenTempoAndMeter) {
    TempFolder dir;
    // 480 ticks a quarter: 4/4 at 120 for two bars, then 3/4 at 90.
    const auto track = Bytes()
                           .raw(meta(0, {0xFF, 0x51, 3, 0x07, 0xA1, 0x20}))  // 500000
                           .raw(meta(0, {0xFF, 0x58, 4, 4, 2, 24, 8}))
                           .raw(meta(0, {0x90, 60, 100}))
                           .raw(meta(8 * 480, {0xFF, 0x51, 3, 0x0A, 0x2C, 0x2B}))  // 666667
                           .raw(meta(0, {0xFF, 0x58, 4, 3, 2, 24, 8}))
                           .raw(meta(6 * 480, {0x80, 60, 0}))
                           .raw(meta(0, {0xFF, 0x2F, 0}))
                           .get();
    writeBytes(dir.path("map.mid"), midiFile(0, 480, {track}));
    const std::string log = dir.path("time.log");
    // The tempo change at 4 s is frame 192000, the start of block 192, so no block straddles two
    // tempos. Six quarters of 666667 microseconds last 4.000002 s, a tenth of a frame more than 4
    // s, and the expected count leaves no room for an extra block because of it.
    const CommandResult run =
        runRender({TIME_INFO_PLUGIN_PATH, "--midi", dir.path("map.mid"), "--rate", "48000",
                   "--block", "1000", "--tail", "0", "-o", dir.path("out.wav")},
                  {{"KORVELIN_TIME_LOG", log}});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<Block> blocks = readTimeLog(log);
    // 4 s of 4/4 at 120, then 6 quarters at 90 (4 s): 8 s, 384 blocks.
    ASSERT_EQ(blocks.size(), 384u);
    // The file stores whole microseconds, so the second tempo is about 89.999955 and not 90. The
    // 1e-9 tolerances below would reject a plain 90.
    const double fastTempo = 60.0e6 / 666667.0;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const Block& b = blocks[i];
        SCOPED_TRACE(i);
        const double seconds = b.samplePos / 48000.0;
        EXPECT_EQ(b.samplePos, 1000.0 * static_cast<double>(i));
        // Quarters elapsed, worked out from time alone: block 240 starts at 5 s, one second into
        // the slower part, giving 8 + 1.49999925 = 9.49999925. Block 192 lands exactly on 8 and
        // belongs to the new tempo and meter.
        const double quarter =
            seconds < 4.0 ? 2.0 * seconds : 8.0 + (seconds - 4.0) * fastTempo / 60;
        EXPECT_NEAR(b.ppq, quarter, 1e-9);
        EXPECT_NEAR(b.tempo, quarter < 8.0 ? 120.0 : fastTempo, 1e-9);
        EXPECT_EQ(b.numerator, quarter < 8.0 ? 4 : 3);
        // The 1e-9 keeps a position that rounds to just under a bar line from dropping into the
        // bar before. It is too small to hide a real difference: block 288 is at quarter
        // 10.9999985, still in the bar that starts at 8.
        const double bar = quarter < 8.0 ? std::floor(quarter / 4 + 1e-9) * 4
                                         : 8.0 + std::floor((quarter - 8.0) / 3 + 1e-9) * 3;
        EXPECT_NEAR(b.barStart, bar, 1e-9);
        EXPECT_TRUE(b.flags & 2);  // playing
    }

    // Without a MIDI file: the given tempo and meter throughout.
    fs::remove(log);
    const CommandResult steady =
        runRender({TIME_INFO_PLUGIN_PATH, "--length", "2", "--tempo", "150", "--meter", "7/8",
                   "--block", "4800", "--rate", "48000", "--tail", "0", "-o", dir.path("s.wav")},
                  {{"KORVELIN_TIME_LOG", log}});
    ASSERT_EQ(steady.exitCode, 0) << steady.err;
    const std::vector<Block> plain = readTimeLog(log);
    // Two seconds are 96000 frames, or 20 blocks of 4800.
    ASSERT_EQ(plain.size(), 20u);
    // Block 15 starts at 1.5 s, and 150 beats a minute are 2.5 quarters a second, so it is at
    // quarter 3.75, past the bar line at 3.5. Block 13, at 1.3 s and quarter 3.25, is still in the
    // first bar. Block 14 would fall on the line itself.
    EXPECT_NEAR(plain[15].ppq, 1.5 * 2.5, 1e-9);
    EXPECT_EQ(plain[15].tempo, 150.0);
    EXPECT_EQ(plain[15].numerator, 7);
    EXPECT_EQ(plain[15].denominator, 8);
    EXPECT_EQ(plain[15].barStart, 3.5);  // bars of three and a half quarters
    EXPECT_EQ(plain[13].barStart, 0.0);

    // A tempo beside a file whose tempo map places the notes is refused.
    const CommandResult both = runRender({TIME_INFO_PLUGIN_PATH, "--midi", dir.path("map.mid"),
                                          "--tempo", "100", "-o", dir.path("b.wav")});
    EXPECT_EQ(both.exitCode, 2);
    EXPECT_NE(both.err.find("has a tempo map"), std::string::npos) << both.err;
    EXPECT_FALSE(fs::exists(dir.path("b.wav")));
}

// One channel that starts at phase zero on frame 0. worstError builds its ideal tone from the same
// phase, so the two must change together.
Audio tone(int rate, std::size_t frames, double frequency, double amplitude) {
    Audio audio;
    audio.sampleRate = rate;
    audio.channels.emplace_back(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        audio.channels[0][i] =
            static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * frequency * i / rate));
    }
    return audio;
}

// Compares sample by sample over the middle half only, since a converter's filter has incomplete
// input near both ends. Phase counts too: one frame of delay at 48000 Hz turns a 1000 Hz tone by
// 0.13 radians, an error of about 0.065 at amplitude 0.5. An empty signal gives 0, so the length
// needs its own check.
double worstError(const std::vector<float>& x, double frequency, double amplitude, int rate) {
    double worst = 0.0;
    for (std::size_t i = x.size() / 4; i < x.size() * 3 / 4; ++i) {
        worst = std::max(worst, std::abs(x[i] - amplitude * std::sin(2.0 * std::numbers::pi *
                                                                     frequency * i / rate)));
    }
    return worst;
}

// The decay test effect with its default settings passes its input through
// unchanged, so the output is the converted input itself.
TEST(RenderStages, RateConvertsTheInputAndOutRateConvertsBack) {
    TempFolder dir;
    // The tone lasts exactly one second, so each expected frame count below equals the file's
    // rate.
    writeAudio(dir.path("tone.wav"), tone(44100, 44100, 1000.0, 0.5));
    // The file takes the --out-rate value where there is one and the --rate value otherwise. The
    // second case converts twice, up to 96000 and back down.
    const struct {
        std::vector<std::string> rates;
        int fileRate;
        std::size_t frames;
    } cases[] = {
        {{"--rate", "48000"}, 48000, 48000},
        {{"--rate", "96000", "--out-rate", "44100"}, 44100, 44100},
        {{"--out-rate", "22050"}, 22050, 22050},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rates[1]);
        std::vector<std::string> arguments = {DECAY_PLUGIN_PATH, "-i", dir.path("tone.wav"),
                                              "--tail",          "0",  "--bits",
                                              "float",           "-o", dir.path("out.wav")};
        arguments.insert(arguments.end(), c.rates.begin(), c.rates.end());
        const CommandResult run = runRender(arguments);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_NE(run.out.find(std::to_string(c.fileRate) + " Hz, 1.000 s"), std::string::npos)
            << run.out;
        const Audio out = readAudio(dir.path("out.wav"));
        // readAudio returns no channels when it cannot open the file, so this must hold before
        // channel 0 is used.
        ASSERT_EQ(out.channels.size(), 1u);
        EXPECT_EQ(out.sampleRate, c.fileRate);
        EXPECT_EQ(out.frames(), c.frames);
        // Frequency, level and phase at once: the waveform is the ideal tone's.
        EXPECT_LT(worstError(out.channels[0], 1000.0, 0.5, c.fileRate), 1e-4);
        // A sine's rms is its amplitude over the square root of 2, so the ratio is 1, or 0 dB,
        // when the level is kept. The stretch is half a second at every rate, 500 whole periods,
        // so no partial period shifts the result.
        EXPECT_NEAR(20 * std::log10(rms(out.channels[0], c.frames / 4, c.frames / 2) *
                                    std::sqrt(2.0) / 0.5),
                    0.0, 0.01);
    }
}

TEST(RenderStages, LogSpectrogramIsDrawnBesideTheOthersAndChecksItsRange) {
    if (!programOnPath("gnuplot")) GTEST_SKIP() << "the picture needs gnuplot (Debian gnuplot-nox)";
    TempFolder dir;
    writeAudio(dir.path("tone.wav"), tone(44100, 44100, 440.0, 0.5));
    const CommandResult run =
        runRender({DECAY_PLUGIN_PATH, "-i", dir.path("tone.wav"), "--tail", "0", "-o",
                   dir.path("out.wav"), "--log-spectrogram", dir.path("log.png"),
                   "--frequency-range", "100:2000", "--waveform", dir.path("wave.png")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("wrote " + dir.path("log.png") + " (log-frequency spectrogram)"),
              std::string::npos)
        << run.out;
    const std::vector<std::uint8_t> png = readBytes(dir.path("log.png"));
    ASSERT_GT(png.size(), 8u);
    // A PNG signature carries these letters in its second to fourth bytes. The size check above
    // keeps the iterators in range.
    EXPECT_EQ(std::string(png.begin() + 1, png.begin() + 4), "PNG");
    // The exact listing also proves that drawing leaves no intermediate files beside the results.
    EXPECT_EQ(dir.names(),
              (std::vector<std::string>{"log.png", "out.wav", "tone.wav", "wave.png"}));

    // A range above half the sample rate fails before anything appears.
    const CommandResult high =
        runRender({DECAY_PLUGIN_PATH, "-i", dir.path("tone.wav"), "-o", dir.path("x.wav"),
                   "--log-spectrogram", dir.path("x.png"), "--frequency-range", "30000:40000"});
    EXPECT_EQ(high.exitCode, 8);
    EXPECT_NE(high.err.find("above half the sample rate"), std::string::npos) << high.err;
    EXPECT_FALSE(fs::exists(dir.path("x.wav")));
    EXPECT_FALSE(fs::exists(dir.path("x.png")));
}

// A plug-in that dies while loading is a result to report, not a failure of the scan, so the exit
// code stays 0 and the entries after it must still appear.
TEST(RenderStages, ScanListsTheFolderAndGoesOnPastACrash) {
    TempFolder dir;
    fs::create_directory(dir.path("plugins"));
    fs::copy_file(CRASHING_PLUGIN_PATH, dir.path("plugins/crash.so"));
    fs::copy_file(KORVELIN_PLUGIN_PATH, dir.path("plugins/korvelin.so"));
    writeText(dir.path("plugins/readme.txt"), "plug-ins\n");
    const CommandResult run = runRender({"--scan", dir.path("plugins")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("crash.so: crashed while loading: ended by signal 11"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("korvelin.so: Korvelin Comb Resonator (Korvelin Audio), 'QZRB'"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("readme.txt: not a plug-in: "), std::string::npos) << run.out;

    if (jsonToolsInstalled()) {
        const CommandResult json = runRender({"--scan", dir.path("plugins"), "--json"});
        ASSERT_EQ(json.exitCode, 0) << json.err;
        EXPECT_EQ(
            schemaViolation(json.out, std::string(KORVELIN_RENDER_DATA) + "/scan.schema.json"), "")
            << json.out;
        // The entries come in file name order: crash.so, korvelin.so, readme.txt. The next query
        // relies on this when it takes d[1] as the working plug-in.
        EXPECT_EQ(jsonQuery(json.out, "[e['status'] for e in d]"),
                  "[\"crashed\", \"plugin\", \"not-a-plugin\"]");
        EXPECT_EQ(jsonQuery(json.out, "d[1]['parameters']"), "41");
    }

    struct Case {
        std::vector<std::string> arguments;
        const char* reason;
    };
    const Case refused[] = {
        {{"--scan", dir.path("missing")}, "is not a folder"},
        {{KORVELIN_PLUGIN_PATH, "--scan", dir.path("plugins")}, "give no plug-in besides"},
        {{"--scan", dir.path("plugins"), "-o", dir.path("x.wav")}, "--output does not go with it"},
    };
    for (const Case& c : refused) {
        const CommandResult bad = runRender(c.arguments);
        EXPECT_EQ(bad.exitCode, 2) << c.reason;
        EXPECT_NE(bad.err.find(c.reason), std::string::npos) << bad.err;
        // A refusal is exactly one line on standard error, with no usage text after it.
        EXPECT_EQ(std::count(bad.err.begin(), bad.err.end(), '\n'), 1) << bad.err;
    }
}

}  // namespace
}  // namespace korvelin::testing
