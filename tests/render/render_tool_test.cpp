// vst-render as scripts and people use it: tails against an effect whose
// decay is known to the sample, the level of what was written, batches with
// a bad file among them, JSON against its schemas, standard input and output,
// MIDI lengths, and every output checked before the render.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>

#include "tests/render/render_support.h"

namespace korvelin::testing {
namespace {

constexpr int kRate = 48000;
constexpr double kSilence = 3.1622776601683795e-5;  // -90 dBFS

std::string exact(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
    return text;
}

// The test effect's output, computed the way it computes it.
struct Decay {
    float feedback = 0.0f;
    double echoSeconds = 0.0;
    float gain = 1.0f;

    std::vector<float> run(const std::vector<float>& x, std::size_t frames) const {
        const auto delay = static_cast<std::size_t>(static_cast<float>(echoSeconds) * kRate + 0.5f);
        std::vector<float> y(frames);
        float state = 0.0f;
        for (std::size_t n = 0; n < frames; ++n) {
            const float in = n < x.size() ? x[n] : 0.0f;
            const float echo =
                delay > 0 && n >= delay && n - delay < x.size() ? x[n - delay] : 0.0f;
            state = in + 0.5f * echo + feedback * state;
            y[n] = gain * state;
        }
        return y;
    }
    std::vector<std::string> options() const {
        return {"--param",           "feedback=" + exact(feedback),
                "--param",           "echo=" + exact(static_cast<float>(echoSeconds)),
                "--param",           "gain=" + exact(gain),
                "--unchecked-params"};
    }
};

Audio mono(const std::vector<float>& x) {
    Audio audio;
    audio.sampleRate = kRate;
    audio.channels = {x};
    return audio;
}

std::vector<float> impulse(std::size_t frames, float amplitude) {
    std::vector<float> x(frames, 0.0f);
    x[0] = amplitude;
    return x;
}

std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) {
        ++n;
    }
    return n;
}

std::string summarySchema() {
    return std::string(KORVELIN_RENDER_DATA) + "/render-summary.schema.json";
}
std::string infoSchema() { return std::string(KORVELIN_RENDER_DATA) + "/info.schema.json"; }

// ---------------------------------------------------------------------------

// An impulse into a decay that reaches -90 dBFS after 1.5 s, and an echo
// after a quiet gap: the automatic tail ends at the last sample above
// -90 dBFS once half a second has stayed below it, within its bound.
TEST(RenderTool, AutomaticTailEndsWhereAKnownDecayDiesAway) {
    TempFolder dir;
    const std::size_t input = 4800;  // 0.1 s
    writeAudio(dir.path("impulse.wav"), mono(impulse(input, 1.0f)));
    const auto ring = static_cast<float>(std::pow(kSilence, 1.0 / (1.5 * kRate)));
    const Decay decay{ring, 0.0, 1.0f};
    const std::vector<float> rung = decay.run(impulse(input, 1.0f), 3 * kRate);
    std::size_t audible = 0;  // frames up to the last one at -90 dBFS or above
    for (std::size_t n = 0; n < rung.size(); ++n) {
        if (std::fabs(rung[n]) >= kSilence) audible = n + 1;
    }
    ASSERT_NEAR(static_cast<double>(audible), 1.5 * kRate, 0.01 * kRate)
        << "the decay is as designed";

    const struct {
        const char* what;
        Decay effect;
        std::vector<std::string> tail;
        std::size_t frames;
    } cases[] = {
        {"automatic, by default", decay, {}, audible},
        {"automatic, bounded", decay, {"--tail", "auto", "--max-tail", "1"}, input + kRate},
        {"a number of seconds", decay, {"--tail", "0.25"}, input + kRate / 4},
        {"none", decay, {"--tail", "0"}, input},
        {"an echo after 0.2 s of quiet is waited for", {0.0f, 0.3, 1.0f}, {}, 14401},
        {"an echo after 0.7 s of quiet is not", {0.0f, 0.8, 1.0f}, {}, input},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const CommandResult run =
            runRender(joined(joined({DECAY_PLUGIN_PATH, "-q", "-i", dir.path("impulse.wav"),
                                     "--bits", "float", "-o", dir.path("out.wav")},
                                    c.effect.options()),
                             c.tail));
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const Audio out = readAudio(dir.path("out.wav"));
        ASSERT_EQ(out.channels.size(), 1u);
        EXPECT_EQ(out.frames(), c.frames);
        const std::vector<float> expected = c.effect.run(impulse(input, 1.0f), out.frames());
        for (std::size_t n = 0; n < out.frames(); ++n) {
            ASSERT_EQ(out.channels[0][n], expected[n]) << n;
        }
    }
}

