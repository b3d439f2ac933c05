// Korvelin.clap as the format's validator meets it, through our host library:
// the factory, the ports, processing at every rate and block size, notes of
// both dialects, parameters and their events, state through short streams,
// and the same audio as the VST 2 build.
#include <gtest/gtest.h>
#ifdef _WIN32
#include <process.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "effect/parameters.h"
#include "host/plugin_host.h"
#include "tests/clap/clap_fixture.h"
#include "tests/support/hang_guard.h"
#ifdef _WIN32
#include "tests/windows/dialog_driver.h"
#endif

namespace korvelin::testing {
namespace {

constexpr double kRate = 44100.0;
// The default maximum block length for started() and the block length most of the tests render
// with. A test that renders longer blocks has to pass its own maximum to started().
constexpr std::uint32_t kBlock = 512;

// Loads the plugin, activates it for blocks of 1 to maxFrames frames and starts processing, so the
// caller can render at once. The result is null when loading fails, so callers check it before
// use. A failed activation is recorded as a test failure, but the instance is still returned.
std::unique_ptr<host::ClapPlugin> started(double rate = kRate, std::uint32_t maxFrames = kBlock) {
    auto plugin = loadClap();
    if (plugin == nullptr) return nullptr;
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return void and cannot stand in a
    // function that returns a value.
    EXPECT_TRUE(plugin->activate(rate, 1, maxFrames));
    EXPECT_TRUE(plugin->startProcessing());
    return plugin;
}

// Renders `frames` of noise in blocks of the lengths `blocks` gives (the last one
// repeated), with the events of `events` (absolute frames) in their blocks.
struct Timed {
    // Counted from the start of the whole render; render() subtracts the start of the block before
    // it calls add.
    std::uint32_t frame;
    // Called later, from inside render(), so a closure stored here must own its values rather than
    // refer to locals of the function that built it.
    std::function<void(host::ClapEventList&, std::uint32_t)> add;  // (list, time in block)
};

// Rounds the count up, so the blocks cover at least `frames`, and the renderers trim the last one.
// For 4096 frames in blocks of 17 this gives 241 entries: 240 of them cover 4080 frames and the
// last is cut to 16. The block length must not be zero.
std::vector<std::uint32_t> blocksOf(std::uint32_t frames, std::uint32_t block) {
    return std::vector<std::uint32_t>((frames + block - 1) / block, block);
}

// Feeds seeded noise through the plugin block by block and returns the output. The events go to
// the plugin in the order of the vector, without sorting, so a test that wants time order must
// sort them first. `blocks` must hold at least one entry and no zero: an empty list has no last
// entry to repeat, and a zero length would keep the loop from advancing.
Stereo render(host::ClapPlugin& plugin, std::uint32_t frames,
              const std::vector<std::uint32_t>& blocks, const std::vector<Timed>& events = {},
              std::uint32_t seed = 7, bool inPlace = false) {
    Noise noise(seed);
    Stereo in(frames);
    // Half gain puts the input in [-0.25, 0.25). renderVst2() uses the same gain and the same
    // order of draws, so equal seeds give both builds identical input.
    in.fillNoise(noise, 0.5f);
    // Starts as NaN so that a sample the plugin leaves unwritten shows up in expectClean() instead
    // of passing as silence.
    Stereo out(frames, std::numeric_limits<float>::quiet_NaN());
    // For in-place rendering the buffer starts as the input and is overwritten block by block. The
    // channel pointers are copied along with it, but at() sets them afresh before each use.
    if (inPlace) out = in;
    std::size_t b = 0;
    for (std::uint32_t at = 0; at < frames;) {
        // Past the end of the list the last length repeats, and the final block is trimmed to the
        // frames that remain.
        const std::uint32_t n = std::min(blocks[std::min(b++, blocks.size() - 1)], frames - at);
        host::ClapEventList list;
        for (const Timed& e : events) {
            // The window is half open, so an event on a boundary lands in one block only: with
            // blocks of 512, frame 512 becomes time 0 of the second block. Events at or beyond
            // `frames` are not delivered.
            if (e.frame >= at && e.frame < at + n) e.add(list, e.frame - at);
        }
        float* const* src = inPlace ? out.at(at) : in.at(at);
        // at() returns the buffer's own pointer array, which in place would serve as both the
        // input and the output array. The copy gives the input an array of its own while the
        // sample pointers stay equal.
        float* srcCopy[2] = {src[0], src[1]};
        const auto status = plugin.process(srcCopy, out.at(at), n, &list);
        EXPECT_NE(status, clap::kProcessError);
        at += n;
    }
    return out;
}

Stereo render(host::ClapPlugin& plugin, std::uint32_t frames, std::uint32_t block,
              const std::vector<Timed>& events = {}, std::uint32_t seed = 7, bool inPlace = false) {
    return render(plugin, frames, blocksOf(frames, block), events, seed, inPlace);
}

using Change = std::pair<std::uint32_t, std::pair<int, float>>;  // frame, (index, value)

// The VST 2 build rendering the same noise in the same blocks, each block split
// where `changes` are, each change set before its part.
Stereo renderVst2(std::uint32_t frames, const std::vector<std::uint32_t>& blocks,
                  const std::vector<host::MidiMessage>& midi, const std::vector<Change>& changes,
                  std::uint32_t seed = 7, double rate = kRate) {
    std::string error;
    auto plugin = host::Plugin::load(KORVELIN_PLUGIN_PATH, &error);
    // The path and the sample comparisons below stand on this build; the message carries the
    // loader's own reason when it cannot be loaded.
    EXPECT_NE(plugin, nullptr) << error;
    plugin->setSampleRate(static_cast<float>(rate));
    // Block lengths may vary within one render, so the largest is announced before resume().
    plugin->setBlockSize(static_cast<int>(*std::max_element(blocks.begin(), blocks.end())));
    plugin->resume();
    Noise noise(seed);
    Stereo in(frames);
    in.fillNoise(noise, 0.5f);
    Stereo out(frames);
    std::size_t b = 0;
    for (std::uint32_t at = 0; at < frames;) {
        const std::uint32_t end =
            at + std::min(blocks[std::min(b++, blocks.size() - 1)], frames - at);
        std::uint32_t from = at;
        // The frames at which this block is split. They are taken in the order of `changes`, which
        // must therefore ascend by frame: a cut that lies before `from` renders nothing, and its
        // change would come too late.
        std::vector<std::uint32_t> cuts;
        for (const auto& c : changes) {
            if (c.first >= at && c.first < end) cuts.push_back(c.first);
        }
        // The block's end closes the last part. With changes at 900 and 1000, the block from 512
        // to 1024 is rendered as parts of 388, 100 and 24 frames.
        cuts.push_back(end);
        for (std::uint32_t cut : cuts) {
            // A cut at the start of the block, or a second change at the same frame, has no
            // samples before it; the part is skipped and just the parameters are set.
            if (cut > from) {
                std::vector<host::MidiMessage> part;
                // Picks the messages that fall in this part and makes their times relative to it.
                // The note at 700, in a part starting at 512, is sent with delta 188.
                for (const host::MidiMessage& m : midi) {
                    if (m.deltaFrames >= static_cast<int>(from) &&
                        m.deltaFrames < static_cast<int>(cut)) {
                        host::MidiMessage local = m;
                        local.deltaFrames -= static_cast<int>(from);
                        part.push_back(local);
                    }
                }
                // Events belong to the process call that follows them, so they are handed over
                // first.
                if (!part.empty()) plugin->processEvents(part);
                float* inputs[2] = {in.left.data() + from, in.right.data() + from};
                float* outputs[2] = {out.left.data() + from, out.right.data() + from};
                plugin->processReplacing(inputs, outputs, static_cast<int>(cut - from));
                from = cut;
            }
            // Runs after the samples before the cut are rendered, so a change first acts on the
            // sample at its own frame. Two changes at one frame make two equal cuts and are set
            // twice with the same values. A change on a block's end is set here and again at the
            // start of the next block, before a further sample is rendered either way.
            for (const auto& c : changes) {
                if (c.first == cut) plugin->setParameter(c.second.first, c.second.second);
            }
        }
        at = end;
    }
    return out;
}

// These three helpers wrap one event each as a Timed. The closures capture by value because
// render() calls them long after the helper has returned. Velocity runs from 0 to 1, as CLAP has
// it, and channels count from 0.
Timed noteOn(std::uint32_t frame, int key, double velocity, int channel = 0) {
    return {frame,
            [=](host::ClapEventList& l, std::uint32_t t) { l.noteOn(t, key, velocity, channel); }};
}
Timed noteOff(std::uint32_t frame, int key, int channel = 0) {
    return {frame, [=](host::ClapEventList& l, std::uint32_t t) { l.noteOff(t, key, channel); }};
}
Timed param(std::uint32_t frame, clap::Id id, double value) {
    return {frame, [=](host::ClapEventList& l, std::uint32_t t) { l.paramValue(t, id, value); }};
}

// Keys on channel 1 and the feedback voice on channel 2, starting and ending mid-block;
// a note of 10 samples inside a block, and a legato on channel 2 (the next key's
// note-on, then the note-off of the key before it).
const std::vector<host::MidiMessage> kPlayed = {
    {10, 0x90, 45, 100},  {300, 0x90, 50, 127}, {700, 0x91, 57, 90},  {1100, 0x90, 47, 100},
    {1110, 0x80, 47, 0},  {1500, 0x80, 45, 0},  {1800, 0x95, 62, 64}, {2600, 0x81, 57, 0},
    {3100, 0x91, 60, 90}, {3105, 0x91, 64, 80}, {3110, 0x81, 60, 0}};

// The same as CLAP notes.
std::vector<Timed> somePlaying() {
    std::vector<Timed> notes;
    for (const host::MidiMessage& m : kPlayed) {
        // The low four bits of a MIDI status are the channel and the high four the kind of
        // message: 0x95 is a note-on on channel index 5.
        const int channel = m.status & 0x0F;
        const auto at = static_cast<std::uint32_t>(m.deltaFrames);
        // Whatever is not a note-on becomes a note-off, which holds as long as kPlayed contains
        // just those two kinds. Velocity 127 maps to 1.0. A MIDI note-on with velocity 0 means a
        // note-off, while in CLAP it is still a note-on, so adding one to kPlayed would make the
        // two versions differ.
        notes.push_back((m.status & 0xF0) == 0x90 ? noteOn(at, m.data1, m.data2 / 127.0, channel)
                                                  : noteOff(at, m.data1, channel));
    }
    return notes;
}

// A failure prints the index of the first bad sample in place of -1. Since render() fills its
// output with NaN, this also finds the first sample that was not written.
void expectClean(const Stereo& out) {
    EXPECT_EQ(firstBadSample(out.left), -1);
    EXPECT_EQ(firstBadSample(out.right), -1);
}

// ---------------------------------------------------------------------------
// Library and factory

TEST(ClapFactory, DescribesOnePluginOfItsOwn) {
    auto plugin = loadClap();
    ASSERT_NE(plugin, nullptr);
    const clap::PluginFactory* f = plugin->factory();
    ASSERT_EQ(f->getPluginCount(f), 1u);
    EXPECT_EQ(f->getPluginDescriptor(f, 1), nullptr);
    const clap::PluginDescriptor* d = f->getPluginDescriptor(f, 0);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(plugin->plugin()->desc, d) << "the instance's descriptor is the factory's";
    EXPECT_STREQ(d->id, "korvelin.comb-resonator");
    EXPECT_STREQ(d->name, "Korvelin Comb Resonator");
    EXPECT_STREQ(d->version, KORVELIN_VERSION);
    EXPECT_GE(d->clapVersion.major, 1u);
    ASSERT_NE(d->features, nullptr);
    std::vector<std::string> features;
    for (int i = 0; d->features[i] != nullptr; ++i) features.emplace_back(d->features[i]);
    EXPECT_EQ(features, (std::vector<std::string>{"audio-effect", "filter", "stereo"}));
    EXPECT_EQ(std::set<std::string>(features.begin(), features.end()).size(), features.size());
}

TEST(ClapFactory, AnswersOnlyExactIds) {
    auto plugin = loadClap();
    ASSERT_NE(plugin, nullptr);
    const clap::PluginEntry* entry = plugin->entry();
    for (const char* id :
         {"clap.plugin-factory/2", "clap.plugin-factor", "", "clap.preset-discovery-factory/3",
          "clap.preset-discovery-factory", "CLAP.PLUGIN-FACTORY"}) {
        EXPECT_EQ(entry->getFactory(id), nullptr) << id;
    }
    const clap::PluginFactory* f = plugin->factory();
    for (const char* id :
         {"korvelin.comb-resonator ", "korvelin.comb-resonatorx", "korvelin.comb", ""}) {
        EXPECT_EQ(f->createPlugin(f, plugin->host(), id), nullptr) << "'" << id << "'";
    }
    // init may come again before deinit; each is answered.
    EXPECT_TRUE(entry->init(KORVELIN_CLAP_PATH));
    entry->deinit();
}

TEST(ClapFactory, PortsAreOneStereoPairAndOneNoteInput) {
    auto plugin = loadClap();
    ASSERT_NE(plugin, nullptr);
    const auto* audio = plugin->extension<clap::PluginAudioPorts>(clap::kExtAudioPorts);
    ASSERT_NE(audio, nullptr);
    for (bool input : {true, false}) {
        ASSERT_EQ(audio->count(plugin->plugin(), input), 1u);
        clap::AudioPortInfo info{};
        ASSERT_TRUE(audio->get(plugin->plugin(), 0, input, &info));
        EXPECT_EQ(info.channelCount, 2u);
        EXPECT_EQ(info.flags, clap::kAudioPortIsMain);
        EXPECT_STREQ(info.portType, "stereo");
        EXPECT_EQ(info.inPlacePair, 0u);
        EXPECT_FALSE(audio->get(plugin->plugin(), 1, input, &info));
    }
    const auto* notes = plugin->extension<clap::PluginNotePorts>(clap::kExtNotePorts);
    ASSERT_NE(notes, nullptr);
    EXPECT_EQ(notes->count(plugin->plugin(), false), 0u);
    ASSERT_EQ(notes->count(plugin->plugin(), true), 1u);
    clap::NotePortInfo info{};
    ASSERT_TRUE(notes->get(plugin->plugin(), 0, true, &info));
    EXPECT_EQ(info.supportedDialects, clap::kNoteDialectClap | clap::kNoteDialectMidi);
    EXPECT_EQ(info.preferredDialect, clap::kNoteDialectClap);

    const auto* latency = plugin->extension<clap::PluginLatency>(clap::kExtLatency);
    ASSERT_NE(latency, nullptr);
    EXPECT_EQ(latency->get(plugin->plugin()), 0u);
    const auto* tail = plugin->extension<clap::PluginTail>(clap::kExtTail);
    ASSERT_NE(tail, nullptr);
    // The longest ring's time to -120 dBFS at the factory program: finite, seconds.
    const std::uint32_t samples = tail->get(plugin->plugin());
    EXPECT_GT(samples, 44100u);
    EXPECT_LT(samples, static_cast<std::uint32_t>(INT32_MAX));
    EXPECT_EQ(plugin->extension<void>("clap.params.draft"), nullptr);
    EXPECT_EQ(plugin->extension<void>("clap.audio-ports-config"), nullptr);
}

// ---------------------------------------------------------------------------
// Processing

TEST(ClapProcess, InPlaceGivesWhatOutOfPlaceGives) {
    // Two fresh instances, because rings and held notes left by a first render would change the
    // second.
    auto a = started();
    auto b = started();
    ASSERT_TRUE(a && b);
    const Stereo outOfPlace = render(*a, 4096, kBlock, somePlaying(), 3, false);
    const Stereo inPlace = render(*b, 4096, kBlock, somePlaying(), 3, true);
    // Checking one result is enough: the exact comparison below fails if the other holds a NaN or
    // differs in a sample.
    expectClean(outOfPlace);
    EXPECT_EQ(outOfPlace.left, inPlace.left);
    EXPECT_EQ(outOfPlace.right, inPlace.right);
}

TEST(ClapProcess, SubnormalInputGivesNoSubnormalOutput) {
    auto plugin = started();
    ASSERT_NE(plugin, nullptr);
    Stereo in(kBlock);
    for (std::uint32_t i = 0; i < kBlock; ++i) {
        // Multiples from 1 to 97 of the smallest positive float, so the input is subnormal
        // throughout, with opposite signs in the two channels.
        in.left[i] = std::numeric_limits<float>::denorm_min() * static_cast<float>(i % 97 + 1);
        in.right[i] = -in.left[i];
    }
    for (int b = 0; b < 50; ++b) {
        Stereo out(kBlock, std::numeric_limits<float>::quiet_NaN());
        host::ClapEventList events;
        // A single note in the first block sets the effect sounding; the remaining 49 blocks let
        // it decay over the tiny input, which is where subnormals would arise.
        if (b == 0) events.noteOn(0, 40, 1.0);
        ASSERT_NE(plugin->process(in.channels(), out.channels(), kBlock, &events),
                  clap::kProcessError);
        expectClean(out);
    }
}

// Left silent after playing, the plug-in says it may sleep, with exact zeros
// marked constant; a note or an input sample wakes it, and it sounds again.
// (That the woken engine computes what one that never rested does, within
// -120 dBFS, the engine's own rest test shows against the reference.)
TEST(ClapProcess, ASilentInstanceSleepsWithConstantZerosAndWakesOnANoteOrInput) {
    for (const bool byNote : {true, false}) {
        SCOPED_TRACE(byNote ? "note" : "input");
        auto plugin = started();
        ASSERT_NE(plugin, nullptr);
        Noise noise(3);
        Stereo loud(kBlock);
        loud.fillNoise(noise, 0.5f);
        Stereo quiet(kBlock);
        host::ClapEventList on;
        on.noteOn(0, 40, 1.0);
        Stereo out(kBlock);
        EXPECT_EQ(plugin->process(loud.channels(), out.channels(), kBlock, &on),
                  clap::kProcessContinue);
        for (int b = 0; b < 20; ++b) plugin->process(loud.channels(), out.channels(), kBlock);
        host::ClapEventList off;
        off.noteOff(0, 40);
        plugin->process(quiet.channels(), out.channels(), kBlock, &off);
        clap::ProcessStatus status = clap::kProcessContinue;
        std::uint32_t blocks = 0;
        for (; status != clap::kProcessSleep && blocks < 60 * 44100 / kBlock; ++blocks) {
            status = plugin->process(quiet.channels(), out.channels(), kBlock);
        }
        ASSERT_EQ(status, clap::kProcessSleep);
        for (int b = 0; b < 10; ++b) {
            Stereo zeros(kBlock, 1.0f);
            EXPECT_EQ(plugin->process(quiet.channels(), zeros.channels(), kBlock),
                      clap::kProcessSleep);
            EXPECT_EQ(plugin->constantMask(), 0x3u);
            EXPECT_EQ(zeros.left, quiet.left);
            EXPECT_EQ(zeros.right, quiet.right);
        }
        Stereo input(kBlock);
        if (!byNote) input.left[kBlock / 2] = 0.5f;
        Stereo woken(kBlock);
        EXPECT_EQ(
            plugin->process(input.channels(), woken.channels(), kBlock, byNote ? &on : nullptr),
            clap::kProcessContinue);
        EXPECT_EQ(plugin->constantMask(), 0u);
        Stereo next(kBlock);
        loud.fillNoise(noise, 0.5f);
        EXPECT_EQ(plugin->process(loud.channels(), next.channels(), kBlock),
                  clap::kProcessContinue);
        float largest = 0.0f;
        for (float x : next.left) largest = std::max(largest, std::fabs(x));
        EXPECT_GT(largest, 1e-3f);
    }
}

TEST(ClapAgainstVst2, EveryRateFromOneHertzStaysCleanAndSoundsAsTheVst2Build) {
    // In tune at the rate given as the VST 2 build is when a host sets that rate.
    const double rates[] = {1234.5678, 10000.0,  22050.0,  32000.0,  44100.0,  48000.0, 88200.0,
                            96000.0,   176400.0, 192000.0, 384000.0, 768000.0, 1.0};
    for (double rate : rates) {
        SCOPED_TRACE(rate);
        // The maximum of 1024 must match the block length rendered below.
        auto plugin = started(rate, 1024);
        ASSERT_NE(plugin, nullptr);
        const Stereo out = render(*plugin, 4096, 1024, somePlaying());
        expectClean(out);
        // The seed is spelled out just to reach the rate argument; it has to equal render()'s
        // default of 7 or the two inputs would differ.
        const Stereo vst2 = renderVst2(4096, blocksOf(4096, 1024), kPlayed, {}, 7, rate);
        EXPECT_EQ(out.left, vst2.left);
        EXPECT_EQ(out.right, vst2.right);
    }
}

TEST(ClapAgainstVst2, EveryBlockSizeGivesWhatTheVst2BuildGivesInTheSameBlocks) {
    // Any frame count within activate's range: the series the validator runs, and random ones.
    // The engine steps its envelopes and LFOs once per block, as the VST 2 build does.
    std::vector<std::vector<std::uint32_t>> series;
    // Lengths that do not divide 16384 also test a short last block: 1536 gives ten full blocks
    // and one of 1024.
    for (std::uint32_t block : {1u, 10u, 17u, 256u, 1024u, 1536u, 2027u, 4096u, 16384u}) {
        series.push_back(blocksOf(16384, block));
    }
    Noise sizes(99);
    std::vector<std::uint32_t> random;
    // Draws lengths from 1 to 2048 until they cover the render. Adding 1 rules out a zero length,
    // which would stall the render loops. The last draw may overshoot, and both renderers trim it
    // alike.
    for (std::uint32_t total = 0; total < 16384; total += random.back()) {
        random.push_back(1 + sizes.below(2048));
    }
    series.push_back(random);
    for (const auto& blocks : series) {
        SCOPED_TRACE(blocks.size());
        // Activated with the longest block of the series, since a block may not exceed the maximum
        // given to activate.
        auto plugin = started(kRate, *std::max_element(blocks.begin(), blocks.end()));
        ASSERT_NE(plugin, nullptr);
        const Stereo out = render(*plugin, 16384, blocks, somePlaying());
        expectClean(out);
        const Stereo vst2 = renderVst2(16384, blocks, kPlayed, {});
        EXPECT_EQ(out.left, vst2.left);
        EXPECT_EQ(out.right, vst2.right);
    }
}

// Silence in, no notes, for a few blocks: the loudest sample of what still sounds.
float ringAfter(host::ClapPlugin& plugin, std::uint32_t block) {
    // The input stays zero and is reused for the four blocks, whose outputs are written one after
    // another into a single buffer.
    Stereo in(block), out(4 * block, std::numeric_limits<float>::quiet_NaN());
    for (std::uint32_t b = 0; b < 4; ++b) plugin.process(in.channels(), out.at(b * block), block);
    // Checked before the peak is taken, because std::max(peak, NaN) keeps the old peak and a NaN
    // would pass unnoticed below.
    expectClean(out);
    float peak = 0.0f;
    for (float v : out.left) peak = std::max(peak, std::fabs(v));
    for (float v : out.right) peak = std::max(peak, std::fabs(v));
    return peak;
}

TEST(ClapProcess, ResetAndReactivationClearTheRingsAndEndTheNotes) {
    // Played with notes held and fed noise, the rings sound on in silence; after
    // a reset, and after a reactivation, only the effect's own faint noise is left.
    auto plugin = started();
    ASSERT_NE(plugin, nullptr);
    render(*plugin, 4096, kBlock, somePlaying(), 11);
    // Shows that something is ringing in the first place; without this, the limits below would
    // hold even if reset did nothing.
    EXPECT_GT(ringAfter(*plugin, kBlock), 1e-2f);
    // Played again so that the reset meets fresh rings and held notes rather than what the silent
    // blocks have let decay. Keys 50 and 62 have no note-off in kPlayed.
    render(*plugin, 4096, kBlock, somePlaying(), 11);
    plugin->reset();
    EXPECT_LT(ringAfter(*plugin, kBlock), 1e-4f);

    render(*plugin, 4096, kBlock, somePlaying(), 12);
    // CLAP sets this order: processing stops before deactivation, and only a deactivated plugin
    // may be activated with another rate or maximum.
    plugin->stopProcessing();
    plugin->deactivate();
    ASSERT_TRUE(plugin->activate(48000.0, 1, 2048));  // a new rate and maximum
    ASSERT_TRUE(plugin->startProcessing());
    EXPECT_LT(ringAfter(*plugin, 2048), 1e-4f);
    // Clearing must leave the plugin playable: notes and noise at the new block length still
    // render without an error.
    expectClean(render(*plugin, 8192, 2048, somePlaying()));
}

TEST(ClapProcess, InconsistentAndWildcardNotesAreHarmless) {
    auto plugin = started();
    ASSERT_NE(plugin, nullptr);
    // Copied into the closure that sends it as a velocity, below.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<Timed> events = {
        // Offs and chokes of notes never started, on every address form.
        {0, [](host::ClapEventList& l, std::uint32_t t) { l.noteOff(t, 61); }},
        {1, [](host::ClapEventList& l, std::uint32_t t) { l.choke(t, 62, 3); }},
        {2, [](host::ClapEventList& l, std::uint32_t t) { l.noteOff(t, -1, -1, -1, -1); }},
        {3, [](host::ClapEventList& l, std::uint32_t t) { l.choke(t, -1, 1, 77, 0); }},
        // Note-ons the format says to ignore: wildcards and addresses out of range.
        {4, [=](host::ClapEventList& l, std::uint32_t t) { l.noteOn(t, -1, 1.0); }},
        {5, [=](host::ClapEventList& l, std::uint32_t t) { l.noteOn(t, 40, 1.0, -1); }},
        {6, [=](host::ClapEventList& l, std::uint32_t t) { l.noteOn(t, 200, 1.0, 40); }},
        {7, [=](host::ClapEventList& l, std::uint32_t t) { l.noteOn(t, 40, 1.0, 0, -1, 3); }},
        {8, [=](host::ClapEventList& l, std::uint32_t t) { l.noteOn(t, 40, nan); }},
        // The same key twice, and velocity 0 still a note-on.
        {600, [](host::ClapEventList& l, std::uint32_t t) { l.noteOn(t, 45, 0.0); }},
        {601, [](host::ClapEventList& l, std::uint32_t t) { l.noteOn(t, 45, 0.9); }},
        {1200, [](host::ClapEventList& l, std::uint32_t t) { l.noteOff(t, -1, 0); }},
        {1300, [](host::ClapEventList& l, std::uint32_t t) { l.midi(t, 0x80, 99, 0); }},
        // Out of time order within a block, a value among them.
        {1500, [](host::ClapEventList& l, std::uint32_t t) { l.noteOn(t, 47, 0.5); }},
        {1400, [](host::ClapEventList& l, std::uint32_t t) { l.paramValue(t, kVolume, 0.5); }},
        {1390, [](host::ClapEventList& l, std::uint32_t t) { l.noteOff(t, 47); }},
        {1301, [](host::ClapEventList& l, std::uint32_t t) { l.midi(t, 0xF8, 0, 0); }},
    };
    // The list is passed as written, because render() does not sort. The last four events all fall
    // in the block starting at 1024 and arrive there with times 476, 376, 366 and 277. The test
    // asks for clean output and no error status, not for a particular sound.
    expectClean(render(*plugin, 4096, kBlock, events));
}

TEST(ClapProcess, NullAndFuzzedTransportsChangeNothing) {
    // One instance gets no transport and the other a random one, while audio and notes are the
    // same, so a difference in output can only come from the transport.
    auto plain = started();
    auto fuzzed = started();
    ASSERT_TRUE(plain && fuzzed);
    Noise noise(5);
    // A generator of its own, so that the number of fields drawn does not shift the audio noise.
    Noise fields(17);
    for (int b = 0; b < 80; ++b) {
        Stereo in(128);
        in.fillNoise(noise, 0.5f);
        Stereo a(128), c(128);
        clap::EventTransport t{};
        t.header = {sizeof t, 0, clap::kCoreEventSpace, clap::kEventTransport, 0};
        // Random values for the low eight flag bits, so that fields are marked as present or
        // absent in many combinations. The tempo below runs from 40 to 479, the numerator from 0
        // to 15, and the denominator is 1, 2, 4, 8 or 16.
        t.flags = fields.below(256);
        t.tempo = 40.0 + fields.below(440);
        t.tsigNum = static_cast<std::uint16_t>(fields.below(16));
        t.tsigDenom = static_cast<std::uint16_t>(1u << fields.below(5));
        t.songPosBeats =
            static_cast<clap::BeatTime>(fields.below(1u << 20)) * clap::kBeatTimeFactor;
        host::ClapEventList events;
        if (b == 2) events.noteOn(5, 50, 0.7);
        events.add(t.header);  // a transport in the middle of the events too
        host::ClapEventList plainEvents;
        if (b == 2) plainEvents.noteOn(5, 50, 0.7);
        // The final argument is the block's transport: null here, the random one in the call
        // below.
        plain->process(in.channels(), a.channels(), 128, &plainEvents, nullptr, nullptr);
        fuzzed->process(in.channels(), c.channels(), 128, &events, nullptr, &t);
        // ASSERT stops at the first block that differs, since later blocks would differ as a
        // consequence.
        ASSERT_EQ(a.left, c.left) << "block " << b;
    }
}

// ---------------------------------------------------------------------------
// Parameters

TEST(ClapParams, ListTheGlobalsThatActWithTheirTableEntries) {
    auto plugin = loadClap();
    ASSERT_NE(plugin, nullptr);
    std::set<clap::Id> ids;
    std::vector<int> listed;
    for (std::uint32_t i = 0; i < plugin->paramCount(); ++i) {
        clap::ParamInfo info{};
        ASSERT_TRUE(plugin->paramInfo(i, &info));
        // insert reports false for an id already in the set, so this checks that ids are unique.
        EXPECT_TRUE(ids.insert(info.id).second);
        // ASSERT, because the id indexes the parameter table on the next line.
        ASSERT_LT(info.id, static_cast<clap::Id>(kNumGlobals));
        const GlobalParameter& p = kGlobalParameters[info.id];
        // Kept in the order of listing, so the comparison with `acting` below checks the order as
        // well as the selection.
        listed.push_back(static_cast<int>(info.id));
        EXPECT_STREQ(info.name, p.name);
        EXPECT_EQ(info.minValue, 0.0);
        EXPECT_EQ(info.maxValue, 1.0);
        // The table holds floats. Widening to double is exact, so an equality test is right here.
        EXPECT_EQ(info.defaultValue, static_cast<double>(p.defaultValue));
        EXPECT_EQ(info.flags, clap::kParamIsAutomatable);
        const std::string module = info.module;
        EXPECT_FALSE(module.empty());
        // Module names form a path separated by slashes, so a slash at either end or two in a row
        // would make an empty level.
        EXPECT_NE(module.front(), '/');
        EXPECT_NE(module.back(), '/');
        EXPECT_EQ(module.find("//"), std::string::npos);
        // Lies outside the range 0 to 1, so a call that returns true without writing the value is
        // noticed.
        double value = -1.0;
        ASSERT_TRUE(plugin->paramValue(info.id, &value));
        EXPECT_EQ(value, info.defaultValue) << "after init every value is its default";
    }
    // An index equal to the count is past the end and must be refused before the null info pointer
    // is written to.
    EXPECT_FALSE(plugin->paramInfo(plugin->paramCount(), nullptr));
    const std::vector<int> acting = {
        kFeedbackLevel, kFeedbackDistortion, kFeedbackCutoff,  kPortamento, kFeedbackAttack,
        kFeedbackDecay, kFeedbackSustain,    kFeedbackRelease, kVolume,     kMix};
    EXPECT_EQ(listed, acting);
    double v = 0;
    // Ids that are not in `acting`, together with CLAP's invalid id: both the value and the text
    // conversion must refuse them.
    for (clap::Id unlisted : {0u, 1u, 19u, 29u, 43u, clap::kInvalidId}) {
        EXPECT_FALSE(plugin->paramValue(unlisted, &v)) << unlisted;
        EXPECT_FALSE(plugin->textToValue(unlisted, "0.5", &v)) << unlisted;
    }
}

TEST(ClapParams, TextsConvertBothWaysExactly) {
    auto plugin = loadClap();
    ASSERT_NE(plugin, nullptr);
    Noise noise(3);
    for (std::uint32_t i = 0; i < plugin->paramCount(); ++i) {
        clap::ParamInfo info{};
        ASSERT_TRUE(plugin->paramInfo(i, &info));
        // Both bounds, the default, a value near zero and fractions that binary cannot hold
        // exactly. The random ones added below lie in [0, 1).
        std::vector<double> values = {0.0, 1.0, info.defaultValue, 1e-30, 0.1, 1.0 / 3.0};
        for (int k = 0; k < 100; ++k) values.push_back(noise.next() + 0.5);
        for (double v : values) {
            std::string text1, text2;
            // Different start values, so that two conversions that write nothing cannot look
            // equal.
            double v1 = -1, v2 = -2;
            ASSERT_TRUE(plugin->valueToText(info.id, v, &text1)) << info.name;
            ASSERT_TRUE(plugin->textToValue(info.id, text1, &v1)) << text1;
            ASSERT_TRUE(plugin->valueToText(info.id, v1, &text2));
            ASSERT_TRUE(plugin->textToValue(info.id, text2, &v2));
            EXPECT_EQ(text1, text2) << info.name;
            // Compares bits, so 0.0 and -0.0 count as different, which == would let through.
            EXPECT_EQ(std::memcmp(&v1, &v2, sizeof v1), 0) << text1;
            // The text must carry the value at float precision without loss. For 0.1 the result is
            // 0.1f widened to double, about 0.1000000015, not the double 0.1.
            EXPECT_EQ(v1, static_cast<double>(static_cast<float>(v))) << info.name << " " << text1;
        }
    }
    // The units, and what is not a value.
    const struct {
        int index;
        // In the range 0 to 1 that the plugin exposes; the text beside it shows the same setting
        // in the parameter's own unit.
        double value;
        const char* text;
    } shown[] = {
        {kFeedbackLevel, 0.5, "0.25 gain"},
        {kFeedbackDistortion, 0.5, "2.5 drive"},
        {kPortamento, 0.1f, "4410 samples"},
        {kFeedbackCutoff, 0.3f, "0.3"},
        {kFeedbackAttack, 0.0, "0 samples"},
        {kMix, 0.5, "50 % wet"},
        {kVolume, 1.0, "1 gain"},
        {kFeedbackSustain, 0.25, "0.25"},
    };
    for (const auto& s : shown) {
        std::string text;
        ASSERT_TRUE(plugin->valueToText(s.index, s.value, &text));
        EXPECT_EQ(text, s.text);
    }
    double v = -1;
    EXPECT_TRUE(plugin->textToValue(kMix, "25", &v));  // the bare number, in the unit
    EXPECT_EQ(v, 0.25);
    EXPECT_TRUE(plugin->textToValue(kVolume, "7 gain", &v));  // beyond the range: the bound
    EXPECT_EQ(v, 1.0);
    // Empty, a unit without a number, another parameter's unit, letters, not-a-number and a
    // decimal comma: none may be taken as a value.
    for (const char* bad : {"", "gain", "0.5 samples", "abc", "nan", "0,5"}) {
        EXPECT_FALSE(plugin->textToValue(kVolume, bad, &v)) << bad;
    }
    char tiny[4];
    // Called through the extension itself so that the test can set the buffer size. Four bytes
    // cannot hold a text ending in \"samples\", and the call must report that by returning false
    // instead of passing off a cut text as complete.
    const auto* params = plugin->extension<clap::PluginParams>(clap::kExtParams);
    EXPECT_FALSE(params->valueToText(plugin->plugin(), kPortamento, 0.5, tiny, sizeof tiny));
}

// Random values for every listed parameter.
std::vector<std::pair<clap::Id, double>> randomValues(host::ClapPlugin& plugin, Noise& noise) {
    std::vector<std::pair<clap::Id, double>> values;
    for (std::uint32_t i = 0; i < plugin.paramCount(); ++i) {
        clap::ParamInfo info{};
        plugin.paramInfo(i, &info);
        // next() gives [-0.5, 0.5), so the shift gives [0, 1). The upper bound itself does not
        // occur; tests that need it set it themselves.
        values.emplace_back(info.id, noise.next() + 0.5);
    }
    return values;
}

TEST(ClapParams, FlushAndProcessAgree) {
    Noise noise(21);
    // One pass sends a null cookie and the other a pointer to a local variable. Both must set the
    // right values, so the plugin cannot depend on what the cookie points to.
    for (bool withCookies : {true, false}) {
        auto byFlush = loadClap();
        auto byProcess = started();
        ASSERT_TRUE(byFlush && byProcess);
        const auto values = randomValues(*byFlush, noise);
        host::ClapEventList events;
        int dummy = 0;
        for (const auto& [id, v] : values)
            events.paramValue(0, id, v, withCookies ? nullptr : &dummy);
        byFlush->flush(events);  // deactivated, on the main thread
        Stereo in(kBlock), out(kBlock);
        byProcess->process(in.channels(), out.channels(), kBlock, &events);
        for (const auto& [id, v] : values) {
            double a = -1, b = -2;
            ASSERT_TRUE(byFlush->paramValue(id, &a));
            ASSERT_TRUE(byProcess->paramValue(id, &b));
            // Values are kept as floats, so the double sent is narrowed before the comparison.
            EXPECT_EQ(a, static_cast<double>(static_cast<float>(v)));
            EXPECT_EQ(a, b);
        }
    }
}

TEST(ClapParams, OtherEventSpacesAndUnlistedIdsChangeNothing) {
    auto plugin = started();
    ASSERT_NE(plugin, nullptr);
    host::ClapEventList events;
    // The parameter id is valid but the event belongs to another event space, so its type number
    // must not be read as a core event.
    events.paramValue(0, kVolume, 0.25, nullptr, 0xB33F);
    events.paramValue(1, 19, 0.9);  // stored and shown only: not a CLAP parameter
    events.paramValue(2, 999, 0.9);
    events.paramValue(3, kMix, std::numeric_limits<double>::quiet_NaN());
    Stereo in(kBlock), out(kBlock);
    plugin->process(in.channels(), out.channels(), kBlock, &events);
    // The same list goes through flush as well, since both paths have to ignore these events.
    plugin->flush(events);
    double v = -1;
    ASSERT_TRUE(plugin->paramValue(kVolume, &v));
    // 1.0 is the value held before the events; 0.25 here would mean that the event from the other
    // space was applied.
    EXPECT_EQ(v, 1.0);
    ASSERT_TRUE(plugin->paramValue(kMix, &v));
    EXPECT_EQ(v, 1.0);
}

TEST(ClapParams, FuzzedAndBoundaryValuesWithNotesStayClean) {
    auto plugin = started();
    ASSERT_NE(plugin, nullptr);
    Noise noise(31);
    // One instance goes through all 50 sets, so rings and held notes carry over from one set to
    // the next.
    for (int set = 0; set < 50; ++set) {
        std::vector<Timed> events = somePlaying();
        // Taken by copy, because v is changed below.
        for (auto [id, v] : randomValues(*plugin, noise)) {
            if (set % 2 == 1) v = v < 0.5 ? 0.0 : 1.0;  // the bounds
            // Frames 0 to 2559, the length of the render. The note-off at 2600 in kPlayed lies
            // beyond it, so key 57 is not released within a set.
            events.push_back(param(noise.below(5 * kBlock), id, v));
        }
        // render() needs the events in time order. This sort may swap events of equal frames,
        // which is acceptable here because only cleanliness is checked, not exact samples.
        std::sort(events.begin(), events.end(),
                  [](const Timed& a, const Timed& b) { return a.frame < b.frame; });
        expectClean(render(*plugin, 5 * kBlock, kBlock, events, set));
    }
}

// ---------------------------------------------------------------------------
// The VST 2 build, the same settings and notes

TEST(ClapAgainstVst2, SameNotesAndSettingsGiveTheSameSamples) {
    // MIDI notes for the VST 2 build; the same as CLAP notes and as CLAP MIDI events.
    const std::vector<host::MidiMessage>& midi = kPlayed;
    const std::vector<Change> changes = {{0, {kFeedbackLevel, 0.6f}},
                                         {0, {kFeedbackDistortion, 0.3f}},
                                         {900, {kVolume, 0.5f}},
                                         {1000, {kMix, 0.7f}},
                                         {2049, {kFeedbackCutoff, 0.8f}}};
    // The changes must be listed by ascending frame for renderVst2() to split correctly. The one
    // at 2049 cuts the block starting at 2048 into parts of 1 and 511 frames.
    const Stereo vst2 = renderVst2(4096, blocksOf(4096, kBlock), midi, changes);

    std::vector<Timed> asClapNotes = somePlaying(), asMidi;
    for (const host::MidiMessage& m : midi) {
        const auto at = static_cast<std::uint32_t>(m.deltaFrames);
        // Captures the message by value and passes its three bytes on unchanged, channel included.
        asMidi.push_back({at, [m](host::ClapEventList& l, std::uint32_t t) {
                              l.midi(t, m.status, m.data1, m.data2);
                          }});
    }
    // Both forms of the notes are held against the one VST 2 render.
    for (auto* events : {&asClapNotes, &asMidi}) {
        for (const auto& c : changes)
            events->push_back(param(c.first, c.second.first, c.second.second));
        // In frame order, events of the same frame as they were added (a stable
        // sort that needs no temporary buffer).
        std::vector<Timed> sorted;
        for (const Timed& e : *events) {
            // upper_bound finds the place after events of an equal frame, so the two changes at
            // frame 0 keep their order: feedback level, then distortion.
            sorted.insert(
                std::upper_bound(sorted.begin(), sorted.end(), e,
                                 [](const Timed& a, const Timed& b) { return a.frame < b.frame; }),
                e);
        }
        *events = std::move(sorted);
        // A new instance for each form, so that the first render's rings and settings do not reach
        // the second.
        auto plugin = started();
        ASSERT_NE(plugin, nullptr);
        const Stereo clapOut = render(*plugin, 4096, kBlock, *events);
        EXPECT_EQ(clapOut.left, vst2.left);
        EXPECT_EQ(clapOut.right, vst2.right);
    }
}

TEST(ClapParams, AChangeMidBlockTakesEffectAtItsSample) {
    // The volume drops to zero at frame 200 of a block: silence from that sample on.
    auto plugin = started();
    ASSERT_NE(plugin, nullptr);
    Noise noise(2);
    Stereo in(kBlock);
    in.fillNoise(noise, 0.5f);
    Stereo out(kBlock, std::numeric_limits<float>::quiet_NaN());
    host::ClapEventList events;
    // The two events split the block in the plugin: mix from frame 0, volume from frame 200.
    events.paramValue(0, kMix, 0.0);  // the dry signal only, so every sample sounds
    events.paramValue(200, kVolume, 0.0);
    plugin->process(in.channels(), out.channels(), kBlock, &events);
    for (std::uint32_t i = 0; i < kBlock; ++i) {
        if (i < 200) {
            ASSERT_NE(out.left[i], 0.0f) << i;
        } else {
            // Exactly zero from the first sample, so a volume that glides down over some samples
            // would fail here.
            ASSERT_EQ(out.left[i], 0.0f) << i;
        }
    }
}

// ---------------------------------------------------------------------------
// State

TEST(ClapState, EmptyTruncatedAndRandomStatesAreRefusedAndChangeNothing) {
    auto source = loadClap();
    ASSERT_NE(source, nullptr);
    host::ClapEventList events;
    events.paramValue(0, kVolume, 0.3);
    source->flush(events);
    std::vector<std::uint8_t> good;
    ASSERT_TRUE(source->saveState(&good));

    auto plugin = loadClap();
    ASSERT_NE(plugin, nullptr);
    std::vector<std::uint8_t> before;
    ASSERT_TRUE(plugin->saveState(&before));
    std::vector<std::vector<std::uint8_t>> bad = {
        {}, {good.begin(), good.begin() + 7}, {good.begin(), good.end() - 1}};
    std::vector<std::uint8_t> longer = good;
    longer.push_back(0);
    bad.push_back(longer);
    std::vector<std::uint8_t> newer = good;
    newer[4] = 3;  // a format version this release does not know
    bad.push_back(newer);
    std::vector<std::uint8_t> badProgram = good;
    // The program section follows the bank's: tag, length, then the number.
    const std::size_t program = 8 + 8 + 226432 + 8;
    badProgram[program] = 32;
    bad.push_back(badProgram);
    Noise noise(77);
    for (int r = 0; r < 3; ++r) {
        std::vector<std::uint8_t> random(1u << 20);
        for (auto& b : random) b = static_cast<std::uint8_t>(noise.below(256));
        bad.push_back(random);
    }
    // A keyboard mapping's section for a program out of range, and twice for one program.
    const std::uint8_t mappingOf32[] = {'T', 'K', 'B', 'M', 5, 0, 0, 0, 32, 0, 0, 0, '!'};
    const std::uint8_t mappingOf1[] = {'T', 'K', 'B', 'M', 5, 0, 0, 0, 1, 0, 0, 0, '!'};
    std::vector<std::uint8_t> mappingOutOfRange = good;
    // Inserted before the closing section, where a section belongs.
    mappingOutOfRange.insert(mappingOutOfRange.end() - 8, std::begin(mappingOf32),
                             std::end(mappingOf32));
    bad.push_back(mappingOutOfRange);
    std::vector<std::uint8_t> mappingTwice = good;
    for (int i = 0; i < 2; ++i) {
        mappingTwice.insert(mappingTwice.end() - 8, std::begin(mappingOf1), std::end(mappingOf1));
    }
    bad.push_back(mappingTwice);
    std::vector<std::uint8_t> randomAfterHeader(good.begin(), good.begin() + 8);
    for (int i = 0; i < 4096; ++i)
        randomAfterHeader.push_back(static_cast<std::uint8_t>(noise.below(256)));
    bad.push_back(randomAfterHeader);
    for (std::size_t i = 0; i < bad.size(); ++i) {
        EXPECT_FALSE(plugin->loadState(bad[i])) << "case " << i;
    }
    std::vector<std::uint8_t> after;
    ASSERT_TRUE(plugin->saveState(&after));
    EXPECT_EQ(after, before);
    EXPECT_TRUE(plugin->rescans().empty());
}

TEST(ClapState, ReproducesThroughShortReadsAndWritesByteForByte) {
    Noise noise(13);
    auto source = loadClap();
    ASSERT_NE(source, nullptr);
    host::ClapEventList events;
    const auto values = randomValues(*source, noise);
    for (const auto& [id, v] : values) events.paramValue(0, id, v);
    source->flush(events);
    std::vector<std::uint8_t> plain, buffered, again;
    ASSERT_TRUE(source->saveState(&plain));
    // Saves through a stream limited to 23 bytes at a time, so the plugin has to go on writing
    // until the whole state is out.
    ASSERT_TRUE(source->saveState(&buffered, 23));
    ASSERT_TRUE(source->saveState(&again));
    EXPECT_EQ(buffered, plain);
    // Saving must not alter the state: a third save gives the same bytes.
    EXPECT_EQ(again, plain);

    for (std::size_t chunk : {std::size_t{0}, std::size_t{17}, std::size_t{1}}) {
        auto target = started();  // loaded while active, as a host restoring a session may
        ASSERT_NE(target, nullptr);
        ASSERT_TRUE(target->loadState(plain, chunk)) << chunk;
        for (const auto& [id, v] : values) {
            double a = -1;
            ASSERT_TRUE(target->paramValue(id, &a));
            EXPECT_EQ(a, static_cast<double>(static_cast<float>(v)));
        }
        const auto rescans = target->rescans();
        // One load gives one rescan request, and for values alone, since names and ranges do not
        // change with a state.
        ASSERT_EQ(rescans.size(), 1u);
        EXPECT_EQ(rescans[0], clap::kParamRescanValues);
        std::vector<std::uint8_t> resaved;
        ASSERT_TRUE(target->saveState(&resaved));
        // Equal bytes also cover what the parameter list does not show, such as the other programs
        // of the bank.
        EXPECT_EQ(resaved, plain);
    }
}

// The user's folder for cached files, as the plug-in looks it up on this system.
#ifdef _WIN32
constexpr const char* kCacheVariable = "LOCALAPPDATA";
int processId() { return _getpid(); }
// On Windows, _putenv_s with an empty value removes the variable, which the other branch has to do
// explicitly.
void setVariable(const char* name, const std::string& value) { _putenv_s(name, value.c_str()); }
#else
constexpr const char* kCacheVariable = "XDG_CACHE_HOME";
int processId() { return ::getpid(); }
void setVariable(const char* name, const std::string& value) {
    // setenv with an empty string would leave the variable defined but empty, so an empty value
    // stands for removing it.
    if (value.empty()) {
        unsetenv(name);
    } else {
        setenv(name, value.c_str(), 1);
    }
}
#endif

TEST(ClapState, CarriesTheTuningMapsContentsToAMachineWithoutTheFile) {
    namespace fs = std::filesystem;
    // The process id keeps test processes running at the same time out of each other's folders.
    const fs::path folder =
        fs::temp_directory_path() / ("korvelin-clap-" + std::to_string(processId()));
    fs::create_directories(folder);
    const fs::path map = folder / "just.tun";
    fs::copy_file(fs::path(KORVELIN_PLUGIN_DATA) / "just.tun", map,
                  fs::copy_options::overwrite_existing);
    const char* before = std::getenv(kCacheVariable);
    // Copied at once, because changing the environment may invalidate the pointer that getenv
    // returned.
    const std::string cacheBefore = before != nullptr ? before : "";
    // Points the plugin's cache into the test's own folder, before a plugin is loaded, so the
    // user's real cache is left alone.
    setVariable(kCacheVariable, (folder / "cache").string());

    // A bank whose program 3 names the map, made current: through the VST 2 build's chunk.
    std::string error;
    auto vst = host::Plugin::load(KORVELIN_PLUGIN_PATH, &error);
    ASSERT_NE(vst, nullptr) << error;
    std::vector<std::uint8_t> bank = vst->getChunk(false);
    // Program 3 starts at 21228 and its path field at 28104. The field's 200 bytes reach exactly
    // to the end of the 7076-byte program.
    const std::size_t path = 3 * 7076 + 6876;
    // Clears the old path in full, so that zeros follow the new one and end it. The map's path
    // must therefore stay shorter than 200 bytes.
    std::memset(bank.data() + path, 0, 200);
    std::memcpy(bank.data() + path, map.string().c_str(), map.string().size());

    auto source = loadClap();
    ASSERT_NE(source, nullptr);
    // The VST 2 chunk and the CLAP state share the bank's bytes: put them in a state.
    std::vector<std::uint8_t> state;
    ASSERT_TRUE(source->saveState(&state));
    // The bank starts after the 8-byte header and the 8 bytes of its section's tag and length. It
    // replaces the saved bank in place, so the section's length stays right.
    std::copy(bank.begin(), bank.end(), state.begin() + 16);
    // Makes program 3 the current one, at the same offset, 226456, that the refused program number
    // uses in the test above.
    state[16 + 226432 + 8] = 3;
    // Loaded while the map file still exists, so the source can read it and put its contents into
    // the next save.
    ASSERT_TRUE(source->loadState(state));
    std::vector<std::uint8_t> saved;
    ASSERT_TRUE(source->saveState(&saved));
    EXPECT_GT(saved.size(), state.size()) << "the map's contents travel in the state";

    // From here on the path stored in the bank leads nowhere, as on another machine; the contents
    // can only come from the state.
    fs::remove(map);
    auto target = loadClap();
    ASSERT_NE(target, nullptr);
    ASSERT_TRUE(target->loadState(saved));
    std::vector<std::uint8_t> restored;
    ASSERT_TRUE(target->saveState(&restored));
    // Program 3 now names a copy of the map, with the same contents.
    const std::string copy(reinterpret_cast<const char*>(restored.data()) + 16 + path);
    EXPECT_NE(copy, map.string());
    // rfind limited to position 0 tests whether the path begins with the cache folder.
    EXPECT_EQ(copy.rfind((folder / "cache").string(), 0), 0u) << copy;
    auto contents = [](const fs::path& file) {
        std::ifstream in(file, std::ios::binary);  // closed again before the folder goes
        return std::string((std::istreambuf_iterator<char>(in)), {});
    };
    EXPECT_EQ(contents(copy), contents(fs::path(KORVELIN_PLUGIN_DATA) / "just.tun"));
    // The restored program sounds in the saved tuning: as the source did.
    const Stereo x = [&] {
        auto p = started();
        p->loadState(saved);
        return render(*p, 4096, kBlock, somePlaying());
    }();
    // Puts the original back for the second render. Without an overwrite option copy_file fails on
    // an existing file, so this also shows that loading did not recreate the map at its old path.
    fs::copy_file(fs::path(KORVELIN_PLUGIN_DATA) / "just.tun", map);
    const Stereo y = [&] {
        auto p = started();
        p->loadState(saved);
        return render(*p, 4096, kBlock, somePlaying());
    }();
    EXPECT_EQ(x.left, y.left);
    // Restores the variable for the tests that follow in this process, before the folder it points
    // into is removed.
    setVariable(kCacheVariable, cacheBefore);
    fs::remove_all(folder);
}

// Where a program's tuning field lies in a state of this build: after the
// header and the bank section's tag and length. The current program's number
// follows the bank, after its own section's tag and length.
constexpr std::size_t kBankAt = 16;
constexpr std::size_t kFieldAt = 6876;
constexpr std::size_t kRecordSize = 7076;
constexpr std::size_t kProgramAt = kBankAt + 226432 + 8;

// This build's state of a fresh instance with `program` current and its whole
// tuning field set: the first text, and the text after its zero.
std::vector<std::uint8_t> stateWithField(int program, const std::string& first,
                                         const std::string& after) {
    auto plugin = loadClap();
    std::vector<std::uint8_t> state;
    EXPECT_TRUE(plugin != nullptr && plugin->saveState(&state));
    std::uint8_t* field = state.data() + kBankAt + program * kRecordSize + kFieldAt;
    std::memset(field, 0, 200);
    std::memcpy(field, first.data(), first.size());
    std::memcpy(field + first.size() + 1, after.data(), after.size());
    state[kProgramAt] = static_cast<std::uint8_t>(program);
    return state;
}

// A program's field in a state: its first text and the text after that one's zero.
std::pair<std::string, std::string> fieldOf(const std::vector<std::uint8_t>& state, int program) {
    const char* field =
        reinterpret_cast<const char*>(state.data()) + kBankAt + program * kRecordSize + kFieldAt;
    const std::string first(field, ::strnlen(field, 199));
    const char* after = field + first.size() + 1;
    return {first, std::string(after, ::strnlen(after, 199 - first.size()))};
}

void putU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// The closing section that ends a state of this build's layout.
const std::vector<std::uint8_t> kClosing = {'D', 'O', 'N', 'E', 0, 0, 0, 0};

// A tuning section: its tag, its length, the program and the bytes, before the closing
// section when the state has one.
void appendSection(std::vector<std::uint8_t>& state, const char (&tag)[5], int program,
                   const std::string& bytes) {
    const bool closed =
        state.size() >= 16 && std::equal(kClosing.begin(), kClosing.end(), state.end() - 8);
    if (closed) state.resize(state.size() - 8);
    state.insert(state.end(), tag, tag + 4);
    putU32(state, static_cast<std::uint32_t>(bytes.size() + 4));
    putU32(state, static_cast<std::uint32_t>(program));
    state.insert(state.end(), bytes.begin(), bytes.end());
    if (closed) state.insert(state.end(), kClosing.begin(), kClosing.end());
}

// The tuning sections of a state, as "TAG program: bytes".
std::vector<std::string> tuningSections(const std::vector<std::uint8_t>& state) {
    std::vector<std::string> found;
    for (std::size_t at = 8; at + 8 <= state.size();) {
        const std::string tag(state.begin() + at, state.begin() + at + 4);
        std::uint32_t length = 0;
        std::memcpy(&length, state.data() + at + 4, 4);
        if (tag == "TUNE" || tag == "TKBM") {
            std::uint32_t program = 0;
            std::memcpy(&program, state.data() + at + 8, 4);
            found.push_back(tag + " " + std::to_string(program) + ": " +
                            std::string(state.begin() + at + 12, state.begin() + at + 8 + length));
        }
        at += 8 + length;
    }
    return found;
}

std::string fileContents(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);  // closed again before the folder goes
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// A folder of the test's own, with the user's cache folder inside it while it lives.
class CacheFolder {
public:
    explicit CacheFolder(const char* name)
        : path_(std::filesystem::temp_directory_path() /
                (std::string(name) + "-" + std::to_string(processId()))) {
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
        const char* before = std::getenv(kCacheVariable);
        cacheBefore_ = before != nullptr ? before : "";
        setVariable(kCacheVariable, cache().string());
    }
    ~CacheFolder() {
        setVariable(kCacheVariable, cacheBefore_);
        std::filesystem::remove_all(path_);
    }
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path cache() const { return path_ / "cache"; }

private:
    std::filesystem::path path_;
    std::string cacheBefore_;
};

Stereo renderState(const std::vector<std::uint8_t>& state) {
    auto plugin = started();
    EXPECT_TRUE(plugin->loadState(state));
    return render(*plugin, 4096, kBlock, somePlaying());
}

TEST(ClapState, CarriesAScalaScaleAndItsMappingToAMachineWithoutThem) {
    namespace fs = std::filesystem;
    const struct Case {
        const char* what;
        bool scale, mapping;
    } cases[] = {{"a pair from one folder", true, true},
                 {"a scale alone", true, false},
                 {"a mapping alone", false, true}};
    const std::string scaleText = fileContents(fs::path(KORVELIN_PLUGIN_DATA) / "just7.scl");
    const std::string mappingText = fileContents(fs::path(KORVELIN_PLUGIN_DATA) / "white_keys.kbm");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CacheFolder folder("korvelin-clap-scala");
        const std::string scale = (folder.path() / "just7.scl").string();
        const std::string mapping = (folder.path() / "white_keys.kbm").string();
        fs::copy_file(fs::path(KORVELIN_PLUGIN_DATA) / "just7.scl", scale);
        fs::copy_file(fs::path(KORVELIN_PLUGIN_DATA) / "white_keys.kbm", mapping);
        const std::string first = c.scale ? scale : "";
        const std::string after = !c.mapping ? ""
                                  : c.scale  ? "kbm:white_keys.kbm"
                                             : "kbm:" + mapping;

        auto source = loadClap();
        ASSERT_NE(source, nullptr);
        ASSERT_TRUE(source->loadState(stateWithField(2, first, after)));
        std::vector<std::uint8_t> saved;
        ASSERT_TRUE(source->saveState(&saved));
        std::vector<std::string> expected;
        if (c.scale) expected.push_back("TUNE 2: " + scaleText);
        if (c.mapping) expected.push_back("TKBM 2: " + mappingText);
        EXPECT_EQ(tuningSections(saved), expected);

        const Stereo reference = renderState(saved);
        EXPECT_NE(renderState(stateWithField(2, "", "")).left, reference.left)
            << "the files make a difference";

        fs::remove(scale);
        fs::remove(mapping);
        auto target = started();
        ASSERT_TRUE(target->loadState(saved));
        EXPECT_EQ(render(*target, 4096, kBlock, somePlaying()).left, reference.left);
        std::vector<std::uint8_t> restored;
        ASSERT_TRUE(target->saveState(&restored));
        const auto [scaleCopy, rest] = fieldOf(restored, 2);
        const std::string cache = folder.cache().string();
        if (c.scale) {
            EXPECT_EQ(scaleCopy.rfind(cache, 0), 0u) << scaleCopy;
            EXPECT_TRUE(scaleCopy.ends_with(".scl")) << scaleCopy;
            EXPECT_EQ(fileContents(scaleCopy), scaleText);
        } else {
            EXPECT_EQ(scaleCopy, "");
        }
        if (c.mapping) {
            EXPECT_EQ(rest.rfind("kbm:", 0), 0u) << rest;
            if (rest.size() < 4) continue;
            // Beside the scale's copy, the mapping's copy goes by its bare name.
            const std::string mappingCopy =
                c.scale ? fs::path(scaleCopy).parent_path().string() + "/" + rest.substr(4)
                        : rest.substr(4);
            if (c.scale) {
                EXPECT_EQ(rest.find_first_of("/\\"), std::string::npos) << rest;
            }
            EXPECT_EQ(mappingCopy.rfind(cache, 0), 0u) << mappingCopy;
            EXPECT_TRUE(mappingCopy.ends_with(".kbm")) << mappingCopy;
            EXPECT_EQ(fileContents(mappingCopy), mappingText);
        } else {
            EXPECT_EQ(rest, "");
        }
    }
}

