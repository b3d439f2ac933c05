// vst-render end to end through Korvelin: a note's pitch and its onset at the
// exact sample, presets byte for byte, channel routing and file formats, the
// terminal's progress bar, pictures, and a clear failure for every bad input.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <thread>

#include <sys/stat.h>

#include "host/plugin_host.h"
#include "tests/plugin/plugin_fixture.h"
#include "tests/render/render_support.h"

namespace korvelin::testing {
namespace {

// Each preset file these tests build carries this identifier, apart from the one made to belong to
// another plug-in. The --info and wrong-preset tests also expect its letters and hex digits in
// printed text, so those strings must change with it.
constexpr std::uint32_t kKorvelinId = 0x515A5242;  // 'QZRB'
// Used by the note test alone, whose frame numbers depend on it: 0.75 s at 48000 is frame 36000.
// The other tests bring their own rates.
constexpr int kRate = 48000;

// Korvelin's own chunk and version, as a host gets them.
struct Korvelin {
    // The chunk of a single program. The note test expects kRecordSize bytes, and the editing
    // helpers below treat it as program 0.
    std::vector<std::uint8_t> program;
    // The chunk of all 32 programs, kBankSize bytes; records lie kRecordSize apart, so the helpers
    // reach program 3 by passing 3.
    std::vector<std::uint8_t> bank;
    int version = 0;
};

// Loads the plug-in inside the test process and takes its state as it stands after opening. A
// failed load is recorded with EXPECT, because gtest's ASSERT macros cannot be used in a function
// that returns a value. The empty result then stops the tests that assert a chunk size.
Korvelin korvelin() {
    std::string error;
    auto plugin = host::Plugin::load(KORVELIN_PLUGIN_PATH, &error);
    EXPECT_NE(plugin, nullptr) << error;
    if (plugin == nullptr) return {};
    plugin->open();
    return {plugin->getChunk(true), plugin->getChunk(false), plugin->effect()->version};
}

// Copies the float's four bytes in the machine's own byte order. Going through memcpy means the
// offset need not be aligned for a float. There is no bounds check, so offset + 4 must lie within
// the chunk.
void setFloat(std::vector<std::uint8_t>& chunk, std::size_t offset, float value) {
    std::memcpy(chunk.data() + offset, &value, 4);
}
// Sets one value of one key. Leave program at 0 for a single-program chunk; a larger number is
// meant for a bank chunk and would write past the end of a single record.
void setKey(std::vector<std::uint8_t>& chunk, int key, int slot, float value, int program = 0) {
    setFloat(chunk, Chunk::keyOffset(program, key, slot), value);
}
// The same for a value that belongs to the whole program. The indexes are those the parameter
// options use: 27 is the volume and 28 the mix.
void setGlobal(std::vector<std::uint8_t>& chunk, int index, float value, int program = 0) {
    setFloat(chunk, Chunk::globalOffset(program, index), value);
}
// Clears all 24 bytes before copying at most 23, so no letters of the old name remain and a zero
// byte ends even a name that was too long.
void setName(std::vector<std::uint8_t>& chunk, const std::string& name, int program = 0) {
    std::uint8_t* field = chunk.data() + program * kRecordSize + kNameOffset;
    std::memset(field, 0, 24);
    std::memcpy(field, name.data(), std::min<std::size_t>(name.size(), 23));
}

// The generator starts from the given seed, so a failing run can be repeated with the same
// samples. Channels are filled one after another from one sequence and so differ from each other,
// which lets the routing test tell a swapped pair from a straight one.
Audio noise(int channels, std::size_t frames, int rate, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
    Audio audio;
    audio.sampleRate = rate;
    audio.channels.assign(static_cast<std::size_t>(channels), std::vector<float>(frames));
    for (auto& channel : audio.channels) {
        for (float& v : channel) v = uniform(random);
    }
    return audio;
}

// Compares exactly, with no threshold, so the smallest leaked sample counts as sound. A silent
// vector gives its own size, which callers use as the sign of silence.
std::size_t firstNonZero(const std::vector<float>& x) {
    for (std::size_t n = 0; n < x.size(); ++n) {
        if (x[n] != 0.0f) return n;
    }
    return x.size();
}

// The distance between two frequencies, 1200 to the octave and 100 to the semitone: 880 against
// 440 gives 1200, 220 against 440 gives -1200.
double cents(double frequency, double reference) {
    return 1200.0 * std::log2(frequency / reference);
}

// ---------------------------------------------------------------------------

TEST(RenderCommand, NoteSoundsItsKeysPitchFromItsExactSample) {
    const Korvelin k = korvelin();
    ASSERT_EQ(k.program.size(), kRecordSize);
    TempFolder dir;
    // 60000 frames are 1.25 s. The note ends at 1.0 s, which leaves 12000 frames in which silence
    // after it can be checked.
    writeAudio(dir.path("noise.wav"), noise(2, 60000, kRate, 7));

    // Every key rings, at full loop gain short of growing, and is heard only
    // while a note holds it: an attack of 0 opens it at the note's sample.
    std::vector<std::uint8_t> chunk = k.program;
    // All 88 keys get the same settings, so a note that opened the wrong key would be just as
    // audible and would show up at the wrong pitch instead of as silence.
    for (int key = 0; key < 88; ++key) {
        const std::pair<int, float> settings[] = {
            {kLevel, 1.0f},     {kDecay, 0.99f},   {kBrightness, 1.0f},      {kEnvToLevel, 1.0f},
            {kEnvAttack, 0.0f}, {kEnvDecay, 0.0f}, {kEnvSustain, 1.0f},      {kEnvRelease, 0.0f},
            {kPan, 0.5f},       {kLfoToPan, 0.0f}, {kLfoToBrightness, 0.0f},
        };
        for (const auto& [slot, value] : settings) setKey(chunk, key, slot, value);
    }
    setGlobal(chunk, 27, 1.0f);  // volume
    // With any dry signal mixed in, the noise would be heard from frame 0 and the check for exact
    // silence before the note could not hold.
    setGlobal(chunk, 28, 1.0f);  // wet only
    writeBytes(dir.path("keys.fxp"), programChunkFile(kKorvelinId, k.version, 41, "keys", chunk));

    // 96 ticks a quarter note; 120 a minute, then 240 from tick 96. The note
    // (69, A4, key 57) starts at tick 192 = 0.5 s + 0.25 s = frame 36000 and
    // ends at tick 288 = 1.0 s. Tempo in one track, notes in another.
    const auto conductor = Bytes()
                               .u8({0, 0xFF, 0x51, 3, 0x07, 0xA1, 0x20})
                               .varLength(96)
                               .u8({0xFF, 0x51, 3, 0x03, 0xD0, 0x90})
                               .u8({0, 0xFF, 0x2F, 0})
                               .get();
    // This track holds no tempo, so the reader has to apply the conductor's changes to it. If it
    // kept the first tempo, 500000 microseconds a quarter, tick 192 would fall at 1.0 s, frame
    // 48000. The second tempo, 250000, makes the note's 96 ticks last 0.25 s, or 12000 frames.
    const auto notes = Bytes()
                           .varLength(192)
                           .u8({0x90, 69, 100})
                           .varLength(96)
                           .u8({0x80, 69, 64})
                           .u8({0, 0xFF, 0x2F, 0})
                           .get();
    writeBytes(dir.path("phrase.mid"), midiFile(1, 96, {conductor, notes}));

    const std::size_t onset = 36000;
    const std::size_t release = 48000;
    // The three cases describe the same note, so one set of checks serves them all. None of the
    // block sizes divides 36000: the onset lies 160 frames into a 512-frame block, 3232 into a
    // 4096-frame one and 36 into a 333-frame one. A note moved to a block's start would therefore
    // miss the expected frame.
    const struct {
        const char* what;
        std::vector<std::string> midi;
        int block;
    } cases[] = {
        {"MIDI file, 512-frame blocks", {"--midi", dir.path("phrase.mid")}, 512},
        {"MIDI file, 4096-frame blocks", {"--midi", dir.path("phrase.mid")}, 4096},
        {"note option, 333-frame blocks", {"--note", "A4,0.75,0.25"}, 333},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = {KORVELIN_PLUGIN_PATH,
                                         "-q",
                                         "-i",
                                         dir.path("noise.wav"),
                                         "--load-preset",
                                         dir.path("keys.fxp"),
                                         "--block",
                                         std::to_string(c.block),
                                         "--bits",
                                         "float",
                                         "-o",
                                         dir.path("out.wav")};
        args.insert(args.end(), c.midi.begin(), c.midi.end());
        const CommandResult run = runRender(args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.out + run.err, "") << "quiet prints nothing";
        const Audio out = readAudio(dir.path("out.wav"));
        ASSERT_EQ(out.channels.size(), 2u);
        // The render lasts as long as the input file, not as long as the note. The loops and
        // windows below also index up to this length.
        ASSERT_EQ(out.frames(), 60000u);
        EXPECT_EQ(out.sampleRate, kRate);

        for (const auto& channel : out.channels) {
            // Both channels are checked, since the keys are panned to the middle and should be
            // heard in each.
            EXPECT_EQ(firstNonZero(channel), onset) << "silent until the note, sounding from it";
        }
        // Guards against a pass on a stray trace of signal: the first 512 frames must carry real
        // level, not just one sample that is not zero.
        EXPECT_GT(rms(out.channels[0], onset, 512), 1e-3);

        // Korvelin releases at a block boundary, so look well before it.
        const std::size_t length = 8192;
        // The window covers frames 36100 to 44292. With 4096-frame blocks, the one holding the
        // note-off starts at 45056, so even there the key is still held throughout.
        const std::vector<float>& left = out.channels[0];
        // The search runs seven semitones either way, about 293.7 to 659.3 Hz. Both 220 and 880 Hz
        // lie outside it, so an octave error cannot show up as the peak; the comparison at half
        // the peak's frequency covers the lower one.
        const double peak =
            peakFrequency(left, onset + 100, length, 440.0 * std::pow(2.0, -7 / 12.0),
                          440.0 * std::pow(2.0, 7 / 12.0), 0.5, kRate);
        // 50 cents is half a semitone, so the peak must lie between about 427.5 and 452.9 Hz,
        // nearer to A4 than to either neighbouring key.
        EXPECT_LT(std::fabs(cents(peak, 440.0)), 50.0) << "peak at " << peak << " Hz";
        // 440 Hz is the fundamental: nothing rings an octave below it.
        EXPECT_LT(magnitudeAt(left, onset + 100, length, peak / 2, kRate),
                  0.05 * magnitudeAt(left, onset + 100, length, peak, kRate));

        // The note-off came: silence from the block after the one holding it.
        const std::size_t quiet = (release / c.block + 1) * c.block + 64;
        for (const auto& channel : out.channels) {
            // The copy starts at frame quiet, so a silent rest gives the number of frames left in
            // it, not the channel's whole length.
            EXPECT_EQ(firstNonZero(std::vector<float>(channel.begin() + quiet, channel.end())),
                      channel.size() - quiet);
        }
    }
}

// Loads a preset and saves it again in the same run, then compares whole files, headers included.
// The state is edited first, because untouched defaults would come back the same even if the load
// did nothing.
TEST(RenderCommand, KorvelinPresetsRoundTripByteForByte) {
    const Korvelin k = korvelin();
    ASSERT_EQ(k.bank.size(), kBankSize);
    TempFolder dir;

    std::vector<std::uint8_t> program = k.program;
    setKey(program, 40, kDecay, 0.5f);
    setGlobal(program, 18, 0.75f);
    // The same name goes into the file header below. The comparison covers both places, so the two
    // must agree.
    setName(program, "Round trip");
    // Only program 3 is changed, and the file also marks 3 as the current program. Mixing up
    // programs, or losing the current one, would change the saved bytes.
    std::vector<std::uint8_t> bank = k.bank;
    setKey(bank, 12, kLevel, 0.25f, 3);
    setGlobal(bank, 27, 0.5f, 3);
    setName(bank, "Third", 3);

    const struct {
        const char* what;
        std::string name;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {"program chunk", "in.fxp",
         programChunkFile(kKorvelinId, k.version, 41, "Round trip", program)},
        {"bank chunk", "in.fxb", bankChunkFile(kKorvelinId, k.version, 32, 3, bank)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeBytes(dir.path(c.name), c.bytes);
        // substr(2) drops "in" and keeps the extension, giving saved.fxp or saved.fxb, so each
        // case saves the kind of file it loaded.
        const std::string saved = dir.path("saved" + c.name.substr(2));
        const CommandResult run =
            runRender({KORVELIN_PLUGIN_PATH, "-q", "--length", "0.01", "--load-preset",
                       dir.path(c.name), "--save-preset", saved, "-o", dir.path("out.wav")});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(readBytes(saved), c.bytes);
    }
}

// These presets hold one float per parameter instead of a chunk. The test reads the result back
// through --info, which prints the plug-in's state after the load and needs no output file.
TEST(RenderCommand, ParameterPresetsSetKorvelinsParameters) {
    const Korvelin k = korvelin();
    TempFolder dir;
    std::vector<float> values(41, 0.0f);
    // The values set here and below are sums of powers of two, which a float holds exactly, so
    // they print as short decimals with no rounding digits.
    values[27] = 0.25f;
    // Parameter 40 is the last one. Finding its value in the listing shows that the load ran to
    // the end of the 41.
    values[40] = 0.75f;
    writeBytes(dir.path("loud.fxp"), programParameterFile(kKorvelinId, k.version, "Loud", values));
    std::vector<std::vector<float>> programs(32, std::vector<float>(41, 0.5f));
    // Every other volume in the bank is 0.5, so 0.125 in the listing can only come from program 5,
    // the one the file marks as current.
    programs[5][27] = 0.125f;
    std::vector<std::string> names(32, "p");
    names[5] = "Fifth";
    writeBytes(dir.path("bank.fxb"), bankParameterFile(kKorvelinId, k.version, 5, programs, names));

    const struct {
        const char* what;
        std::string preset;
        std::vector<std::string> expected;
    } cases[] = {
        {"program",
         "loud.fxp",
         {"    27  Volume                   0.25 ", "    40  Reserved                 0.75 ",
          "     0  Loud\n", "programs (32, current 0)"}},
        {"bank",
         "bank.fxb",
         {"    27  Volume                   0.125 ", "    40  Reserved                 0.5 ",
          "     5  Fifth\n", "programs (32, current 5)"}},
    };
    for (const auto& c : cases) {
        const CommandResult run =
            runRender({KORVELIN_PLUGIN_PATH, "--info", "--load-preset", dir.path(c.preset)});
        ASSERT_EQ(run.exitCode, 0) << c.what << ": " << run.err;
        // Each text is looked for on its own, so lines between them may change, but spacing within
        // a text counts. The space after a number keeps "0.25 " from matching a longer number such
        // as 0.255.
        for (const std::string& text : c.expected) {
            EXPECT_NE(run.out.find(text), std::string::npos) << c.what << ": " << text;
        }
    }
}

TEST(RenderCommand, InfoNamesThePluginItsParametersAndPrograms) {
    const CommandResult run = runRender({KORVELIN_PLUGIN_PATH, "--info"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // A parameter line shows the display text and unit as well as the raw value from 0 to 1: the
    // mix is 100 % wet and its raw value is 1. The strings fix the column widths too, so a change
    // of layout has to be made here as well.
    for (const char* text :
         {"effect name:    Korvelin Comb Resonator\n", "vendor:         Korvelin",
          "product:        Korvelin\n", "unique ID:      'QZRB' (0x515A5242)\n",
          "inputs:         2\n", "outputs:        2\n", "replacing, chunks)\n",
          "MIDI input:     yes\n", "parameters (41):\n", "    40  Reserved                 0 ",
          "    28  Mix                      100              % wet    1\n",
          "programs (32, current 0):\n", "    31  Init\n"}) {
        EXPECT_NE(run.out.find(text), std::string::npos) << text;
    }
    // The listing belongs on standard output; a warning while describing the plug-in would fail
    // here.
    EXPECT_EQ(run.err, "");
}

// With mix 0 Korvelin passes its input through unchanged: what arrives at its
// inputs comes back out, so routing, rate, length and formats can be read off.
TEST(RenderCommand, RoutesChannelsAndWritesEachFormat) {
    TempFolder dir;
    // The three inputs have different rates and seeds, so an output that fell back to a fixed rate
    // or came from the wrong source would not match.
    writeAudio(dir.path("mono.wav"), noise(1, 3000, 32000, 1));
    writeAudio(dir.path("stereo.wav"), noise(2, 3000, 44100, 2));
    writeAudio(dir.path("three.aiff"), noise(3, 3000, 96000, 3), SF_FORMAT_AIFF | SF_FORMAT_FLOAT);
    // The sources are read back from their files, so the comparison uses the samples the files
    // really hold, after any rounding in the writing, instead of the generated ones.
    const Audio mono = readAudio(dir.path("mono.wav"));
    const Audio stereo = readAudio(dir.path("stereo.wav"));
    const Audio three = readAudio(dir.path("three.aiff"));

    const struct {
        const char* what;
        std::string input;
        std::vector<std::string> options;
        std::string output;
        // Points at one of the three local Audio objects above, which must outlive the table.
        const Audio* source;
        // Counted from 0, while --map counts from 1: the map "2,1" appears here as left 1, right
        // 0.
        int left, right;  // source channel heard at each output
        // The container and sample type together, in libsndfile's constants. The comparison is for
        // equality, so any further bit set in the format would fail it.
        int format;
        // The largest difference allowed per sample. Float output must match exactly; 16 bits may
        // be off by one and a half steps of 1/32768, and 24 and 32 bits by one step of their own
        // size.
        double tolerance;
        // Frames expected beyond the input's end: 0.1 s at 44100 is 4410.
        std::size_t tail;
        const char* warning;
    } cases[] = {
        {"mono feeds both inputs",
         "mono.wav",
         {"--bits", "float"},
         "out.wav",
         &mono,
         0,
         0,
         SF_FORMAT_WAV | SF_FORMAT_FLOAT,
         0.0,
         0,
         ""},
        {"a map swaps the channels",
         "stereo.wav",
         {"--map", "2,1", "--bits", "float"},
         "out.wav",
         &stereo,
         1,
         0,
         SF_FORMAT_WAV | SF_FORMAT_FLOAT,
         0.0,
         0,
         ""},
        {"a third channel is left out",
         "three.aiff",
         {"--bits", "float"},
         "out.wav",
         &three,
         0,
         1,
         SF_FORMAT_WAV | SF_FORMAT_FLOAT,
         0.0,
         0,
         "input channels 3 to 3 are not used"},
        {"AIFF, 16 bits",
         "stereo.wav",
         {"--bits", "16"},
         "out.aiff",
         &stereo,
         0,
         1,
         SF_FORMAT_AIFF | SF_FORMAT_PCM_16,
         1.5 / 32768,  // dithered, then rounded
         0,
         ""},
        {"FLAC, 24 bits, with a tail",
         "stereo.wav",
         {"--tail", "0.1"},
         "out.flac",
         &stereo,
         0,
         1,
         SF_FORMAT_FLAC | SF_FORMAT_PCM_24,
         1.0 / 8388608,
         4410,
         ""},
        {"WAV named otherwise, 32 bits, blocks of 1",
         "mono.wav",
         {"--format", "wav", "--bits", "32", "--block", "1"},
         "out.raw",
         &mono,
         0,
         0,
         SF_FORMAT_WAV | SF_FORMAT_PCM_32,
         1.0 / 2147483648.0,
         0,
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = {
            KORVELIN_PLUGIN_PATH, "-i", dir.path(c.input), "--param", "28=0", "-o",
            dir.path(c.output)};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const CommandResult run = runRender(args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_NE(run.err.find(c.warning), std::string::npos) << run.err;
        const Audio out = readAudio(dir.path(c.output));
        ASSERT_EQ(out.channels.size(), 2u);
        EXPECT_EQ(out.format, c.format);
        EXPECT_EQ(out.sampleRate, c.source->sampleRate);
        // Asserted, not just expected, because the loops below index the output by the source's
        // frame numbers.
        ASSERT_EQ(out.frames(), c.source->frames() + c.tail);
        for (std::size_t n = 0; n < c.source->frames(); ++n) {
            // ASSERT ends the test at the first wrong sample and prints its frame; EXPECT would
            // report thousands of failures for a single routing mistake.
            ASSERT_NEAR(out.channels[0][n], c.source->channels[c.left][n], c.tolerance) << n;
            ASSERT_NEAR(out.channels[1][n], c.source->channels[c.right][n], c.tolerance) << n;
        }
        // Runs only for the case with a tail. Exact zero is required even in the 24-bit file, so
        // noise added by dither would fail here.
        for (std::size_t n = c.source->frames(); n < out.frames(); ++n) {
            ASSERT_EQ(out.channels[0][n], 0.0f) << "the tail of a dry signal is silent";
        }
    }
}

// Runs the same render three ways: on a terminal, with its output captured plainly, and on a
// terminal with --quiet. The last argument of runRender asks for the terminal; the braces before
// it are the environment, left as it is.
TEST(RenderCommand, ProgressBarOnlyOnATerminalAndNeverWhenQuiet) {
    TempFolder dir;
    const std::vector<std::string> args = {
        KORVELIN_PLUGIN_PATH, "--excitation", "noise", "--length", "2", "-o", dir.path("out.wav")};
    std::vector<std::string> quiet = args;
    quiet.push_back("--quiet");

    const CommandResult terminal = runRender(args, {}, true);
    ASSERT_EQ(terminal.exitCode, 0) << terminal.err;
    EXPECT_NE(terminal.err.find("rendering ["), std::string::npos) << terminal.err;
    // The bar has to reach its end; a final update skipped because the render finished first would
    // leave it short of 100.
    EXPECT_NE(terminal.err.find("] 100%"), std::string::npos) << terminal.err;
    // No format or depth is given, so this also fixes the defaults: WAV, from the output's name,
    // and 24 bits.
    EXPECT_NE(terminal.out.find("wrote " + dir.path("out.wav") + " (WAV, 24-bit, 2 channels"),
              std::string::npos)
        << terminal.out;

    const CommandResult piped = runRender(args);
    ASSERT_EQ(piped.exitCode, 0) << piped.err;
    // Without a terminal no part of the bar may reach standard error, where it would clutter a
    // log. The closing "wrote" line still goes to standard output.
    EXPECT_EQ(piped.err, "");
    EXPECT_NE(piped.out.find("wrote"), std::string::npos);

    const CommandResult silent = runRender(quiet, {}, true);
    ASSERT_EQ(silent.exitCode, 0) << silent.err;
    EXPECT_EQ(silent.err, "");
    EXPECT_EQ(silent.out, "");
}

// Drawing is done by outside programs, so a machine without them skips the test instead of failing
// it.
TEST(RenderCommand, DrawsTheSpectrogramAndTheWaveform) {
    if (!programOnPath("sox") || !programOnPath("gnuplot")) {
        GTEST_SKIP() << "the pictures need sox and gnuplot (Debian packages sox, gnuplot-nox)";
    }
    TempFolder dir;
    const CommandResult run =
        runRender({KORVELIN_PLUGIN_PATH, "-q", "--excitation", "bursts,clicks", "--length", "1",
                   "--note", "C3,0.1,0.5", "-o", dir.path("out.flac"), "--bits", "16",
                   "--spectrogram", dir.path("spectrum.png"), "--waveform", dir.path("wave.png")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    for (const char* name : {"spectrum.png", "wave.png"}) {
        // A PNG opens with an 8-byte signature and then its IHDR chunk: 4 bytes of length, the
        // name at byte 12, the width at 16 and the height at 20. The size check keeps the reads
        // below inside the file.
        const std::vector<std::uint8_t> png = readBytes(dir.path(name));
        ASSERT_GT(png.size(), 24u) << name;
        // Starts at byte 1, since the first byte of the signature is not a letter.
        EXPECT_EQ(std::string(png.begin() + 1, png.begin() + 4), "PNG") << name;
        EXPECT_EQ(std::string(png.begin() + 12, png.begin() + 16), "IHDR") << name;
        // PNG stores numbers with the highest byte first. A width of 800 is stored as 0, 0, 3, 32,
        // and 3 * 256 + 32 = 800.
        const unsigned width = png[16] << 24 | png[17] << 16 | png[18] << 8 | png[19];
        const unsigned height = png[20] << 24 | png[21] << 16 | png[22] << 8 | png[23];
        EXPECT_GE(width, 800u) << name;
        EXPECT_GE(height, 400u) << name;
    }
    // The exact list shows that no temporary file from the drawing stays behind beside the three
    // results.
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"out.flac", "spectrum.png", "wave.png"}));
}

// Every bad input: one line on standard error, its own exit status, and the
// output as it was before (a previous file stays, nothing half-written appears).
TEST(RenderCommand, BadInputFailsWithOneLineAndLeavesNoOutput) {
    const Korvelin k = korvelin();
    TempFolder dir;
    const std::string noiseFile = dir.path("noise.wav");
    writeAudio(noiseFile, noise(2, 2000, 44100, 5));
    writeText(dir.path("text.wav"), "just some text\n");
    writeText(dir.path("text.so"), "just some text\n");
    std::filesystem::create_directories(dir.path("empty.vst3"));
    std::vector<std::uint8_t> midi = midiFile(0, 96, {Bytes().u8({0, 0x90, 60, 1}).get()});
    // Removing the last byte takes away the note's velocity, so the track ends before the length
    // its header gives.
    midi.resize(midi.size() - 1);
    writeBytes(dir.path("cut.mid"), midi);
    // The chunk itself is Korvelin's own and valid, so the identifier, 'ABCD', is the only ground
    // for refusal.
    writeBytes(dir.path("other.fxp"), programChunkFile(0x41424344, 1, 41, "x", k.program));
    writeBytes(dir.path("short.fxp"),
               programChunkFile(kKorvelinId, k.version, 41, "x", std::vector<std::uint8_t>(7000)));
    // Here the header says bank but the contents are a single program of 7076 bytes. The header is
    // in order, and it is the plug-in that turns the chunk down.
    writeBytes(dir.path("small.fxb"), bankChunkFile(kKorvelinId, k.version, 32, 0, k.program));
    std::vector<std::uint8_t> cut = programChunkFile(kKorvelinId, k.version, 41, "x", k.program);
    // The size field leaves out itself and the four bytes before it. The full file claims 52 more
    // header bytes + 7076 of chunk = 7128, and a file cut to 3000 has 3000 - 8 = 2992 left, the
    // two numbers the message must give.
    cut.resize(3000);
    writeBytes(dir.path("cut.fxp"), cut);
    writeBytes(dir.path("forty.fxp"),
               programParameterFile(kKorvelinId, k.version, "x", std::vector<float>(40, 0.5f)));
    // Taken once the input files exist and before out.wav does. Add any new input file above this
    // line, or each case will report it as left behind.
    const std::vector<std::string> before = dir.names();

    const std::string out = dir.path("out.wav");
    const std::string K = KORVELIN_PLUGIN_PATH;
    const std::vector<std::string> length = {"--length", "0.05"};
    // Completes a command line: --length goes in right after the plug-in path, so args must not be
    // empty, and the output goes last. Cases that reach an audio file with -i pass false. The list
    // is taken by value, so it is a copy that gets changed. In the "two outputs" case, the -o
    // added here is the second one.
    auto with = [&](std::vector<std::string> args, bool addLength = true) {
        if (addLength) args.insert(args.begin() + 1, length.begin(), length.end());
        args.push_back("-o");
        args.push_back(out);
        return args;
    };
    const struct {
        const char* what;
        std::vector<std::string> args;
        // The status tells the kind of failure: 2 the command line, 3 the plug-in, 4 the audio
        // input, 5 the MIDI file, 6 the preset, 7 a parameter or program, 8 writing the results.
        // The cases are grouped in that order.
        int exitCode;
        std::string reason;
        // Variables to set for the run. Only the last case uses them: its PATH leads nowhere, so
        // sox cannot be found even where it is installed.
        std::map<std::string, std::string> environment;
    } cases[] = {
        {"unknown option", with({K, "--colour", "red"}), 2, "unknown option --colour", {}},
        {"note without a length", with({K, "--note", "60,0.5"}), 2, "--note needs", {}},
        {"FLAC of floats",
         with({K, "--format", "flac", "--bits", "float"}),
         2,
         "FLAC holds 16 or 24 bits, not 32-bit float",
         {}},
        {"a frequency range with no log spectrogram to draw",
         with({K, "--frequency-range", "50:5000"}),
         2,
         "--frequency-range sets the range of --log-spectrogram",
         {}},
        {"map beyond the input",
         with({K, "-i", noiseFile, "--map", "1,3"}, false),
         2,
         "--map names input channel 3, but the input has 2",
         {}},
        {"--info with a preset to save",
         {K, "--info", "--save-preset", dir.path("x.fxb")},
         2,
         "--info renders nothing, so --save-preset would write nothing",
         {}},
        {"two outputs", with({K, "-o", dir.path("b.wav")}), 2, "-o is given twice", {}},
        {"a spectrogram that is no PNG",
         with({K, "--spectrogram", dir.path("s.jpg")}),
         2,
         "--spectrogram draws a PNG picture: name it .png",
         {}},
        {"missing plug-in", with({dir.path("none.so")}), 3, "cannot load", {}},
        {"plug-in path that is a folder",
         with({dir.path("")}),
         3,
         "is a folder; a plug-in binary (a .so file) or a .vst3 bundle is expected",
         {}},
        {"a .vst3 folder that is no bundle", with({dir.path("empty.vst3")}), 3, "no binary", {}},
        {"plug-in that is text", with({dir.path("text.so")}), 3, "cannot load", {}},
        {"library without an entry",
         with({NO_ENTRY_PLUGIN_PATH}),
         3,
         "has no entry function (VSTPluginMain or main)",
         {}},
        {"entry that gives no effect",
         with({NULL_EFFECT_PLUGIN_PATH}),
         3,
         "the entry function gave no effect",
         {}},
        {"missing audio file",
         with({K, "-i", dir.path("none.wav")}, false),
         4,
         "none.wav: No such file or directory",
         {}},
        {"audio file that is text",
         with({K, "-i", dir.path("text.wav")}, false),
         4,
         "text.wav: not audio that libsndfile reads",
         {}},
        {"MIDI file that is text",
         with({K, "--midi", dir.path("text.wav")}),
         5,
         "text.wav: not a Standard MIDI File (no MThd header)",
         {}},
        {"MIDI file cut short",
         with({K, "--midi", dir.path("cut.mid")}),
         5,
         "cut.mid: track 1 is cut short",
         {}},
        {"missing MIDI file",
         with({K, "--midi", dir.path("none.mid")}),
         5,
         "none.mid: No such file or directory",
         {}},
        {"preset of another plug-in",
         with({K, "--load-preset", dir.path("other.fxp")}),
         6,
         "other.fxp: is for another plug-in: its identifier is 'ABCD' (0x41424344), this "
         "plug-in's is 'QZRB' (0x515A5242)",
         {}},
        {"program chunk of the wrong size",
         with({K, "--load-preset", dir.path("short.fxp")}),
         6,
         "short.fxp: the plug-in refused the 7000-byte program chunk",
         {}},
        {"bank holding a program",
         with({K, "--load-preset", dir.path("small.fxb")}),
         6,
         "small.fxb: the plug-in refused the 7076-byte bank chunk",
         {}},
        {"preset cut short",
         with({K, "--load-preset", dir.path("cut.fxp")}),
         6,
         "cut.fxp: the header claims 7128 bytes but only 2992 follow it",
         {}},
        {"parameter preset of 40 values",
         with({K, "--load-preset", dir.path("forty.fxp")}),
         6,
         "forty.fxp: holds 40 parameter values, but the plug-in has 41 parameters",
         {}},
        {"missing preset",
         with({K, "--load-preset", dir.path("none.fxp")}),
         6,
         "none.fxp: No such file or directory",
         {}},
        {"parameter beyond the last",
         with({K, "--param", "41=0.5"}),
         7,
         "--param 41: there is no parameter 41: the plug-in has 41 (0 to 40)",
         {}},
        {"parameter name all share",
         with({K, "--param", "Reserved=0.5"}),
         7,
         "the name \"Reserved\" is shared by 29 parameters (0, 2, 3, 4, ...); set it by index",
         {}},
        {"unknown parameter name",
         with({K, "--param", "loudness=0.5"}),
         7,
         "no parameter is named \"loudness\"",
         {}},
        {"parameter value above 1",
         with({K, "--param", "18=2"}),
         7,
         "--param 18=2: VST 2 parameter values are 0 to 1 (--unchecked-params lets others "
         "through)",
         {}},
        {"parameter value below 0", with({K, "--param", "Volume=-5"}), 7, "--param Volume=-5:", {}},
        {"program beyond the last",
         with({K, "--program", "32"}),
         7,
         "--program 32: the plug-in has 32 programs (0 to 31)",
         {}},
        {"output folder missing",
         {K, "--length", "0.05", "-o", dir.path("none/out.wav")},
         8,
         "cannot write " + dir.path("none/out.wav"),
         {}},
        {"spectrogram tool missing",
         with({K, "--spectrogram", dir.path("s.png"), "--waveform", dir.path("w.png")}),
         8,
         "cannot draw " + dir.path("s.png") + ": sox is not installed",
         {{"PATH", "/nonexistent"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Written anew for each case, because the end of the loop removes it.
        writeText(out, "previous");
        const CommandResult run = runRender(c.args, c.environment);
        // The checks in this loop use EXPECT, so a failing case still reaches its clean-up and the
        // cases after it start from the same folder.
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        // rfind with position 0 can match only at the very start, so this asks that the message
        // begin with the tool's name.
        EXPECT_EQ(run.err.rfind("vst-render: ", 0), 0u) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
        const std::vector<std::uint8_t> previous = {'p', 'r', 'e', 'v', 'i', 'o', 'u', 's'};
        EXPECT_EQ(readBytes(out), previous) << "the previous output is untouched";
        // Only the old output is removed before the listing is compared, so anything else the run
        // made, such as b.wav, x.fxb or s.png, shows up as a difference.
        std::filesystem::remove(out);
        EXPECT_EQ(dir.names(), before) << "no file left behind";
    }
}

// Files that used to hang the tool, exhaust it, or plan years of audio: each
// one is refused with one line and its exit status, under a deadline that
// turns a hang into a failure, and no file is left behind.
TEST(RenderCommand, HostileInputFilesAreRefusedAtOnceAndLeaveNothing) {
    TempFolder dir;
    const std::string fifo = dir.path("fifo");
    // Opening a FIFO for reading normally blocks until something opens it for writing, and nothing
    // here does. The tool has to look at the kind of file before it opens it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directory(dir.path("folder"));
    // 40 bytes that plan 143 years: the slowest tempo, a quarter a tick, the longest time value.
    const auto slowest = Bytes().u8({0, 0xFF, 0x51, 3, 0xFF, 0xFF, 0xFF});
    // With one tick to the quarter, a tick lasts 0xFFFFFF microseconds, 16.777215 s. The delta of
    // 0x0FFFFFFF is 268435455 ticks, and their product is the 4503599342 s that the message
    // reports.
    writeBytes(dir.path("years.mid"), midiFile(0, 1,
                                               {Bytes(slowest)
                                                    .u8({0, 0x90, 60, 64})
                                                    .varLength(0x0FFFFFFF)
                                                    .u8({0xFF, 0x2F, 0})
                                                    .get()}));
    Bytes overflowing = slowest;
    // 3000 such gaps add up to about 1.35e13 s. Counted in microseconds that is 1.35e19, beyond
    // the 9.22e18 a signed 64-bit number holds, so a sum made without a check could wrap round to
    // a harmless length.
    for (int i = 0; i < 3000; ++i) overflowing.varLength(0x0FFFFFFF).u8({0x90, 60, 64});
    writeBytes(dir.path("overflow.mid"), midiFile(0, 1, {overflowing.get()}));
    // An hour and a half at 120 a minute (10800 quarters).
    writeBytes(
        dir.path("long.mid"),
        midiFile(0, 1, {Bytes().u8({0, 0x90, 60, 64}).varLength(10800).u8({0x80, 60, 0}).get()}));
    Audio fast = noise(1, 100, 44100, 1);
    // Only the label changes, the samples stay. 768001 is one above the highest rate accepted, so
    // the case tests the limit itself.
    fast.sampleRate = 768001;
    writeAudio(dir.path("fast.wav"), fast);
    // An AIFF whose rate, an 80-bit float, is not a number.
    writeAudio(dir.path("nan.aiff"), noise(1, 100, 44100, 1), SF_FORMAT_AIFF | SF_FORMAT_PCM_16);
    std::vector<std::uint8_t> aiff = readBytes(dir.path("nan.aiff"));
    const std::string bytes(aiff.begin(), aiff.end());
    // The rate lies 16 bytes after the start of the COMM chunk: 4 of name, 4 of size, 2 of channel
    // count, 4 of frame count and 2 of sample size. The chunk is searched for, so its place in the
    // file does not matter.
    const std::size_t common = bytes.find("COMM");
    ASSERT_NE(common, std::string::npos);
    // An exponent of all ones with a fraction that is not zero marks a NaN in the 80-bit format.
    // Comparisons with a NaN are false, so a range check written as "too low or too high" would
    // let it through.
    const std::uint8_t notANumber[10] = {0x7F, 0xFF, 0xC0, 0, 0, 0, 0, 0, 0, 0};
    std::copy(std::begin(notANumber), std::end(notANumber), aiff.begin() + common + 16);
    writeBytes(dir.path("nan.aiff"), aiff);
    const std::vector<std::string> before = dir.names();

    const std::string K = KORVELIN_PLUGIN_PATH;
    const std::string out = dir.path("out.wav");
    const struct {
        std::vector<std::string> input;
        int exitCode;
        std::string reason;
    } cases[] = {
        {{"--midi", dir.path("folder")}, 5, "folder: is a folder, not a file"},
        {{"--midi", fifo}, 5, "fifo: is not a regular file"},
        {{"--midi", "/dev/zero"}, 5, "/dev/zero: is not a regular file"},
        {{"--midi", dir.path("years.mid")},
         5,
         "years.mid: lasts 4503599342 s (1250999.8 hours), more than the hour an input file may "
         "last (--allow-long lets it last up to 24 hours)"},
        {{"--midi", dir.path("overflow.mid")},
         5,
         "overflow.mid: lasts longer than any time this tool counts"},
        {{"--midi", dir.path("long.mid")}, 5, "long.mid: lasts 5400 s (1.5 hours)"},
        {{"--midi", dir.path("years.mid"), "--allow-long"},
         5,
         "more than the 24 hours an input file may last"},
        {{"--length", "1", "--load-preset", "/dev/zero"}, 6, "/dev/zero: is not a regular file"},
        {{"--length", "1", "--load-preset", fifo}, 6, "fifo: is not a regular file"},
        {{"--length", "1", "--load-preset", dir.path("folder")}, 6, "is a folder, not a file"},
        {{"-i", fifo}, 4, "fifo: is not a regular file"},
        {{"-i", "/dev/zero"}, 4, "/dev/zero: is not a regular file"},
        {{"-i", dir.path("fast.wav")},
         4,
         "fast.wav: the file gives a sample rate of 768001 Hz; rates from 1 to 768000 Hz are read"},
        {{"-i", dir.path("nan.aiff")}, 4, "nan.aiff: the file gives a sample rate of"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        // The timeout program stops the tool after 60 s and then exits with 124, which no case
        // expects. This is why the test goes through runProgram and names the tool's path itself.
        std::vector<std::string> argv = {"timeout", "60", VST_RENDER_PATH, K};
        argv.insert(argv.end(), c.input.begin(), c.input.end());
        argv.insert(argv.end(), {"-o", out});
        const CommandResult run = runProgram(argv);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
        EXPECT_EQ(dir.names(), before) << "no file left behind";
    }
}

// A factory program names its map by bare name. The render looks beside the
// bank, in the installed presets and examples, in the per-user tunings folder,
// then in its working folder; found nowhere, the render says where it looked,
// plays the standard tuning, and the saved bank is the loaded one, byte for byte.
TEST(RenderCommand, AProgramsMapIsLookedForWhereAUsersFilesAreAndNeverDropped) {
    const std::string factory = std::string(KORVELIN_SOURCE_DIR) + "/examples/presets/";
    const std::string map = "just-7-limit.tun";  // program 0's
    const struct {
        const char* what;
        // Ends in a slash where it is not empty, because the map's name is joined straight onto
        // it.
        std::string place;  // where the map lies, under the test's folder; empty: nowhere
        bool found;
    } cases[] = {
        {"nowhere", "", false},
        {"beside the bank", "bank/", true},
        {"installed with the presets", "home/.local/share/korvelin/presets/", true},
        {"installed with the examples", "home/.local/share/korvelin/examples/", true},
        {"in the per-user tunings folder", "home/.cache/korvelin/tunings/", true},
        {"in the working folder", "work/", true},
    };
    // The first output heard without the map and the first with it, in that order. They outlive
    // the loop so that each case can be compared with earlier ones of its kind.
    std::vector<std::uint8_t> heard[2];
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for each case, so a map copied for an earlier one cannot be found by a
        // later one.
        TempFolder dir;
        std::filesystem::create_directories(dir.path("bank"));
        std::filesystem::create_directories(dir.path("home"));
        std::filesystem::copy_file(factory + "korvelin-factory.fxb",
                                   dir.path("bank/korvelin-factory.fxb"));
        if (!c.place.empty()) {
            std::filesystem::create_directories(dir.path(c.place));
            std::filesystem::copy_file(factory + map, dir.path(c.place + map));
        }
        // Run from a folder of its own, with a home folder of its own.
        std::filesystem::create_directories(dir.path("work"));
        // sh takes the first argument after its script as $0, here the working folder, and the
        // rest as "$@", the command to run. Passing them this way avoids quoting paths inside the
        // script, and exec makes the exit status the tool's own. HOME and both XDG variables are
        // replaced so that the files of whoever runs the test play no part.
        const CommandResult run = runProgram(
            {"sh", "-c", "cd \"$0\" && exec \"$@\"", dir.path("work"), VST_RENDER_PATH,
             KORVELIN_PLUGIN_PATH, "-q", "--load-preset", dir.path("bank/korvelin-factory.fxb"),
             "--length", "0.2", "-o", dir.path("out.wav"), "--save-preset", dir.path("saved.fxb")},
            {{"HOME", dir.path("home")}, {"XDG_DATA_HOME", ""}, {"XDG_CACHE_HOME", ""}});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        // Checked in every case, since finding the map must not alter the bank any more than
        // failing to find it.
        EXPECT_EQ(readBytes(dir.path("saved.fxb")), readBytes(factory + "korvelin-factory.fxb"))
            << "the saved bank is the loaded one";
        if (c.found) {
            EXPECT_EQ(run.err, "");
        } else {
            // The folders must appear in the order they are searched, so a change to the search
            // order has to be made in this text too.
            const std::string home = dir.path("home");
            EXPECT_EQ(run.err,
                      "vst-render: warning: program 0 (\"Just Major Chord\") names the tuning "
                      "file just-7-limit.tun, which is in none of " +
                          dir.path("bank") + ", " + home + "/.local/share/korvelin/presets, " +
                          home + "/.local/share/korvelin/examples, " + home +
                          "/.cache/korvelin/tunings, " + dir.path("work") +
                          ": it plays the standard tuning, and the program keeps the name\n");
        }
        // Found, the map tunes the keys: the same sound wherever it was found.
        std::vector<std::uint8_t>& sound = heard[c.found ? 1 : 0];
        const std::vector<std::uint8_t> samples = readBytes(dir.path("out.wav"));
        // The first case of each kind supplies the reference and the rest must equal it, whole
        // file against whole file. The five places that hold the map thus have to give identical
        // audio.
        if (sound.empty()) sound = samples;
        EXPECT_EQ(samples, sound);
    }
    // Without this the test could pass with the map found but not used. Both entries are filled by
    // now, as the table has cases of each kind.
    EXPECT_NE(heard[0], heard[1]) << "the map makes a difference";
}

// Interrupts a render while it is writing and checks that its folder ends up empty. An hour of
// audio is asked for so that the work is still going on when the signal comes.
TEST(RenderCommand, InterruptedRenderLeavesNoPartialFile) {
    TempFolder dir;
    RunningCommand render = startRender({KORVELIN_PLUGIN_PATH, "--excitation", "noise", "--length",
                                         "3600", "-o", dir.path("long.wav")});
    // Must stop the test here: kill with a pid of 0 signals the whole process group, and with -1
    // every process it may reach, the test runner included.
    ASSERT_GT(render.pid, 0);
    // Wait (bounded) until the temporary file is there, then interrupt.
    bool started = false;
    // Looks up to 500 times, 10 ms apart, so it gives up after about 5 s. The signal is sent
    // either way, so a render that never began writing is not left running.
    for (int i = 0; i < 500 && !started; ++i) {
        for (const std::string& name : dir.names())
            started = started || name.find(".partial-") != std::string::npos;
        if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(render.pid, SIGINT);
    // The shell's convention for a process ended by a signal: 128 + 2 = 130. Waiting comes before
    // the folder is listed, because the tool needs time to clean up.
    EXPECT_EQ(render.wait(), 128 + SIGINT);
    EXPECT_TRUE(started) << "the render never began writing";
    // Neither the temporary file nor long.wav may be there, so a render that was cut off cannot be
    // taken for a finished one.
    EXPECT_EQ(dir.names(), std::vector<std::string>{});
}

}  // namespace
}  // namespace korvelin::testing