// A sine at 0.9 through a gain of 3: the file holds full scale at most, and
// the summary says so, with how many samples were clipped and from how high.
TEST(RenderTool, ReportsTheLevelOfWhatWasWrittenAndTheClippingApart) {
    TempFolder dir;
    std::vector<float> sine(kRate / 2);
    for (std::size_t n = 0; n < sine.size(); ++n) {
        sine[n] = static_cast<float>(0.9 * std::sin(2 * 3.141592653589793 * 1000.0 * n / kRate));
    }
    writeAudio(dir.path("sine.wav"), mono(sine));
    const Decay loud{0.0f, 0.0, 3.0f};
    const std::vector<float> plugin = loud.run(sine, sine.size());
    long beyond = 0;
    float signalPeak = 0;
    for (float v : plugin) {
        beyond += std::fabs(v) > 1.0f;
        signalPeak = std::max(signalPeak, std::fabs(v));
    }
    ASSERT_GT(beyond, 1000);

    const struct {
        const char* bits;
        long clipped;
        double peak;
    } cases[] = {{"16", beyond, 1.0}, {"24", beyond, 1.0}, {"float", 0, signalPeak}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bits);
        const std::vector<std::string> args =
            joined({DECAY_PLUGIN_PATH, "-i", dir.path("sine.wav"), "--tail", "0", "--bits", c.bits,
                    "-o", dir.path("out.wav")},
                   loud.options());
        const CommandResult json = runRender(joined(args, {"--json"}));
        ASSERT_EQ(json.exitCode, 0) << json.err;
        const Audio out = readAudio(dir.path("out.wav"));
        float written = 0;
        for (float v : out.channels.at(0)) written = std::max(written, std::fabs(v));
        EXPECT_NEAR(written, c.peak, 1e-4) << "the file itself";
        EXPECT_NEAR(std::stod(jsonQuery(json.out, "d['renders'][0]['peak']")), written, 1e-4);
        EXPECT_EQ(jsonQuery(json.out, "d['renders'][0]['clipped_samples']"),
                  std::to_string(c.clipped));
        EXPECT_EQ(jsonQuery(json.out, "d['renders'][0]['beyond_full_scale_samples']"),
                  std::to_string(beyond));
        EXPECT_NEAR(std::stod(jsonQuery(json.out, "d['renders'][0]['signal_peak_dbfs']")),
                    20 * std::log10(signalPeak), 1e-3);

        // The clipping is news even when the summary is not wanted.
        const CommandResult quiet = runRender(joined(args, {"-q"}));
        ASSERT_EQ(quiet.exitCode, 0) << quiet.err;
        EXPECT_EQ(quiet.out, "");
        EXPECT_EQ(count(quiet.err, "\n"), 1u) << quiet.err;
        EXPECT_NE(quiet.err.find(c.clipped > 0 ? std::to_string(beyond) +
                                                     " samples beyond full scale were clipped"
                                               : " samples are beyond full scale (kept in the "
                                                 "float file"),
                  std::string::npos)
            << quiet.err;

        const CommandResult text = runRender(args);
        ASSERT_EQ(text.exitCode, 0) << text.err;
        char peak[64];
        std::snprintf(peak, sizeof peak, c.clipped > 0 ? "peak %.1f dBFS" : "peak %+.1f dBFS",
                      20 * std::log10(c.peak));
        EXPECT_NE(text.out.find(peak), std::string::npos) << text.out;
        EXPECT_EQ(text.out.find("samples clipped from +8.6 dBFS") != std::string::npos,
                  c.clipped > 0)
            << text.out;
        EXPECT_NE(text.out.find("x realtime ("), std::string::npos) << text.out;
        EXPECT_NE(text.out.find("% of it in the plug-in"), std::string::npos) << text.out;
    }
}