TEST(ClapState, AStateOfTheFirstLayoutRestoresAsBefore) {
    namespace fs = std::filesystem;
    const CacheFolder folder("korvelin-clap-first");
    const fs::path map = folder.path() / "just.tun";
    fs::copy_file(fs::path(KORVELIN_PLUGIN_DATA) / "just.tun", map);
    const std::string mapText = fileContents(map);

    // What a release before keyboard mappings travelled saved: version 1 with the
    // bank, the program and one section of a map's bytes.
    auto firstLayout = [&](const std::vector<std::uint8_t>& bankOf, std::uint8_t version = 1) {
        std::vector<std::uint8_t> state = {'K', 'R', 'V', 'C', version, 0,
                                           0,   0,   'B', 'A', 'N',     'K'};
        putU32(state, 226432);
        state.insert(state.end(), bankOf.begin() + kBankAt, bankOf.begin() + kBankAt + 226432);
        const std::uint8_t program[] = {'P', 'R', 'O', 'G', 4, 0, 0, 0, 3, 0, 0, 0};
        state.insert(state.end(), std::begin(program), std::end(program));
        appendSection(state, "TUNE", 3, mapText);
        // From version 2 on the state ends with its closing section.
        if (version >= 2) state.insert(state.end(), kClosing.begin(), kClosing.end());
        return state;
    };
    const std::vector<std::uint8_t> old = firstLayout(stateWithField(3, map.string(), ""));

    // With the file there, this build saves the same sections again (the keys now tuned), in
    // its own version, closed.
    auto present = loadClap();
    ASSERT_TRUE(present->loadState(old));
    std::vector<std::uint8_t> resaved;
    ASSERT_TRUE(present->saveState(&resaved));
    EXPECT_EQ(resaved, firstLayout(resaved, 2));
    const Stereo reference = renderState(old);

    // Without it, program 3 names a copy in the cache, and sounds as before.
    fs::remove(map);
    EXPECT_EQ(renderState(old).left, reference.left);
    auto moved = loadClap();
    ASSERT_TRUE(moved->loadState(old));
    std::vector<std::uint8_t> restored;
    ASSERT_TRUE(moved->saveState(&restored));
    const auto [copy, rest] = fieldOf(restored, 3);
    EXPECT_EQ(copy.rfind(folder.cache().string(), 0), 0u) << copy;
    EXPECT_EQ(fileContents(copy), mapText);
    EXPECT_EQ(tuningSections(restored), std::vector<std::string>{"TUNE 3: " + mapText});
}

