// What a host hears: one key's impulse response, LFO steps, envelopes played
// by MIDI, the feedback path, mixing, and both processing modes.
#include <algorithm>
#include <functional>
#include <limits>
#include <random>

#include "tests/plugin/plugin_fixture.h"

namespace korvelin::testing {
namespace {

constexpr int kA440Key = 57;           // MIDI note 69
constexpr float kIntegerRate = 44000;  // key 57 then has a delay of exactly 100 samples

// A fresh instance at the given rate, resumed, with program 0 edited by `edit`.
std::unique_ptr<host::Plugin> prepared(float rate, const std::function<void(Chunk&)>& edit) {
    auto plugin = loadPlugin();
    if (plugin == nullptr) return plugin;
    plugin->setSampleRate(rate);
    plugin->setBlockSize(512);
    plugin->resume();
    Chunk program(plugin->getChunk(true));
    edit(program);
    EXPECT_EQ(plugin->setChunk(program.bytes(), true), 1);
    return plugin;
}

int integerDelayOfA440() {
    const float d = static_cast<float>(kIntegerRate / standardFrequency(kA440Key));
    EXPECT_EQ(d, std::floor(d)) << "the test needs an integer delay";
    return static_cast<int>(d);
}

// Runs `blocks` blocks of `frames` through processReplacing with the input made
// by `input(n)` (n counts from the first frame) and returns the output.
StereoBuffer render(host::Plugin& plugin, int blocks, int frames,
                    const std::function<float(int)>& input,
                    const std::function<void(int)>& beforeBlock = {}) {
    StereoBuffer out(blocks * frames);
    StereoBuffer in(frames);
    StereoBuffer block(frames);
    for (int b = 0; b < blocks; ++b) {
        for (int i = 0; i < frames; ++i) in.left[i] = in.right[i] = input(b * frames + i);
        if (beforeBlock) beforeBlock(b);
        plugin.processReplacing(in.get(), block.get(), frames);
        std::copy(block.left.begin(), block.left.end(), out.left.begin() + b * frames);
        std::copy(block.right.begin(), block.right.end(), out.right.begin() + b * frames);
    }
    return out;
}

TEST(Audio, SingleKeyImpulseComesBackOnceAtItsDelay) {
    const int d = integerDelayOfA440();
    const float vol = 0.8f;
    const float mix = 0.5f;
    auto plugin = prepared(kIntegerRate, [&](Chunk& c) {
        c.soloKey(kA440Key);
        c.setGlobal(kVolume, vol);
        c.setGlobal(kMix, mix);
    });
    ASSERT_NE(plugin, nullptr);
    StereoBuffer in(512);
    StereoBuffer out(512);
    in.left[10] = 1.0f;
    plugin->processReplacing(in.get(), out.get(), 512);
    for (int n = 0; n < 512; ++n) {
        const float wet = n == 10 + d ? 0.05f * vol * mix : 0.0f;
        const float dry = n == 10 ? (1.0f - mix) * vol : 0.0f;
        ASSERT_FLOAT_EQ(out.left[n], dry + wet) << n;
        ASSERT_FLOAT_EQ(out.right[n], wet) << n;
    }
}

TEST(Audio, LfoMovesPanOnlyAtSixteenSampleSteps) {
    const int d = integerDelayOfA440();
    auto plugin = prepared(kIntegerRate, [&](Chunk& c) {
        c.soloKey(kA440Key);
        c.setKey(kA440Key, kLfoToPan, 1.0f);
    });
    ASSERT_NE(plugin, nullptr);
    // Blocks of 33 frames: chunks of 16, 16 and 1, so the LFO ticks at offsets 0, 16 and 32.
    const int frames = 33;
    const StereoBuffer out = render(*plugin, 12, frames, [](int) { return 1.0f; });
    int changes = 0;
    for (int n = d + 2; n < out.frames(); ++n) {
        const bool changed = out.left[n] != out.left[n - 1];
        const int offset = n % frames;
        const bool tick = offset == 0 || offset == 16 || offset == 32;
        EXPECT_EQ(changed, tick) << "sample " << n;
        changes += changed;
        EXPECT_FLOAT_EQ(out.left[n] + out.right[n], 0.2f) << "pan shares one output";
    }
    EXPECT_GT(changes, 20);
}

TEST(Audio, KeysWithoutLfoDepthKeepTheirPan) {
    const int d = integerDelayOfA440();
    auto plugin = prepared(kIntegerRate, [&](Chunk& c) {
        c.soloKey(kA440Key);
        c.setKey(kA440Key, kPan, 0.8f);
    });
    ASSERT_NE(plugin, nullptr);
    const StereoBuffer out = render(*plugin, 4, 256, [](int) { return 1.0f; });
    for (int n = d + 1; n < out.frames(); ++n) {
        ASSERT_FLOAT_EQ(out.left[n], 0.8f * 0.2f) << n;
        ASSERT_FLOAT_EQ(out.right[n], (1.0f - 0.8f) * 0.2f) << n;
    }
}

// Output of a solo key with full envelope depth under a steady input is 0.1 × envelope.
struct EnvelopeRun {
    std::vector<float> level;
};

float attackSetting(int samples) {
    return std::sqrt((static_cast<float>(samples) + 0.5f) / kIntegerRate);
}

EnvelopeRun playEnvelope(float attack, float decay, float sustain, float release,
                         const std::vector<std::vector<host::MidiMessage>>& eventsPerBlock,
                         int frames) {
    auto plugin = prepared(kIntegerRate, [&](Chunk& c) {
        c.soloKey(kA440Key);
        c.setKey(kA440Key, kEnvToLevel, 1.0f);
        c.setKey(kA440Key, kEnvAttack, attack);
        c.setKey(kA440Key, kEnvDecay, decay);
        c.setKey(kA440Key, kEnvSustain, sustain);
        c.setKey(kA440Key, kEnvRelease, release);
    });
    EnvelopeRun run;
    if (plugin == nullptr) return run;
    // Fill the ring first so the comb gives a steady 0.2.
    render(*plugin, 1, 256, [](int) { return 1.0f; });
    const StereoBuffer out = render(
        *plugin, static_cast<int>(eventsPerBlock.size()), frames, [](int) { return 1.0f; },
        [&](int b) {
            if (!eventsPerBlock[b].empty()) plugin->processEvents(eventsPerBlock[b]);
        });
    for (int n = 0; n < out.frames(); ++n) run.level.push_back(out.left[n] / 0.1f);
    return run;
}

TEST(Envelopes, ZeroAttackAndDecayReachSustainOnTime) {
    // Note-on for note 69 at frame 10 of the block.
    const auto run = playEnvelope(0.0f, 0.0f, 0.7f, 0.5f, {{{10, 0x90, 69, 100}}}, 64);
    ASSERT_EQ(run.level.size(), 64u);
    for (int n = 0; n < 10; ++n) EXPECT_EQ(run.level[n], 0.0f) << n;
    const float expected[] = {1.0f, 1.0f, 0.7f, 0.7f, 0.7f, 0.7f};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(run.level[10 + i], expected[i], 1e-5) << 10 + i;
    EXPECT_NEAR(run.level[63], 0.7f, 1e-5);
}

TEST(Envelopes, AttackOfNinetyNineSamplesRisesByOneHundredth) {
    const auto run = playEnvelope(attackSetting(99), 0.0f, 1.0f, 0.5f, {{{0, 0x90, 69, 1}}}, 128);
    for (int j = 0; j < 100; ++j) EXPECT_NEAR(run.level[j], 0.01f * (j + 1), 1e-5) << j;
    EXPECT_NEAR(run.level[99], 1.0f, 1e-5);
    EXPECT_NEAR(run.level[127], 1.0f, 1e-5);
}

TEST(Envelopes, NoteOffFiresAtItsFrameAndReleasesInSteps) {
    // Attack 0, decay 0, sustain 0.5, release of 10 samples; the note-off at frame 30.
    const auto run = playEnvelope(0.0f, 0.0f, 0.5f, attackSetting(10),
                                  {{{0, 0x90, 69, 64}}, {{30, 0x80, 69, 0}}}, 64);
    ASSERT_EQ(run.level.size(), 128u);
    EXPECT_NEAR(run.level[63], 0.5f, 1e-5);
    EXPECT_NEAR(run.level[64 + 29], 0.5f, 1e-5) << "the sample before the note-off sustains";
    for (int j = 0; j <= 10; ++j) {
        EXPECT_NEAR(run.level[64 + 30 + j], 0.5f - (j + 1) * (0.5f / 11.0f), 1e-5) << j;
    }
    for (int n = 64 + 41; n < 128; ++n) EXPECT_EQ(run.level[n], 0.0f) << n;
}

TEST(Envelopes, VelocityZeroIsANoteOffAndEveryEventActsAtItsFrame) {
    const auto zero =
        playEnvelope(0.0f, 0.0f, 0.5f, 0.0f, {{{0, 0x90, 69, 100}}, {{0, 0x90, 69, 0}}}, 16);
    const auto off =
        playEnvelope(0.0f, 0.0f, 0.5f, 0.0f, {{{0, 0x90, 69, 100}}, {{0, 0x80, 69, 0}}}, 16);
    EXPECT_EQ(zero.level, off.level);
    // A note-on and its note-off in one block: the attack, then the release at its frame.
    const auto both =
        playEnvelope(0.0f, 0.0f, 0.5f, 0.0f, {{{0, 0x90, 69, 100}, {5, 0x80, 69, 0}}}, 16);
    const float expected[] = {1.0f, 1.0f, 0.5f, 0.5f, 0.5f, 0.0f};
    for (int n = 0; n < 16; ++n) EXPECT_NEAR(both.level[n], n < 6 ? expected[n] : 0.0f, 1e-6) << n;
    // A negative frame offset counts as the block's first frame.
    const auto early = playEnvelope(0.0f, 0.0f, 0.5f, 0.0f, {{{-3, 0x90, 69, 100}}, {}}, 16);
    EXPECT_NEAR(early.level[0], 1.0f, 1e-6);
    EXPECT_NEAR(early.level[31], 0.5f, 1e-6);
    // An offset past the block fires in a later block, counted in processed samples.
    const auto late = playEnvelope(0.0f, 0.0f, 0.5f, 0.0f, {{{20, 0x90, 69, 100}}, {}}, 16);
    for (int n = 0; n < 20; ++n) EXPECT_EQ(late.level[n], 0.0f) << n;
    EXPECT_NEAR(late.level[20], 1.0f, 1e-5);
}

// Does a note reach a key? Only that key sounds, following its envelope fully.
bool noteSoundsKey(int status, int note, int key) {
    auto plugin = prepared(kIntegerRate, [&](Chunk& c) {
        c.soloKey(key);
        c.setKey(key, kEnvToLevel, 1.0f);
        c.setKey(key, kEnvAttack, 0.0f);
    });
    if (plugin == nullptr) return false;
    host::EventList events;
    events.addRaw(vst2::kEventSysEx, 0);  // skipped
    events.add({0, static_cast<std::uint8_t>(status), static_cast<std::uint8_t>(note), 100});
    EXPECT_EQ(plugin->processEvents(events), 1);
    const StereoBuffer out = render(*plugin, 8, 512, [](int) { return 1.0f; });
    return *std::max_element(out.left.begin(), out.left.end()) > 0.01f;
}

TEST(Midi, NotesMapToKeys) {
    const struct {
        int status;
        int note;
        int key;
        bool sounds;
    } cases[] = {
        {0x90, 60, 48, true},  {0x90, 12, 0, true},   {0x90, 99, 87, true},  {0x90, 0, 76, true},
        {0x90, 88, 76, true},  {0x90, 127, 27, true}, {0x9F, 60, 48, true},  {0x90, 61, 48, false},
        {0x91, 60, 48, false}, {0xB0, 60, 48, false}, {0xE0, 60, 48, false}, {0xB0, 126, 48, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(noteSoundsKey(c.status, c.note, c.key), c.sounds)
            << "status " << c.status << " note " << c.note << " key " << c.key;
    }
}

// The tail a host asks for: the longest ring's time to -120 dBFS, none where
// nothing sounds, the most there is where a ring never falls.
TEST(Processing, TheTailIsTheLongestRingsTimeToTheRestLevel) {
    const int d = integerDelayOfA440();
    auto plugin = prepared(kIntegerRate, [](Chunk& c) { ringingSoloKey(c, kA440Key); });
    ASSERT_NE(plugin, nullptr);
    const double rounds = std::log(1e-6) / std::log(static_cast<double>(0.99f));
    EXPECT_NEAR(plugin->dispatch(vst2::effGetTailSize, 0, 0, nullptr), d * rounds, 2.0);
    Chunk program(plugin->getChunk(true));
    program.setKey(kA440Key, kDecay, 1.0f);
    ASSERT_EQ(plugin->setChunk(program.bytes(), true), 1);
    EXPECT_EQ(plugin->dispatch(vst2::effGetTailSize, 0, 0, nullptr), INT32_MAX);
    program.setAllKeys(kLevel, 0.0f);
    ASSERT_EQ(plugin->setChunk(program.bytes(), true), 1);
    EXPECT_EQ(plugin->dispatch(vst2::effGetTailSize, 0, 0, nullptr), 1);
}

TEST(Midi, ProcessEventsAnswersOneAndRefusesNull) {
    auto plugin = loadPlugin();
    ASSERT_NE(plugin, nullptr);
    host::EventList empty;
    EXPECT_EQ(plugin->processEvents(empty), 1);
    EXPECT_EQ(plugin->processEvents({{0, 0xB0, 7, 100}, {0, 0xF0, 0, 0}}), 1);
    EXPECT_EQ(plugin->dispatch(vst2::effProcessEvents, 0, 0, nullptr), 0);
    EXPECT_TRUE(plugin->callsWithOpcode(vst2::audioMasterUpdateDisplay).empty())
        << "no controller is assigned";
}

TEST(Midi, ResumeAsksForMidi) {
    auto plugin = loadPlugin();
    ASSERT_NE(plugin, nullptr);
    plugin->clearCalls();
    plugin->resume();
    plugin->resume();
    const auto calls = plugin->callsWithOpcode(vst2::audioMasterWantMidi);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].value, 1);
    plugin->suspend();  // a scanner may suspend an effect it never resumed
}

// The feedback path: key 57 rings once per impulse; an open feedback voice on
// the same key returns the bank's output for another round.
struct FeedbackSetup {
    float level = 1.0f;       // lev
    float distortion = 0.0f;  // dst
    bool voiceOpen = true;
    float vel = 0.5f;
};

StereoBuffer runFeedback(const FeedbackSetup& s) {
    auto plugin = prepared(kIntegerRate, [&](Chunk& c) {
        c.soloKey(kA440Key);
        c.setGlobal(kFeedbackLevel, s.level);
        c.setGlobal(kFeedbackVelocity, s.vel);
        c.setGlobal(kFeedbackDistortion, s.distortion);
        c.setGlobal(kFeedbackCutoff, 1.0f);  // cut: no smoothing
        c.setGlobal(kPortamento, 0.0f);      // prt: no glide
        c.setGlobal(kFeedbackAttack, 0.0f);
        c.setGlobal(kFeedbackDecay, 0.0f);
        c.setGlobal(kFeedbackSustain, 1.0f);  // sustain fully open
    });
    StereoBuffer out(0);
    if (plugin == nullptr) return out;
    if (s.voiceOpen) plugin->processEvents({{0, 0x91, 69, 100}});
    // An impulse of 0.2 on both inputs: the comb's output, and so the bank's sum T, is 0.04.
    return render(*plugin, 2, 512, [](int n) { return n == 10 ? 0.2f : 0.0f; });
}

TEST(Feedback, ClosedVoiceOrZeroLevelReturnsNothing) {
    const int d = integerDelayOfA440();
    for (const FeedbackSetup& s :
         {FeedbackSetup{1.0f, 0.0f, false}, FeedbackSetup{0.0f, 0.0f, true}}) {
        const StereoBuffer out = runFeedback(s);
        for (int n = 0; n < out.frames(); ++n) {
            const float expected = n == 10 + d ? 0.5f * 0.04f : 0.0f;
            ASSERT_FLOAT_EQ(out.left[n], expected) << n << " level " << s.level;
        }
    }
}

TEST(Feedback, OpenVoiceReturnsTheShapedSum) {
    const int d = integerDelayOfA440();
    const StereoBuffer plain = runFeedback({1.0f, 0.0f, true});
    const StereoBuffer shaped = runFeedback({1.0f, 1.0f, true});
    // The sum leaves the combs at 10 + d, comes back out of the feedback delay
    // d samples later, is read in the next sample, and passes the comb again.
    const int second = 10 + 3 * d + 1;
    EXPECT_GT(std::fabs(plain.left[second]), 1e-4f);
    // Before it, only the alternating anti-denormal offset circulates.
    for (int n = 10 + d + 1; n < second; ++n) ASSERT_LT(std::fabs(plain.left[n]), 1e-6f) << n;
    // With full distortion 0.04 becomes 11 × 0.04 / (1 + 10 × 0.04) before the delay.
    const double gain = (11.0 * 0.04 / 1.4) / 0.04;
    EXPECT_NEAR(shaped.left[second] / plain.left[second], gain, 1e-3);
    // The feedback knob labelled vel changes nothing.
    FeedbackSetup otherVel{1.0f, 1.0f, true, 0.9f};
    const StereoBuffer velocity = runFeedback(otherVel);
    EXPECT_EQ(velocity.left, shaped.left);
    EXPECT_EQ(velocity.right, shaped.right);
}

TEST(Mixing, DryWetAndVolume) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> noise(256);
    for (float& x : noise) x = uniform(rng);
    const struct {
        float vol;
        float mix;
    } cases[] = {{1.0f, 1.0f}, {1.0f, 0.0f}, {0.5f, 0.0f}, {0.25f, 1.0f}};
    for (const auto& c : cases) {
        auto plugin = prepared(44100.0f, [&](Chunk& p) {
            p.setAllKeys(kLevel, 0.0f);
            p.setGlobal(kVolume, c.vol);
            p.setGlobal(kMix, c.mix);
        });
        ASSERT_NE(plugin, nullptr);
        const StereoBuffer out = render(*plugin, 1, 256, [&](int n) { return noise[n]; });
        for (int n = 0; n < 256; ++n) {
            ASSERT_FLOAT_EQ(out.left[n], c.vol * ((1.0f - c.mix) * noise[n])) << n;
        }
    }
}