// A sine that grows from 0.5 to 1.5 in one second: beyond full scale from
// 0.5 s on. The waveform picture draws what the file holds (it reaches full
// scale and no further) and marks the clipped second half in red.
TEST(RenderTool, WaveformPictureMarksWhereTheFileWasClipped) {
    if (!programOnPath("gnuplot")) GTEST_SKIP() << "the waveform needs gnuplot (gnuplot-nox)";
    TempFolder dir;
    std::vector<float> x(kRate);
    for (std::size_t n = 0; n < x.size(); ++n) {
        const double t = static_cast<double>(n) / kRate;
        x[n] = static_cast<float>((0.5 + t) * std::sin(2 * 3.141592653589793 * 50.0 * t));
    }
    writeAudio(dir.path("grow.wav"), mono(x));
    const CommandResult run =
        runRender(joined({DECAY_PLUGIN_PATH, "-q", "-i", dir.path("grow.wav"), "--tail", "0", "-o",
                          dir.path("out.wav"), "--waveform", dir.path("wave.png")},
                         Decay{}.options()));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Picture picture = readPng(dir.path("wave.png"));
    ASSERT_GT(picture.width, 800) << "wave.png";
    // Columns of the picture that hold red (the marking, alone or under the
    // blue waveform it shows through), left to right.
    std::vector<bool> red(static_cast<std::size_t>(picture.width), false);
    for (int y = 0; y < picture.height; ++y) {
        for (int px = 0; px < picture.width; ++px) {
            const std::uint8_t* p = picture.at(px, y);
            if (p[0] > 200 && p[0] - p[1] > 40 && p[0] - p[2] > 40) red[px] = true;
        }
    }
    const auto first = std::find(red.begin(), red.end(), true);
    ASSERT_NE(first, red.end()) << "no clipped stretch is marked";
    const auto last = red.rend() - std::find(red.rbegin(), red.rend(), true);
    // The plot spans most of the width; the marking starts near its middle
    // and runs to its end.
    const double from = static_cast<double>(first - red.begin()) / picture.width;
    const double to = static_cast<double>(last) / picture.width;
    EXPECT_GT(from, 0.45);
    EXPECT_LT(from, 0.6);
    EXPECT_GT(to, 0.9);
}

// Six files, one of them no audio at all: the other five are rendered, each
// through its own instance (a shared one would carry one file's ring into
// another), the bad one gets its line, and the exit status says some failed.
TEST(RenderTool, BatchRendersEveryGoodFileAndNamesTheBadOne) {
    TempFolder dir;
    // The output folder is made by the batch.
    const Decay ring{0.999f, 0.0, 1.0f};
    const std::vector<std::pair<std::string, float>> good = {
        {"a.wav", 0.9f}, {"b.wav", -0.5f}, {"c.flac", 0.25f}, {"d.wav", 0.75f}, {"e.aiff", 0.1f}};
    std::vector<std::string> args = {DECAY_PLUGIN_PATH, "--out-dir", dir.path("out"), "-i"};
    for (std::size_t i = 0; i < good.size(); ++i) {
        const auto& [name, amplitude] = good[i];
        const int format = name.ends_with(".flac")   ? SF_FORMAT_FLAC | SF_FORMAT_PCM_24
                           : name.ends_with(".aiff") ? SF_FORMAT_AIFF | SF_FORMAT_FLOAT
                                                     : 0;
        writeAudio(dir.path(name), mono(impulse(2000 + 1000 * i, amplitude)), format);
        args.push_back(dir.path(name));
        if (i == 2) {
            writeText(dir.path("bad.wav"), "not audio\n");
            args.push_back(dir.path("bad.wav"));
        }
    }
    args = joined(args, ring.options());

    const CommandResult run = runRender(joined(args, {"--json"}));
    EXPECT_EQ(run.exitCode, 9) << run.err;
    EXPECT_EQ(count(run.err, "\n"), 1u) << run.err;
    EXPECT_EQ(run.err.rfind("vst-render: " + dir.path("bad.wav") + ": ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find("not audio that libsndfile reads"), std::string::npos) << run.err;
    if (jsonToolsInstalled()) {
        EXPECT_EQ(schemaViolation(run.out, summarySchema()), "") << run.out;
        EXPECT_EQ(jsonQuery(run.out, "d['failed']"), "1");
        EXPECT_EQ(jsonQuery(run.out, "[r['exit_code'] for r in d['renders']]"),
                  "[0, 0, 0, 4, 0, 0]");
    }

    std::vector<std::string> names;
    for (const auto& [name, amplitude] : good) {
        SCOPED_TRACE(name);
        names.push_back(name);
        const Audio in = readAudio(dir.path(name));
        const Audio out = readAudio(dir.path("out/" + name));
        ASSERT_EQ(out.channels.size(), 1u);
        // In the input's format, at the default 24 bits.
        EXPECT_EQ(out.format & SF_FORMAT_TYPEMASK, in.format & SF_FORMAT_TYPEMASK);
        const double tolerance = 1.0 / 8388608;
        const std::vector<float> expected = ring.run(in.channels[0], in.frames() + kRate);
        std::size_t audible = 0;
        for (std::size_t n = 0; n < expected.size(); ++n) {
            if (std::fabs(expected[n]) >= kSilence) audible = n + 1;
        }
        ASSERT_GT(audible, in.frames() + 1000);
        EXPECT_EQ(out.frames(), audible) << "its own ring, to its end";
        for (std::size_t n = 0; n < std::min(out.frames(), audible); ++n) {
            ASSERT_NEAR(out.channels[0][n], expected[n], tolerance) << n;
        }
    }
    std::sort(names.begin(), names.end());
    std::vector<std::string> written;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path("out"))) {
        written.push_back(entry.path().filename());
    }
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, names) << "no output for the bad file, nothing half-written";

    // On a terminal: one bar for the batch, then a line per file.
    const CommandResult shown = runRender(args, {}, true);
    EXPECT_EQ(shown.exitCode, 9);
    EXPECT_NE(shown.err.find("] 100%  6 of 6 files done"), std::string::npos) << shown.err;
    EXPECT_EQ(count(shown.out, "wrote " + dir.path("out/")), 5u) << shown.out;
    EXPECT_NE(shown.out.find("failed " + dir.path("bad.wav") + " ("), std::string::npos);
    EXPECT_NE(shown.out.find("5 of 6 files rendered"), std::string::npos) << shown.out;
}