TEST(ClapState, ScalaContentsTheReadersRefuseChangeNothingHarmful) {
    const CacheFolder folder("korvelin-clap-refused");
#ifdef _WIN32
    // The plug-in asks for the scale it cannot read in the system's dialog; the
    // driver cancels it, as a user would.
    windows::DialogDriver dialog;
#endif
    // Program 2, current, names a pair that is gone; the state holds what no reader takes,
    // and a mapping for program 7, whose field names none.
    std::vector<std::uint8_t> state =
        stateWithField(2, (folder.path() / "gone" / "x.scl").string(), "kbm:y.kbm");
    appendSection(state, "TUNE", 2, "no scale at all\n");
    appendSection(state, "TKBM", 2, std::string("\0\xff", 2));
    appendSection(state, "TKBM", 7, "! a stray mapping\n");
    // And program 4 names a .tun map that is gone, whose saved bytes hold no tuning.
    const std::string gone = (folder.path() / "gone" / "t.tun").string();
    std::uint8_t* field = state.data() + kBankAt + 4 * kRecordSize + kFieldAt;
    std::memcpy(field, gone.c_str(), gone.size() + 1);
    appendSection(state, "TUNE", 4, "; no section\nnote 69 = 1\n");

    auto plugin = started();
    ASSERT_TRUE(plugin->loadState(state));
    const Stereo out = render(*plugin, 4096, kBlock, somePlaying());
    expectClean(out);
    EXPECT_EQ(out.left, renderState(stateWithField(2, "", "")).left)
        << "the keys keep the standard tuning";
    std::vector<std::uint8_t> after;
    ASSERT_TRUE(plugin->saveState(&after));
    EXPECT_EQ(fieldOf(after, 7), (std::pair<std::string, std::string>{"", ""}));
    EXPECT_EQ(fieldOf(after, 4).first, gone) << "the program keeps the path it named";
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "gone"));
    // Nothing a reader refuses was written anywhere.
    EXPECT_TRUE(!std::filesystem::exists(folder.cache()) ||
                std::filesystem::is_empty(folder.cache() / "korvelin" / "tunings"));
}