TEST(Mixing, AccumulateAddsOnlyTheWetSignal) {
    const int d = integerDelayOfA440();
    for (float mix : {1.0f, 0.0f}) {
        auto plugin = prepared(kIntegerRate, [&](Chunk& c) {
            c.soloKey(kA440Key);
            c.setGlobal(kVolume, 0.5f);
            c.setGlobal(kMix, mix);
        });
        ASSERT_NE(plugin, nullptr);
        StereoBuffer in(256);
        StereoBuffer out(256);
        in.left[3] = 1.0f;
        std::fill(out.left.begin(), out.left.end(), 0.25f);
        std::fill(out.right.begin(), out.right.end(), -0.25f);
        plugin->process(in.get(), out.get(), 256);
        for (int n = 0; n < 256; ++n) {
            const float wet = n == 3 + d ? 0.5f * 0.05f : 0.0f;
            ASSERT_FLOAT_EQ(out.left[n], 0.25f + wet) << n << " mix " << mix;
            ASSERT_FLOAT_EQ(out.right[n], -0.25f + wet) << n << " mix " << mix;
        }
    }
}

TEST(Processing, InPlaceEqualsSeparateBuffersAndZeroFramesChangeNothing) {
    auto separate = prepared(44100.0f, [](Chunk&) {});
    auto inPlace = prepared(44100.0f, [](Chunk&) {});
    ASSERT_NE(separate, nullptr);
    ASSERT_NE(inPlace, nullptr);
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
    const std::vector<host::MidiMessage> notes = {{5, 0x90, 45, 90}, {9, 0x91, 57, 80}};
    separate->processEvents(notes);
    inPlace->processEvents(notes);
    for (int block = 0; block < 40; ++block) {
        const int frames = 1 + static_cast<int>(rng() % 700);
        StereoBuffer in(frames);
        for (int i = 0; i < frames; ++i) {
            in.left[i] = uniform(rng);
            in.right[i] = uniform(rng);
        }
        StereoBuffer out(frames);
        StereoBuffer shared = in;
        separate->processReplacing(in.get(), out.get(), frames);
        inPlace->processReplacing(shared.get(), shared.get(), frames);
        ASSERT_EQ(out.left, shared.left) << block;
        ASSERT_EQ(out.right, shared.right) << block;
        StereoBuffer none(1);
        separate->processReplacing(none.get(), none.get(), 0);
        separate->processReplacing(none.get(), none.get(), -5);
    }
}