// 16-bit samples: rounded to the nearest step, and with TPDF dither unless
// --no-dither, so that a signal below one step survives as a signal in noise.
TEST(RenderTool, SixteenBitOutputIsDitheredAndRoundedUnlessAskedNot) {
    TempFolder dir;
    constexpr double kStep = 1.0 / 32768;
    constexpr std::size_t kFrames = 44100;
    // A sine of 0.4 steps, and one of many steps with sample values between the steps.
    std::vector<float> quiet(kFrames);
    std::vector<float> loud(kFrames);
    for (std::size_t n = 0; n < kFrames; ++n) {
        const double phase = 2 * M_PI * 100.0 * static_cast<double>(n) / kRate;
        quiet[n] = static_cast<float>(0.4 * kStep * std::sin(phase));
        loud[n] = static_cast<float>(0.25 * std::sin(phase) + 0.37 * kStep);
    }
    writeAudio(dir.path("quiet.wav"), mono(quiet));
    writeAudio(dir.path("loud.wav"), mono(loud));
    const Decay straight{0.0f, 0.0, 1.0f};
    auto render = [&](const std::string& input, const std::string& output, bool dither) {
        std::vector<std::string> args = {
            DECAY_PLUGIN_PATH, "-q", "-i", dir.path(input), "--bits", "16",
            "--tail",          "0",  "-o", dir.path(output)};
        if (!dither) args.push_back("--no-dither");
        const CommandResult run = runRender(joined(args, straight.options()));
        EXPECT_EQ(run.exitCode, 0) << run.err;
        const Audio audio = readAudio(dir.path(output));
        EXPECT_EQ(audio.frames(), kFrames);
        return audio.frames() == kFrames ? audio.channels[0] : std::vector<float>(kFrames);
    };

    // Rounded alone: every sample is its nearest step; the quiet sine is gone.
    const std::vector<float> rounded = render("loud.wav", "rounded.wav", false);
    for (std::size_t n = 0; n < kFrames; ++n) {
        ASSERT_EQ(rounded[n] / kStep, std::nearbyint(loud[n] / kStep)) << n;
    }
    const std::vector<float> silenced = render("quiet.wav", "silenced.wav", false);
    EXPECT_EQ(rms(silenced, 0, kFrames), 0.0);

    // Dithered: within one and a half steps, no bias, and differing from the
    // rounding in many samples; the same file every time.
    const std::vector<float> dithered = render("loud.wav", "dithered.wav", true);
    double sum = 0;
    std::size_t differing = 0;
    for (std::size_t n = 0; n < kFrames; ++n) {
        const double error = (dithered[n] - loud[n]) / kStep;
        ASSERT_LE(std::fabs(error), 1.5) << n;
        sum += error;
        differing += dithered[n] != rounded[n];
    }
    EXPECT_LT(std::fabs(sum / kFrames), 0.02);
    EXPECT_GT(differing, kFrames / 4);
    EXPECT_EQ(render("loud.wav", "again.wav", true), dithered);

    // The quiet sine is still there, its amplitude measured through the noise.
    const std::vector<float> kept = render("quiet.wav", "kept.wav", true);
    double along = 0;
    double power = 0;
    for (std::size_t n = 0; n < kFrames; ++n) {
        along += static_cast<double>(kept[n]) * quiet[n];
        power += static_cast<double>(quiet[n]) * quiet[n];
    }
    EXPECT_NEAR(along / power, 1.0, 0.1);
}