// A path that names no regular file never keeps a state's load or save waiting: as the
// map of a program in a state that is loaded, and as a map that became such a path after
// the load, when the state is saved.
TEST(ClapState, APathThatNamesNoFileKeepsNeitherLoadNorSaveWaiting) {
    const CacheFolder folder("korvelin-clap-waits");
#ifdef _WIN32
    windows::DialogDriver dialog;  // a map that does not read is asked for
    const std::string path = "COM1";
    auto make = [](const std::string&) {};
    auto release = [](const std::string&) {};
#else
    const std::string path = (folder.path() / "map.tun").string();
    auto make = [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); };
    // A writer that comes and goes ends a read that waits on the pipe.
    auto release = [](const std::string& p) {
        const int fd = ::open(p.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
    };
#endif
    {
        SCOPED_TRACE("loaded");
        make(path);
        const std::vector<std::uint8_t> state = stateWithField(0, path, "");
        auto plugin = started();
        HangGuard loading([&] { release(path); });
        EXPECT_TRUE(plugin->loadState(state));
        EXPECT_TRUE(loading.returned()) << "the load waited";
        std::vector<std::uint8_t> saved;
        HangGuard saving([&] { release(path); });
        EXPECT_TRUE(plugin->saveState(&saved));
        EXPECT_TRUE(saving.returned()) << "the save waited";
        EXPECT_EQ(tuningSections(saved), std::vector<std::string>{});
        std::filesystem::remove(path);
    }
#ifndef _WIN32
    {
        SCOPED_TRACE("a pipe by the save");
        std::filesystem::copy_file(std::filesystem::path(KORVELIN_PLUGIN_DATA) / "just.tun", path);
        auto plugin = started();
        ASSERT_TRUE(plugin->loadState(stateWithField(0, path, "")));
        std::filesystem::remove(path);
        make(path);
        std::vector<std::uint8_t> saved;
        HangGuard saving([&] { release(path); });
        EXPECT_TRUE(plugin->saveState(&saved));
        EXPECT_TRUE(saving.returned()) << "the save waited";
        EXPECT_EQ(tuningSections(saved), std::vector<std::string>{});
        std::filesystem::remove(path);
    }
#endif
}

