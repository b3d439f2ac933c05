// What a host hears: one key's impulse response, LFO steps, envelopes played
// by MIDI, the feedback path, mixing, and both processing modes.
#include <algorithm>
#include <functional>
#include <limits>
#include <random>

#include "engine/dc_blocker.h"
#include "engine/rate.h"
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

// The ring's delay of key 57: its period of 100 samples less the sample the
// loop spends between the ring's write and its read (brightness 1: no filter).
int integerDelayOfA440() {
    const float period = static_cast<float>(kIntegerRate / standardFrequency(kA440Key));
    EXPECT_EQ(period, std::floor(period)) << "the test needs an integer period";
    return static_cast<int>(period) - 1;
}

// The wet signal passes a high-pass that takes out what lies below 20 Hz: a
// steady input would not come through, and an impulse comes out with a small
// tail. A steady tone at half the rate passes it with gain 1, so levels are
// read on 1, -1, 1, ... with the sign the sample had at the input, once the
// high-pass has settled after the tone set in (kSettle); an impulse's tail
// stays within kTail of its height. Where a level moves, the output is held
// against the wet signal expected, through that high-pass (highPassed).
float alternating(int n) { return n % 2 == 0 ? 1.0f : -1.0f; }
constexpr float kTail = 0.02f;
constexpr float kNear = 1e-6f;
constexpr int kSettle = 16384;  // samples, about 0.37 s; a multiple of 2, 256 and 512

std::vector<float> highPassed(const std::vector<float>& wet, float rate) {
    const DcBlockerCoefficients c = dcBlockerAt(rate);
    DcBlocker blocker;
    std::vector<float> out(wet.size());
    std::vector<float> unused(wet.size());
    const std::vector<float> silence(wet.size(), 0.0f);
    blocker.run(wet.data(), silence.data(), out.data(), unused.data(), static_cast<int>(wet.size()),
                c);
    return out;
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
    const float height = 0.05f * vol * mix;
    for (int n = 0; n < 512; ++n) {
        const float wet = n == 10 + d ? height : 0.0f;
        const float dry = n == 10 ? (1.0f - mix) * vol : 0.0f;
        ASSERT_NEAR(out.left[n], dry + wet, kTail * height) << n;
        ASSERT_NEAR(out.right[n], wet, kTail * height) << n;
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
    const int settle = 500;  // blocks
    const StereoBuffer out = render(*plugin, settle + 12, frames, alternating);
    int changes = 0;
    for (int n = settle * frames; n < out.frames(); ++n) {
        const bool changed = std::fabs(std::fabs(out.left[n]) - std::fabs(out.left[n - 1])) > 1e-5f;
        const int offset = n % frames;
        const bool tick = offset == 0 || offset == 16 || offset == 32;
        EXPECT_EQ(changed, tick) << "sample " << n;
        changes += changed;
        EXPECT_NEAR((out.left[n] + out.right[n]) * alternating(n - d), 0.2f, kNear)
            << "pan shares one output";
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
    const StereoBuffer out = render(*plugin, kSettle / 256 + 4, 256, alternating);
    for (int n = kSettle; n < out.frames(); ++n) {
        ASSERT_NEAR(out.left[n] * alternating(n - d), 0.8f * 0.2f, kNear) << n;
        ASSERT_NEAR(out.right[n] * alternating(n - d), (1.0f - 0.8f) * 0.2f, kNear) << n;
    }
}

// Output of a solo key with full envelope depth under the steady tone is 0.1 × envelope,
// through the output's high-pass.
struct EnvelopeRun {
    std::vector<float> left;
    // Checks the output against envelope levels `level` (the last one held on).
    void expectLevels(std::vector<float> level, int from = 0) const {
        level.resize(left.size(), level.back());
        std::vector<float> wet(left.size());
        const int d = integerDelayOfA440();
        for (std::size_t n = 0; n < wet.size(); ++n) {
            wet[n] = 0.1f * level[n] * alternating(static_cast<int>(n) - d);
        }
        const std::vector<float> expected = highPassed(wet, kIntegerRate);
        for (std::size_t n = from; n < left.size(); ++n) {
            EXPECT_NEAR(left[n], expected[n], kNear) << "sample " << n << ", level " << level[n];
        }
    }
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
    // Fill the ring first so the comb gives a steady 0.2 (256 samples: the
    // tone's sign goes on where it was); the envelope keeps it silent.
    render(*plugin, 1, 256, alternating);
    const StereoBuffer out =
        render(*plugin, static_cast<int>(eventsPerBlock.size()), frames, alternating, [&](int b) {
            if (!eventsPerBlock[b].empty()) plugin->processEvents(eventsPerBlock[b]);
        });
    run.left = out.left;
    return run;
}

TEST(Envelopes, ZeroAttackAndDecayReachSustainOnTime) {
    // Note-on for note 69 at frame 10 of the block.
    const auto run = playEnvelope(0.0f, 0.0f, 0.7f, 0.5f, {{{10, 0x90, 69, 100}}}, 64);
    ASSERT_EQ(run.left.size(), 64u);
    std::vector<float> level(10, 0.0f);
    for (float v : {1.0f, 1.0f, 0.7f, 0.7f, 0.7f, 0.7f}) level.push_back(v);
    run.expectLevels(level);
}

TEST(Envelopes, AttackOfNinetyNineSamplesRisesByOneHundredth) {
    const auto run = playEnvelope(attackSetting(99), 0.0f, 1.0f, 0.5f, {{{0, 0x90, 69, 1}}}, 128);
    std::vector<float> level;
    for (int j = 0; j < 100; ++j) level.push_back(0.01f * (j + 1));
    level.push_back(1.0f);
    run.expectLevels(level);
}

TEST(Envelopes, NoteOffFiresAtItsFrameAndReleasesInSteps) {
    // Attack 0, decay 0, sustain 0.5, release of 10 samples; the note-off at frame 30.
    const auto run = playEnvelope(0.0f, 0.0f, 0.5f, attackSetting(10),
                                  {{{0, 0x90, 69, 64}}, {{30, 0x80, 69, 0}}}, 64);
    ASSERT_EQ(run.left.size(), 128u);
    // Attack and decay in the first two samples, sustain until the sample
    // before the note-off's frame, then 11 steps down from it, then silence.
    std::vector<float> level = {1.0f, 1.0f};
    level.resize(64 + 30, 0.5f);
    for (int j = 0; j <= 10; ++j) level.push_back(0.5f - (j + 1) * (0.5f / 11.0f));
    level.push_back(0.0f);
    run.expectLevels(level);
}

TEST(Envelopes, VelocityZeroIsANoteOffAndEveryEventActsAtItsFrame) {
    const auto zero =
        playEnvelope(0.0f, 0.0f, 0.5f, 0.0f, {{{0, 0x90, 69, 100}}, {{0, 0x90, 69, 0}}}, 16);
    const auto off =
        playEnvelope(0.0f, 0.0f, 0.5f, 0.0f, {{{0, 0x90, 69, 100}}, {{0, 0x80, 69, 0}}}, 16);
    EXPECT_EQ(zero.left, off.left);
    // A note-on and its note-off in one block: the attack, then the release at its frame.
    const auto both =
        playEnvelope(0.0f, 0.0f, 0.5f, 0.0f, {{{0, 0x90, 69, 100}, {5, 0x80, 69, 0}}}, 16);
    both.expectLevels({1.0f, 1.0f, 0.5f, 0.5f, 0.5f, 0.0f});
    // A negative frame offset counts as the block's first frame.
    const auto early = playEnvelope(0.0f, 0.0f, 0.5f, 0.0f, {{{-3, 0x90, 69, 100}}, {}}, 16);
    early.expectLevels({1.0f, 1.0f, 0.5f});
    // An offset past the block fires in a later block, counted in processed samples.
    const auto late = playEnvelope(0.0f, 0.0f, 0.5f, 0.0f, {{{20, 0x90, 69, 100}}, {}}, 16);
    std::vector<float> level(20, 0.0f);
    for (float v : {1.0f, 1.0f, 0.5f}) level.push_back(v);
    late.expectLevels(level);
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
    // A round of the loop is the ring's delay and the sample between its read and its write.
    const double rounds = std::log(1e-6) / std::log(static_cast<double>(0.99f));
    EXPECT_NEAR(plugin->dispatch(vst2::effGetTailSize, 0, 0, nullptr), (d + 1) * rounds, 2.0);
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
            ASSERT_NEAR(out.left[n], expected, kTail * 0.5f * 0.04f) << n << " level " << s.level;
        }
    }
}