TEST(RenderTool, JsonFollowsItsSchemas) {
    if (!jsonToolsInstalled()) {
        GTEST_SKIP() << "the schema check needs python3-jsonschema (tools/setup.sh installs it)";
    }
    TempFolder dir;
    const CommandResult info = runRender({KORVELIN_PLUGIN_PATH, "--info", "--json"});
    ASSERT_EQ(info.exitCode, 0) << info.err;
    EXPECT_EQ(schemaViolation(info.out, infoSchema()), "") << info.out;
    EXPECT_EQ(jsonQuery(info.out, "d['effect_name']"), "\"Korvelin Comb Resonator\"");
    EXPECT_EQ(jsonQuery(info.out, "[len(d['parameters']), len(d['programs']), d['inputs']]"),
              "[41, 32, 2]");
    EXPECT_EQ(jsonQuery(info.out, "d['midi_input'] and 'chunks' in d['flags']"), "true");
    EXPECT_EQ(jsonQuery(info.out, "d['parameters'][28]['value'] == 1"), "true");

    const CommandResult decay = runRender({DECAY_PLUGIN_PATH, "--info", "--json"});
    ASSERT_EQ(decay.exitCode, 0) << decay.err;
    EXPECT_EQ(schemaViolation(decay.out, infoSchema()), "") << decay.out;
    EXPECT_EQ(jsonQuery(decay.out, "[p['name'] for p in d['parameters']]"),
              "[\"feedback\", \"echo\", \"gain\"]");

    const struct {
        const char* what;
        std::vector<std::string> args;
        int exitCode;
    } renders[] = {
        {"a render", {KORVELIN_PLUGIN_PATH, "--excitation", "clicks", "--length", "0.2"}, 0},
        {"a render that fails", {KORVELIN_PLUGIN_PATH, "-i", dir.path("none.wav")}, 4},
    };
    for (const auto& r : renders) {
        SCOPED_TRACE(r.what);
        const CommandResult run =
            runRender(joined(r.args, {"--json", "-q", "-o", dir.path("out.wav")}));
        EXPECT_EQ(run.exitCode, r.exitCode) << run.err;
        EXPECT_EQ(schemaViolation(run.out, summarySchema()), "") << run.out;
        EXPECT_EQ(jsonQuery(run.out, "d['renders'][0]['exit_code']"), std::to_string(r.exitCode));
    }
    // The schema is a real check: a summary without its figures breaks it.
    const std::string cut =
        "{\"version\":\"vst-render 1.0.0\",\"plugin\":\"p\",\"failed\":0,"
        "\"renders\":[{\"input\":null,\"output\":\"o\",\"ok\":true,"
        "\"exit_code\":0,\"error\":null}]}";
    EXPECT_NE(schemaViolation(cut, summarySchema()), "");
}

TEST(RenderTool, StandardInputAndOutputCarryWav) {
    TempFolder dir;
    std::vector<float> x(3000);
    for (std::size_t n = 0; n < x.size(); ++n) x[n] = static_cast<float>(n % 100) / 100.0f - 0.5f;
    writeAudio(dir.path("in.wav"), mono(x));
    const Decay through{0.0f, 0.0, 1.0f};
    const CommandResult run = runRender(
        joined({DECAY_PLUGIN_PATH, "-i", "-", "-o", "-", "--bits", "float"}, through.options()), {},
        false, dir.path("in.wav"));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("wrote standard output (WAV, 32-bit float, 1 channel"),
              std::string::npos)
        << "the summary goes to standard error: " << run.err;
    writeBytes(dir.path("out.wav"), std::vector<std::uint8_t>(run.out.begin(), run.out.end()));
    const Audio out = readAudio(dir.path("out.wav"));
    ASSERT_EQ(out.channels.size(), 1u);
    EXPECT_EQ(out.channels[0], x);
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"in.wav", "out.wav"}));

    const CommandResult version = runRender({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out.rfind("vst-render 1.", 0), 0u) << version.out;
}