// The sections of a state, as the offsets where each ends.
std::vector<std::size_t> sectionEnds(const std::vector<std::uint8_t>& state) {
    std::vector<std::size_t> ends;
    for (std::size_t at = 8; at + 8 <= state.size();) {
        std::uint32_t length = 0;
        std::memcpy(&length, state.data() + at + 4, 4);
        at += 8 + length;
        ends.push_back(at);
    }
    return ends;
}

// A state cut short anywhere, right after a section too, is refused and changes nothing.
TEST(ClapState, AStateCutAnywhereIsRefused) {
    const CacheFolder folder("korvelin-clap-cut");
    const std::string scale = (folder.path() / "just7.scl").string();
    const std::string mapping = (folder.path() / "white_keys.kbm").string();
    std::filesystem::copy_file(std::filesystem::path(KORVELIN_PLUGIN_DATA) / "just7.scl", scale);
    std::filesystem::copy_file(std::filesystem::path(KORVELIN_PLUGIN_DATA) / "white_keys.kbm",
                               mapping);
    auto source = started();
    ASSERT_TRUE(source->loadState(stateWithField(2, scale, "kbm:white_keys.kbm")));
    std::vector<std::uint8_t> whole;
    ASSERT_TRUE(source->saveState(&whole));
    ASSERT_EQ(tuningSections(whole).size(), 2u);
    const std::vector<std::size_t> ends = sectionEnds(whole);
    ASSERT_EQ(ends.size(), 5u) << "the bank, the program, the scale, the mapping, the close";
    ASSERT_EQ(ends.back(), whole.size());

    // Every section's end, every offset of the header, the sections after the bank and the
    // closing section, and the bank's bytes at a stride.
    std::set<std::size_t> cuts(ends.begin(), ends.end() - 1);
    for (std::size_t at = 0; at < 24; ++at) cuts.insert(at);
    for (std::size_t at = ends[0] - 8; at < whole.size(); ++at) cuts.insert(at);
    for (std::size_t at = 24; at < ends[0]; at += 509) cuts.insert(at);

    auto plugin = loadClap();
    ASSERT_NE(plugin, nullptr);
    std::vector<std::uint8_t> before;
    ASSERT_TRUE(plugin->saveState(&before));
    std::size_t loaded = 0;
    for (const std::size_t cut : cuts) {
        const std::vector<std::uint8_t> part(whole.begin(), whole.begin() + cut);
        if (plugin->loadState(part)) {
            ++loaded;
            ADD_FAILURE() << "a cut at " << cut << " of " << whole.size() << " loaded";
        }
    }
    EXPECT_EQ(loaded, 0u) << "of " << cuts.size() << " cuts";
    std::vector<std::uint8_t> after;
    ASSERT_TRUE(plugin->saveState(&after));
    EXPECT_EQ(after, before);
    EXPECT_TRUE(plugin->loadState(whole));
}

