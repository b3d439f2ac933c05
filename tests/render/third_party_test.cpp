// The host against VST 2 plug-ins made elsewhere, from Debian's packages:
// identity, a reverb's tail, a gain set by name, and their presets.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <sstream>

#include "tests/render/render_support.h"

namespace korvelin::testing {
namespace {

// The path serves both to see whether the plug-in is installed and to load it; the package name is
// only for the message that says what to install.
struct ThirdParty {
    const char* package;
    const char* path;
};

constexpr ThirdParty kRoomReverb = {"dragonfly-reverb-vst",
                                    "/usr/lib/lxvst/DragonflyRoomReverb-vst.so"};
constexpr ThirdParty kEqualizer = {"lsp-plugins-vst",
                                   "/usr/lib/vst/lsp-plugins/para-equalizer-x16-stereo.so"};
constexpr ThirdParty kConvolutionReverb = {"zam-plugins", "/usr/lib/vst/ZamVerb-vst.so"};

// A macro and not a function, because GTEST_SKIP returns from the function it stands in: inside a
// helper it would leave the helper and the test would run on. Use it directly in a test body.
#define SKIP_UNLESS_INSTALLED(plugin)                                                 \
    if (::access((plugin).path, R_OK) != 0) {                                         \
        GTEST_SKIP() << (plugin).package << " is not installed (no " << (plugin).path \
                     << "); the setup script installs it";                            \
    }

// Both channels hold 0.5 in the first frame and zero in the rest, so anything heard later was made
// by the plug-in. At least one frame is needed.
Audio click(std::size_t frames, int rate) {
    Audio audio;
    audio.sampleRate = rate;
    audio.channels.assign(2, std::vector<float>(frames, 0.0f));
    audio.channels[0][0] = audio.channels[1][0] = 0.5f;
    return audio;
}

// The display text of a parameter, as --info shows it: the index in six
// columns, the name in 24 and the display in 16.
std::string displayOf(const std::string& info, int index) {
    std::istringstream lines(info);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line.substr(0, 6));
        int number = -1;
        // Lines that are not parameter rows are passed over here. The extraction is tested first,
        // because a failed one sets number to 0, which would match index 0. The display starts at
        // column 33: six for the index, two spaces, 24 for the name and one more space. Shorter
        // lines are skipped, since substr throws when it starts past the end.
        if (!(fields >> number) || number != index || line.size() < 33) continue;
        const std::string display = line.substr(33, 16);
        const std::size_t last = display.find_last_not_of(' ');
        return last == std::string::npos ? "" : display.substr(0, last + 1);
    }
    // No row with this index gives the same empty text as a blank display, so a caller that must
    // tell them apart needs a check of its own.
    return "";
}

TEST(ThirdParty, IdentityOfEachPlugin) {
    // Each text is searched for in the --info output. A line break at the end pins the whole
    // value: "(editor, replacing)" followed by one means that ZamVerb has no chunks, which is why
    // its presets are parameter presets in the last test. The rows with an index and a name also
    // pin the parameter numbers that other tests pass to displayOf.
    const struct {
        ThirdParty plugin;
        std::vector<std::string> expected;
    } cases[] = {
        {kRoomReverb,
         {"effect name:    Dragonfly Room Reverb\n", "unique ID:      'dfr2'",
          "inputs:         2\n", "(editor, replacing, chunks)", "    0  Dry Level"}},
        {kEqualizer,
         {"effect name:    Parametric Equalizer x16 Stereo\n", "unique ID:      'a5er'",
          "outputs:        2\n", "     2  g_out"}},
        {kConvolutionReverb,
         {"effect name:    ZamVerb\n", "unique ID:      'ZVRB'", "(editor, replacing)\n",
          "parameters (3):\n"}},
    };
    for (const auto& c : cases) {
        if (::access(c.plugin.path, R_OK) != 0) continue;  // the other tests say what is missing
        const CommandResult run = runRender({c.plugin.path, "--info"});
        ASSERT_EQ(run.exitCode, 0) << c.plugin.path << ": " << run.err;
        for (const std::string& text : c.expected) {
            EXPECT_NE(run.out.find(text), std::string::npos) << c.plugin.path << ": " << text;
        }
    }
}