// Before any work, what every output needs: a folder to go in and the
// programs that draw its pictures. A plug-in that does not exist shows that
// these come first: it would fail with status 3.
TEST(RenderTool, ChecksEveryOutputBeforeLoadingAnything) {
    TempFolder dir;
    const std::string none = dir.path("none.so");
    const std::map<std::string, std::string> noPrograms = {{"PATH", "/nonexistent"}};
    const struct {
        const char* what;
        std::vector<std::string> args;
        std::map<std::string, std::string> environment;
        int exitCode;
        std::string reason;
    } cases[] = {
        {"waveform without gnuplot",
         {none, "--length", "1", "-o", dir.path("o.wav"), "--waveform", dir.path("w.png")},
         noPrograms,
         8,
         "cannot draw " + dir.path("w.png") +
             ": gnuplot is not installed (Debian package "
             "gnuplot-nox)"},
        {"spectrogram without sox",
         {none, "--length", "1", "-o", dir.path("o.wav"), "--spectrogram", dir.path("s.png")},
         noPrograms,
         8,
         "sox is not installed (Debian package sox)"},
        {"output folder missing",
         {none, "--length", "1", "-o", dir.path("no/o.wav")},
         {},
         8,
         "cannot write " + dir.path("no/o.wav")},
        {"preset folder missing",
         {none, "--length", "1", "-o", dir.path("o.wav"), "--save-preset", dir.path("no/p.fxp")},
         {},
         8,
         "cannot write " + dir.path("no/p.fxp")},
        {"batch folder that cannot be made",
         {none, "-i", dir.path("a.wav"), "--out-dir", "/dev/null/no"},
         {},
         8,
         "cannot write into /dev/null/no: Not a directory"},
        {"everything in place", {none, "--length", "1", "-o", dir.path("o.wav")}, {}, 3, "none.so"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const CommandResult run = runRender(c.args, c.environment);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        EXPECT_EQ(count(run.err, "\n"), 1u) << run.err;
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
        EXPECT_EQ(dir.names(), std::vector<std::string>{});
    }
}

// MIDI lasts until its last event: 8 s of it make 8 s of audio. An effect
// played MIDI with no audio going in hears silence, and is told so once.
TEST(RenderTool, MidiRendersItsOwnLengthAndSaysWhenTheEffectHearsNothing) {
    TempFolder dir;
    // 96 ticks a quarter note at 120 a minute: tick 1536 is 8 s.
    const auto track = Bytes()
                           .u8({0, 0x90, 60, 100})
                           .varLength(1536)
                           .u8({0x80, 60, 0})
                           .u8({0, 0xFF, 0x2F, 0})
                           .get();
    writeBytes(dir.path("eight.mid"), midiFile(0, 96, {track}));
    const std::string hint = "the effect hears silence";
    const struct {
        const char* what;
        std::vector<std::string> args;
        std::size_t frames;
        std::size_t hints;
    } cases[] = {
        {"a MIDI file", {"--midi", dir.path("eight.mid")}, 8 * kRate, 1},
        {"a MIDI file, quietly", {"--midi", dir.path("eight.mid"), "-q"}, 8 * kRate, 1},
        {"a note", {"--note", "A4,0,1"}, kRate, 1},
        {"a note and an excitation",
         {"--note", "A4,0,1", "--excitation", "clicks", "--length", "0.5"},
         kRate,
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const CommandResult run = runRender(joined(
            {KORVELIN_PLUGIN_PATH, "--rate", "48000", "--tail", "0", "-o", dir.path("out.wav")},
            c.args));
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(readAudio(dir.path("out.wav")).frames(), c.frames);
        EXPECT_EQ(count(run.err, hint), c.hints) << run.err;
        if (c.hints > 0) {
            EXPECT_NE(run.err.find("--excitation"), std::string::npos) << run.err;
        }
    }
}

}  // namespace
}  // namespace korvelin::testing