TEST(Processing, ResumeSilencesRingsButKeepsSustainingKeys) {
    const int d = integerDelayOfA440();
    auto plugin = prepared(kIntegerRate, [&](Chunk& c) {
        c.soloKey(kA440Key);
        c.setKey(kA440Key, kEnvToLevel, 0.5f);
        c.setKey(kA440Key, kEnvAttack, 0.0f);
        c.setKey(kA440Key, kEnvDecay, 0.0f);
        c.setKey(kA440Key, kEnvSustain, 1.0f);
    });
    ASSERT_NE(plugin, nullptr);
    plugin->processEvents({{0, 0x90, 69, 100}});
    render(*plugin, 2, 256, [](int) { return 1.0f; });
    plugin->resume();
    const StereoBuffer out = render(*plugin, 1, 256, [](int) { return 1.0f; });
    for (int n = 0; n < d; ++n) ASSERT_EQ(out.left[n], 0.0f) << "ring cleared, " << n;
    // Sustain with its level cleared to 0: level × (1 − envToLevel) = half the comb's 0.2.
    EXPECT_FLOAT_EQ(out.left[d + 5], 0.5f * 0.2f * 0.5f);
}

}  // namespace
}  // namespace korvelin::testing

namespace korvelin::testing {
namespace {

// Values a host or a stored chunk may carry: nothing may overflow a conversion or
// send a ring position astray (the sanitizer builds check the conversions).
TEST(Processing, HostileRatesAndTimesAreSurvived) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float rates[] = {44100.0f, 0.0f, -44100.0f, 1.0f, 1e30f, nan, inf};
    const float times[] = {1e30f, -1e30f, nan, inf, 3e9f};
    for (float rate : rates) {
        for (float time : times) {
            auto plugin = prepared(rate, [&](Chunk& c) {
                c.setAllKeys(kEnvAttack, time);
                c.setAllKeys(kEnvDecay, time);
                c.setAllKeys(kEnvRelease, time);
                c.setGlobal(kPortamento, time);       // portamento
                c.setGlobal(kFeedbackAttack, time);   // feedback attack
                c.setGlobal(kFeedbackRelease, time);  // feedback release
            });
            ASSERT_NE(plugin, nullptr);
            plugin->processEvents({{0, 0x90, 60, 100}, {3, 0x91, 57, 100}});
            const StereoBuffer out = render(*plugin, 3, 300, [](int n) { return n % 50 == 0; });
            plugin->processEvents({{0, 0x80, 60, 0}, {0, 0x81, 57, 0}});
            render(*plugin, 2, 300, [](int) { return 0.0f; });
            if (rate == 44100.0f && !std::isnan(time)) {  // NaN settings are taken as they are
                for (int n = 0; n < out.frames(); ++n) {
                    ASSERT_TRUE(std::isfinite(out.left[n])) << time << " " << n;
                }
            }
        }
    }
}

}  // namespace
}  // namespace korvelin::testing