// ---------------------------------------------------------------------------
// Presets: the factory programs, listed by the preset-discovery factory and
// loaded through the preset-load extension.

// The factory bank file's 32 records, after its 160-byte header.
std::vector<std::uint8_t> factoryBankChunk() {
    std::ifstream in(std::filesystem::path(KORVELIN_FACTORY_FOLDER) / "korvelin-factory.fxb",
                     std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(bytes.size(), 160u + 226432u);
    if (bytes.size() < 160) return {};
    return std::vector<std::uint8_t>(bytes.begin() + 160, bytes.end());
}

std::string recordName(const std::vector<std::uint8_t>& bank, int program) {
    const char* name = reinterpret_cast<const char*>(bank.data()) + program * kRecordSize + 6852;
    return std::string(name, strnlen(name, 24));
}

TEST(ClapPresets, DiscoveryListsTheFactoryProgramsInBankOrder) {
    auto plugin = loadClap();
    ASSERT_NE(plugin, nullptr);
    std::vector<host::ClapPreset> presets;
    std::string error;
    ASSERT_TRUE(plugin->discoverPresets(&presets, &error)) << error;
    const std::vector<std::uint8_t> bank = factoryBankChunk();
    ASSERT_EQ(presets.size(), 32u);
    std::set<std::string> keys;
    for (int p = 0; p < 32; ++p) {
        const host::ClapPreset& preset = presets[static_cast<std::size_t>(p)];
        EXPECT_EQ(preset.name, recordName(bank, p));
        EXPECT_EQ(preset.kind, clap::kPresetLocationPlugin);
        EXPECT_TRUE(preset.location.empty());
        EXPECT_TRUE(preset.hasLoadKey);
        keys.insert(preset.loadKey);
        EXPECT_EQ(preset.pluginIds, std::vector<std::string>{"clap:korvelin.comb-resonator"});
    }
    EXPECT_EQ(keys.size(), 32u) << "each load key names one program";
    // Both ids of the factory, and of the extension, reach the same.
    EXPECT_EQ(plugin->entry()->getFactory("clap.preset-discovery-factory/draft-2"),
              plugin->entry()->getFactory("clap.preset-discovery-factory/2"));
    EXPECT_EQ(plugin->extension<void>("clap.preset-load.draft/2"),
              plugin->extension<void>("clap.preset-load/2"));
}

// Each factory program, loaded as a preset by a host that runs anywhere, sounds as
// the VST 2 build does with the factory bank loaded and that program chosen,
// where the maps lie beside it: so its keys ring on its own map.
TEST(ClapPresets, EachPresetPlaysItsProgramOnItsOwnMap) {
    namespace fs = std::filesystem;
    const fs::path folder =
        fs::temp_directory_path() / ("korvelin-clap-presets-" + std::to_string(processId()));
    fs::create_directories(folder);
    const char* before = std::getenv(kCacheVariable);
    const std::string cacheBefore = before != nullptr ? before : "";
    setVariable(kCacheVariable, (folder / "cache").string());
    const fs::path workingFolder = fs::current_path();
    const std::vector<std::uint8_t> bank = factoryBankChunk();

    auto plugin = started();
    ASSERT_NE(plugin, nullptr);
    std::vector<host::ClapPreset> presets;
    std::string error;
    ASSERT_TRUE(plugin->discoverPresets(&presets, &error)) << error;
    ASSERT_EQ(presets.size(), 32u);
    for (int p = 0; p < 32; ++p) {
        const host::ClapPreset& preset = presets[static_cast<std::size_t>(p)];
        SCOPED_TRACE(preset.name);
        fs::current_path(folder);  // no map here
        // A new instance each time, so that no ring of the program before sounds on.
        if (p > 0) plugin = started();
        ASSERT_NE(plugin, nullptr);
        const std::size_t rescans = plugin->rescans().size();
        ASSERT_TRUE(plugin->loadPreset(preset));
        const std::vector<host::ClapPresetLoadReport> reports = plugin->presetLoadReports();
        ASSERT_FALSE(reports.empty());
        EXPECT_TRUE(reports.back().loaded) << reports.back().message;
        EXPECT_EQ(reports.back().loadKey, preset.loadKey);
        EXPECT_FALSE(reports.back().hasLocation);
        ASSERT_GT(plugin->rescans().size(), rescans);
        EXPECT_EQ(plugin->rescans().back(), clap::kParamRescanValues);
        const Stereo clapOut = render(*plugin, 4096, kBlock, somePlaying());

        // The program is current, under its name, and names its map or a copy of it.
        std::vector<std::uint8_t> state;
        ASSERT_TRUE(plugin->saveState(&state));
        EXPECT_EQ(state[kProgramAt], p);
        const std::vector<std::uint8_t> current(state.begin() + kBankAt,
                                                state.begin() + kBankAt + 226432);
        EXPECT_EQ(recordName(current, p), preset.name);
        const std::string map(reinterpret_cast<const char*>(bank.data()) + p * kRecordSize +
                              kFieldAt);
        const std::string named(reinterpret_cast<const char*>(current.data()) + p * kRecordSize +
                                kFieldAt);
        if (map.empty()) {
            EXPECT_EQ(named, "");
        } else {
            EXPECT_EQ(named.rfind((folder / "cache").string(), 0), 0u) << named;
            EXPECT_EQ(fs::path(named).filename().string().substr(17), map);
        }

        fs::current_path(KORVELIN_FACTORY_FOLDER);  // beside the maps
        auto vst = host::Plugin::load(KORVELIN_PLUGIN_PATH, &error);
        ASSERT_NE(vst, nullptr) << error;
        vst->setSampleRate(static_cast<float>(kRate));
        vst->setBlockSize(static_cast<int>(kBlock));
        ASSERT_EQ(vst->setChunk(bank, false), 1);
        vst->setProgram(p);
        vst->resume();
        Noise noise(7);
        Stereo in(4096), out(4096);
        in.fillNoise(noise, 0.5f);
        for (std::uint32_t at = 0; at < 4096; at += kBlock) {
            std::vector<host::MidiMessage> part;
            for (const host::MidiMessage& m : kPlayed) {
                if (m.deltaFrames >= static_cast<int>(at) &&
                    m.deltaFrames < static_cast<int>(at + kBlock)) {
                    part.push_back(m);
                    part.back().deltaFrames -= static_cast<int>(at);
                }
            }
            if (!part.empty()) vst->processEvents(part);
            float* inputs[2] = {in.left.data() + at, in.right.data() + at};
            float* outputs[2] = {out.left.data() + at, out.right.data() + at};
            vst->processReplacing(inputs, outputs, static_cast<int>(kBlock));
        }
        EXPECT_EQ(clapOut.left, out.left);
        EXPECT_EQ(clapOut.right, out.right);
    }
    fs::current_path(workingFolder);

    // A key no factory program has, and a location of another kind, are refused and said so.
    host::ClapPreset unknown = presets.front();
    unknown.loadKey = "32";
    EXPECT_FALSE(plugin->loadPreset(unknown));
    ASSERT_FALSE(plugin->presetLoadReports().back().loaded);
    host::ClapPreset file = presets.front();
    file.kind = clap::kPresetLocationFile;
    file.location = (folder / "korvelin-factory.fxb").string();
    EXPECT_FALSE(plugin->loadPreset(file));
    EXPECT_FALSE(plugin->presetLoadReports().back().loaded);
    setVariable(kCacheVariable, cacheBefore);
    fs::remove_all(folder);
}

}  // namespace
}  // namespace korvelin::testing