TEST(Feedback, OpenVoiceReturnsTheShapedSum) {
    const int d = integerDelayOfA440();
    const StereoBuffer closed = runFeedback({1.0f, 0.0f, false});
    const StereoBuffer plain = runFeedback({1.0f, 0.0f, true});
    const StereoBuffer shaped = runFeedback({1.0f, 1.0f, true});
    // The sum leaves the combs at 10 + d, comes back out of the feedback delay
    // (the key's period less the sample the return spends reading it, d)
    // d samples later, is read in the next sample, and passes the comb again.
    const int second = 10 + 3 * d + 1;
    // What the return adds, apart from the key's own ring and its tail.
    const auto returned = [&](const StereoBuffer& b, int n) { return b.left[n] - closed.left[n]; };
    EXPECT_GT(std::fabs(returned(plain, second)), 1e-4f);
    // Before it, only the alternating anti-denormal offset circulates.
    for (int n = 10 + d + 1; n < second; ++n) ASSERT_LT(std::fabs(returned(plain, n)), 1e-6f) << n;
    // With full distortion 0.04 becomes 11 × 0.04 / (1 + 10 × 0.04) before the delay.
    const double gain = (11.0 * 0.04 / 1.4) / 0.04;
    EXPECT_NEAR(returned(shaped, second) / returned(plain, second), gain, 1e-3);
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
            ASSERT_NEAR(out.left[n], 0.25f + wet, kTail * 0.5f * 0.05f) << n << " mix " << mix;
            ASSERT_NEAR(out.right[n], -0.25f + wet, kTail * 0.5f * 0.05f) << n << " mix " << mix;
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
    render(*plugin, 2, 256, alternating);
    plugin->resume();
    const StereoBuffer out = render(*plugin, 1, 256, alternating);
    for (int n = 0; n < d; ++n) ASSERT_EQ(out.left[n], 0.0f) << "ring cleared, " << n;
    // Sustain with its level cleared to 0: level × (1 − envToLevel) = half the comb's 0.2.
    std::vector<float> wet(256, 0.0f);
    for (int n = d; n < 256; ++n) wet[n] = 0.5f * 0.2f * 0.5f * alternating(n - d);
    EXPECT_NEAR(out.left[d + 5], highPassed(wet, kIntegerRate)[d + 5], kNear);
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
