// Notes as a host sends them: every event takes effect at its frame, a short
// note inside one block plays its attack and its release, and no note is lost,
// on the keys and on the feedback voice (MIDI channel 2).
#include <functional>
#include <random>

#include "tests/plugin/plugin_fixture.h"

namespace korvelin::testing {
namespace {

constexpr float kRate = 44000.0f;  // key 57 (note 69) then has a delay of exactly 100 samples
constexpr int kKey = 57;
constexpr std::uint8_t kNote = 69;
constexpr int kBlock = 1024;

// A fresh instance at kRate with 1024-frame blocks, program 0 edited by `edit`.
std::unique_ptr<host::Plugin> prepared(const std::function<void(Chunk&)>& edit) {
    auto plugin = loadPlugin();
    if (plugin == nullptr) return plugin;
    plugin->setSampleRate(kRate);
    plugin->setBlockSize(kBlock);
    plugin->resume();
    Chunk program(plugin->getChunk(true));
    edit(program);
    EXPECT_EQ(plugin->setChunk(program.bytes(), true), 1);
    return plugin;
}

// Samples per setting of a key's envelope time at kRate (a whole number of samples).
float timeSetting(int samples) { return std::sqrt((static_cast<float>(samples) + 0.5f) / kRate); }

// Key 57 alone, its output fully following its envelope: on a steady input of 1
// the output's left channel is 0.1 × the envelope's level.
std::unique_ptr<host::Plugin> envelopeKey(int attack, float sustain, int release) {
    auto plugin = prepared([&](Chunk& c) {
        c.soloKey(kKey);
        c.setKey(kKey, kEnvToLevel, 1.0f);
        c.setKey(kKey, kEnvAttack, timeSetting(attack));
        c.setKey(kKey, kEnvDecay, 0.0f);
        c.setKey(kKey, kEnvSustain, sustain);
        c.setKey(kKey, kEnvRelease, timeSetting(release));
        c.setGlobal(kVolume, 1.0f);
        c.setGlobal(kMix, 1.0f);
    });
    if (plugin == nullptr) return plugin;
    StereoBuffer in(kBlock);
    StereoBuffer out(kBlock);
    std::fill(in.left.begin(), in.left.end(), 1.0f);
    std::fill(in.right.begin(), in.right.end(), 1.0f);
    plugin->processReplacing(in.get(), out.get(), kBlock);  // the ring fills
    return plugin;
}

// The envelope levels of one block of kBlock frames after `events`.
std::vector<float> levels(host::Plugin& plugin, host::EventList& events) {
    EXPECT_EQ(plugin.processEvents(events), 1);
    StereoBuffer in(kBlock);
    StereoBuffer out(kBlock);
    std::fill(in.left.begin(), in.left.end(), 1.0f);
    std::fill(in.right.begin(), in.right.end(), 1.0f);
    plugin.processReplacing(in.get(), out.get(), kBlock);
    std::vector<float> level(kBlock);
    for (int n = 0; n < kBlock; ++n) level[n] = out.left[n] / 0.1f;
    return level;
}

// A 10 ms note (441 samples) inside one block of 1024 frames: its attack of 100
// samples from frame 200, its sustain, and its release of 50 samples from frame
// 641, each at its sample.
TEST(NoteFrames, AShortNoteInsideOneBlockPlaysAtItsFrames) {
    auto plugin = envelopeKey(99, 0.5f, 49);
    ASSERT_NE(plugin, nullptr);
    host::EventList events({{200, 0x90, kNote, 100}, {641, 0x80, kNote, 0}});
    const std::vector<float> level = levels(*plugin, events);
    for (int n = 0; n < 200; ++n) ASSERT_EQ(level[n], 0.0f) << n;
    for (int j = 0; j < 100; ++j) ASSERT_NEAR(level[200 + j], 0.01f * (j + 1), 1e-5) << 200 + j;
    // Then the decay of 0 samples: one more at 1 (the switch), and the sustain level.
    for (int n = 302; n < 641; ++n) ASSERT_NEAR(level[n], 0.5f, 1e-5) << n;
    for (int j = 0; j < 50; ++j) {
        ASSERT_NEAR(level[641 + j], 0.5f - (j + 1) * 0.01f, 1e-5) << 641 + j;
    }
    for (int n = 691; n < kBlock; ++n) ASSERT_NEAR(level[n], 0.0f, 1e-5) << n;
}

// A note-off acts at its frame, in the block it comes with and in a later one.
TEST(NoteFrames, ANoteOffReleasesAtItsFrame) {
    const int frames[] = {0, 1, 333, 1023, 1024 + 500};
    for (int at : frames) {
        auto plugin = envelopeKey(0, 0.5f, 0);
        ASSERT_NE(plugin, nullptr);
        host::EventList on({{0, 0x90, kNote, 100}});
        levels(*plugin, on);
        host::EventList off({{at, 0x80, kNote, 0}});
        std::vector<float> level = levels(*plugin, off);
        host::EventList none;
        const std::vector<float> next = levels(*plugin, none);
        level.insert(level.end(), next.begin(), next.end());
        for (int n = 0; n < 2 * kBlock; ++n) {
            ASSERT_EQ(level[n], n < at ? 0.5f : 0.0f) << "note-off at " << at << ", sample " << n;
        }
    }
}

// Many notes in one block: 40 notes of 10 samples on key 57 among 2000 events
// for every key, each note at its frames and none lost.
TEST(NoteFrames, NoNoteIsLostWhenManyArriveInOneBlock) {
    auto plugin = envelopeKey(0, 1.0f, 0);
    ASSERT_NE(plugin, nullptr);
    std::vector<host::MidiMessage> messages;
    std::mt19937 rng(3);
    for (int i = 0; i < 40; ++i) {
        messages.push_back({25 * i, 0x90, kNote, 100});
        messages.push_back({25 * i + 10, 0x80, kNote, 0});
        // The other keys' notes around them, on channels 1 and 3 to 16.
        while (messages.size() < static_cast<std::size_t>(50 * (i + 1))) {
            const int note = 12 + static_cast<int>(rng() % 88);
            if ((note + 76) % 88 == kKey) continue;
            const auto channel = static_cast<std::uint8_t>(rng() % 15 == 0 ? 0 : 2 + rng() % 14);
            const auto status = static_cast<std::uint8_t>((rng() % 2 ? 0x90 : 0x80) | channel);
            messages.push_back({25 * i + static_cast<int>(rng() % 25), status,
                                static_cast<std::uint8_t>(note), 100});
        }
    }
    ASSERT_EQ(messages.size(), 2000u);
    host::EventList events(messages);
    const std::vector<float> level = levels(*plugin, events);
    for (int n = 0; n < kBlock; ++n) {
        const bool held = n < 1000 && n % 25 < 10;
        ASSERT_EQ(level[n], held ? 1.0f : 0.0f) << n;
    }
}

// The feedback voice: key 57 alone rings once per excitation (no loop gain),
// so its output is the input delayed by 100 samples plus twice the feedback
// return; the return, once the voice is Idle, is exactly 0.
struct Drone {
    float portamento = 0.5f;  // a glide of 22051 samples
    std::string tuningOfProgram2;
};

std::unique_ptr<host::Plugin> droneInstance(const Drone& d) {
    auto plugin = loadPlugin();
    if (plugin == nullptr) return plugin;
    plugin->setSampleRate(kRate);
    plugin->setBlockSize(kBlock);
    plugin->resume();
    Chunk bank(plugin->getChunk(false));
    for (int p = 0; p < 2; ++p) {
        bank.soloKey(kKey, 0.0f, p);
        bank.setGlobal(kFeedbackLevel, 1.0f, p);
        bank.setGlobal(kFeedbackCutoff, 1.0f, p);
        bank.setGlobal(kPortamento, d.portamento, p);
        bank.setGlobal(kFeedbackAttack, 0.0f, p);
        bank.setGlobal(kFeedbackDecay, 0.0f, p);
        bank.setGlobal(kFeedbackSustain, 1.0f, p);
        bank.setGlobal(kFeedbackRelease, 0.01f, p);  // 441 samples
        bank.setGlobal(kVolume, 1.0f, p);
        bank.setGlobal(kMix, 1.0f, p);
    }
    std::memcpy(bank.bytes().data() + kRecordSize + kPathOffset, d.tuningOfProgram2.c_str(),
                d.tuningOfProgram2.size() + 1);
    EXPECT_EQ(plugin->setChunk(bank.bytes(), false), 1);
    return plugin;
}

// Blocks of noise through an instance; `beforeBlock(b)` sends that block's events.
std::vector<float> play(host::Plugin& plugin, int blocks,
                        const std::function<void(int)>& beforeBlock) {
    std::mt19937 rng(17);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    std::vector<float> output;
    StereoBuffer in(kBlock);
    StereoBuffer out(kBlock);
    for (int b = 0; b < blocks; ++b) {
        for (int n = 0; n < kBlock; ++n) in.left[n] = in.right[n] = noise(rng);
        beforeBlock(b);
        plugin.processReplacing(in.get(), out.get(), kBlock);
        output.insert(output.end(), out.left.begin(), out.left.end());
    }
    return output;
}

// Whether the output from block `from` to block `to` is the output of an
// instance whose feedback voice never opened.
bool silentReturn(const std::vector<float>& with, const std::vector<float>& without, int from,
                  int to) {
    for (int n = from * kBlock; n < to * kBlock; ++n) {
        if (with[n] != without[n]) return false;
    }
    return true;
}

TEST(FeedbackVoiceNotes, ANoteOffDuringTheGlideReleasesTheVoice) {
    const struct {
        const char* what;
        float portamento;
        int offBlock;
        int offFrame;
        bool retuned;  // the sounding key's delay changes while it holds
    } cases[] = {
        {"in the glide's first block", 0.5f, 0, 700, false},
        {"half way through the glide", 0.5f, 10, 300, false},
        {"after the glide", 0.05f, 10, 300, false},
        {"after the key was retuned", 0.5f, 10, 300, true},
    };
    const std::string octaveUp = std::string(KORVELIN_PLUGIN_DATA) + "/octave_up.tun";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Drone d;
        d.portamento = c.portamento;
        d.tuningOfProgram2 = octaveUp;
        auto quiet = droneInstance(d);
        auto drone = droneInstance(d);
        ASSERT_NE(quiet, nullptr);
        ASSERT_NE(drone, nullptr);
        const auto retune = [&](host::Plugin& p, int b) {
            if (c.retuned && b == 5) p.setProgram(1);
        };
        const std::vector<float> without = play(*quiet, 24, [&](int b) { retune(*quiet, b); });
        const std::vector<float> with = play(*drone, 24, [&](int b) {
            retune(*drone, b);
            if (b == 0) drone->processEvents({{0, 0x91, kNote, 100}});
            if (b == c.offBlock) drone->processEvents({{c.offFrame, 0x81, kNote, 0}});
        });
        EXPECT_FALSE(silentReturn(with, without, c.offBlock, c.offBlock + 1))
            << "the voice was open before its note-off";
        // Released over 441 samples, Idle after them; what it returned rang once more.
        EXPECT_TRUE(silentReturn(with, without, c.offBlock + 2, 24))
            << "the voice still sounds after its note-off";
    }
}

// Legato on channel 2: the next key's note-on, then the note-off of the key it
// takes over from, in one block. The voice goes on at the new key, and that
// key's note-off releases it.
TEST(FeedbackVoiceNotes, ALegatoNoteOnIsNotLostToTheNoteOffBeforeIt) {
    Drone d;
    d.portamento = 0.0f;
    auto quiet = droneInstance(d);
    auto drone = droneInstance(d);
    ASSERT_NE(quiet, nullptr);
    ASSERT_NE(drone, nullptr);
    const std::vector<float> without = play(*quiet, 16, [](int) {});
    const std::vector<float> with = play(*drone, 16, [&](int b) {
        if (b == 0) drone->processEvents({{0, 0x91, kNote, 100}});
        if (b == 4) drone->processEvents({{100, 0x91, kNote - 12, 100}, {400, 0x81, kNote, 0}});
        if (b == 10) drone->processEvents({{0, 0x81, kNote - 12, 0}});
    });
    EXPECT_FALSE(silentReturn(with, without, 8, 10)) << "the voice closed at the earlier note-off";
    EXPECT_TRUE(silentReturn(with, without, 12, 16)) << "the later key's note-off released it";
}

}  // namespace
}  // namespace korvelin::testing