// The click lasts 4800 frames, 0.1 s at 48000, and the tail adds 1.5 s. Output in float keeps the
// faint end of the tail from being rounded to integer steps before it is measured.
TEST(ThirdParty, RoomReverbRingsOnAfterAClick) {
    SKIP_UNLESS_INSTALLED(kRoomReverb);
    TempFolder dir;
    writeAudio(dir.path("click.wav"), click(4800, 48000));
    // No dry signal: whatever comes out is the room.
    const CommandResult run =
        runRender({kRoomReverb.path, "-q", "-i", dir.path("click.wav"), "--param", "Dry Level=0",
                   "--tail", "1.5", "--bits", "float", "-o", dir.path("room.wav")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Audio out = readAudio(dir.path("room.wav"));
    // 1.5 s at 48000 is 72000 frames, 76800 with the input. The last window below runs from 67200
    // for 9600 frames and so ends exactly there, which is why a shorter file must stop the test.
    ASSERT_EQ(out.frames(), 4800u + 72000u);
    const std::vector<float>& left = out.channels[0];
    EXPECT_LT(std::fabs(left[0]), 0.01f) << "the click itself is not passed on";
    const double early = rms(left, 4800, 9600);  // 0.1 to 0.3 s: the input is silent
    const double late = rms(left, 33600, 9600);  // 0.7 to 0.9 s
    const double end = rms(left, 67200, 9600);   // 1.4 to 1.6 s
    // Only the early window has an absolute floor. The later ones are compared with the one
    // before, so the test asks for a decay but not for a particular reverb time.
    EXPECT_GT(early, 1e-4) << "a tail after the input has ended";
    EXPECT_LT(late, early) << "the tail decays";
    EXPECT_LT(end, late);
}

// The plug-in's own display is the reference: the decibels it shows for the setting are compared
// with the change in level measured on a tone rendered with the same setting.
TEST(ThirdParty, EqualizerOutputGainByNameChangesTheLevelAsItsDisplaySays) {
    SKIP_UNLESS_INSTALLED(kEqualizer);
    const CommandResult info = runRender({kEqualizer.path, "--info", "--param", "g_out=0.7"});
    ASSERT_EQ(info.exitCode, 0) << info.err;
    // Index 2 is g_out, as the identity test checks. std::stod reads the number at the front and
    // ignores a unit after it.
    const double decibels = std::stod(displayOf(info.out, 2));
    // Without this a setting that had no effect would pass, as a display of 0 dB and an unchanged
    // level agree with each other.
    ASSERT_LT(decibels, -1.0) << "the setting should lower the level";

    TempFolder dir;
    Audio tone;
    tone.sampleRate = 48000;
    tone.channels.assign(2, std::vector<float>(24000));
    for (std::size_t n = 0; n < 24000; ++n) {
        // A step of 0.05 radians a frame is about 382 Hz at 48000, with a peak of 0.5.
        tone.channels[0][n] = tone.channels[1][n] = 0.5f * static_cast<float>(std::sin(0.05 * n));
    }
    writeAudio(dir.path("tone.wav"), tone);
    const CommandResult run =
        runRender({kEqualizer.path, "-q", "-i", dir.path("tone.wav"), "--param", "g_out=0.7",
                   "--bits", "float", "-o", dir.path("quieter.wav")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Audio out = readAudio(dir.path("quieter.wav"));
    // The measurement takes 12000 frames from frame 12000 on, so it needs all 24000.
    ASSERT_EQ(out.frames(), 24000u);
    // After any smoothing of the gain at the start.
    const double gain = rms(out.channels[1], 12000, 12000) / rms(tone.channels[1], 12000, 12000);
    // Both levels come from the same stretch of frames, so the tone's own level cancels out and
    // the gain is left; half the level would be -6.02 dB.
    EXPECT_NEAR(20.0 * std::log10(gain), decibels, 0.1);
}

// Three steps for each plug-in and file kind: save a preset with one parameter changed, load it
// elsewhere and compare the display, then load it and save it again and compare the bytes. The
// setting and the index in a case have to mean the same parameter; ZamVerb's is given by number
// instead of by name.
TEST(ThirdParty, PresetsCarryTheStateAndRoundTrip) {
    const struct {
        ThirdParty plugin;
        const char* setting;
        int index;
    } cases[] = {
        {kEqualizer, "g_in=0.3", 1},       // chunk presets (FPCh, FBCh)
        {kRoomReverb, "Size=0.5", 4},      // chunk presets
        {kConvolutionReverb, "1=0.3", 1},  // parameter presets (FxCk, FxBk)
    };
    bool ranAny = false;
    for (const auto& c : cases) {
        if (::access(c.plugin.path, R_OK) != 0) continue;
        ranAny = true;
        const std::string fresh = displayOf(runRender({c.plugin.path, "--info"}).out, c.index);
        const std::string set =
            displayOf(runRender({c.plugin.path, "--info", "--param", c.setting}).out, c.index);
        // If the setting did not show, a preset that carried nothing would pass the comparison
        // after loading. It also catches a parameter row that is not found, as both texts would
        // then be empty.
        ASSERT_NE(set, fresh) << c.plugin.path << ": the setting should show";
        // One program (fxp) and a whole bank (fxb). The two runs differ in nothing but the file
        // names, so the host has to choose the format by the extension.
        for (const char* kind : {"fxp", "fxb"}) {
            SCOPED_TRACE(std::string(c.plugin.path) + " " + kind);
            TempFolder dir;
            const std::string first = dir.path(std::string("first.") + kind);
            const std::string second = dir.path(std::string("second.") + kind);
            // The render itself is of no interest, so 0.05 s is enough; it is there for the preset
            // to be saved.
            CommandResult run =
                runRender({c.plugin.path, "-q", "--length", "0.05", "--param", c.setting,
                           "--save-preset", first, "-o", dir.path("a.wav")});
            ASSERT_EQ(run.exitCode, 0) << run.err;
            // A fresh instance takes the state from the file alone.
            run = runRender({c.plugin.path, "--info", "--load-preset", first});
            ASSERT_EQ(run.exitCode, 0) << run.err;
            EXPECT_EQ(displayOf(run.out, c.index), set);
            run = runRender({c.plugin.path, "-q", "--length", "0.05", "--load-preset", first,
                             "--save-preset", second, "-o", dir.path("b.wav")});
            ASSERT_EQ(run.exitCode, 0) << run.err;
            // Equal bytes mean that loading loses nothing that saving writes, and that nothing in
            // the file changes from one run to the next.
            EXPECT_EQ(readBytes(second), readBytes(first));
        }
    }
    // Without this a machine with none of the plug-ins would report a pass although nothing was
    // compared. One installed plug-in is enough to count as a run.
    if (!ranAny) {
        GTEST_SKIP() << "none of lsp-plugins-vst, dragonfly-reverb-vst, zam-plugins is installed";
    }
}

}  // namespace
}  // namespace korvelin::testing
