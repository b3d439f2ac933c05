// Korvelin.vst3 as a host meets it, through the host library's loader: the same
// samples as the VST 2 and CLAP builds for the same notes and settings at every
// rate and block size, parameter changes at their sample, the parameters and
// programs as the table and the bank give them, and the state in the container
// the CLAP plug-in saves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "effect/core/state_container.h"
#include "effect/parameters.h"
#include "effect/program_record.h"
#include "host/clap_host.h"
#include "host/plugin_host.h"
#include "host/vst3_host.h"
#include "tests/clap/clap_fixture.h"

namespace korvelin::testing {
namespace {

using namespace vst3;
using host::Vst3Module;
using host::Vst3Plugin;

// Default rate and block length. 4096 frames at 512 make eight full blocks, and the longer render
// tests rest on that division.
constexpr double kRate = 44100.0;
constexpr int kBlock = 512;

// The plug-in is created from the module, so it has to go first. Members are destroyed in reverse
// order of declaration, which is why the module is declared above the plug-in; swapping them would
// unload the module under a live plug-in.
struct Korvelin {
    std::unique_ptr<Vst3Module> module;
    std::unique_ptr<Vst3Plugin> plugin;
};

// Uses EXPECT rather than ASSERT, because ASSERT can only return from a void function. A failure
// therefore still returns, with a null plugin, and callers check k.plugin before they use it.
Korvelin loadVst3() {
    Korvelin k;
    std::string error;
    k.module = Vst3Module::open(KORVELIN_VST3_BUNDLE, &error);
    EXPECT_NE(k.module, nullptr) << error;
    // Without this return the next step would dereference a null module.
    if (k.module == nullptr) return k;
    k.plugin = Vst3Plugin::create(*k.module, &error);
    EXPECT_NE(k.plugin, nullptr) << error;
    return k;
}

// Keys on channel 1 and the feedback voice on channel 2, starting and ending mid-block.
const std::vector<host::MidiMessage> kPlayed = {{10, 0x90, 45, 100},  {300, 0x90, 50, 127},
                                                {700, 0x91, 57, 90},  {1500, 0x80, 45, 0},
                                                {1800, 0x95, 62, 64}, {2600, 0x81, 57, 0}};

using Change = std::pair<int, std::pair<int, float>>;  // frame, (index, value)
// Sorted by frame, which renderVst2 relies on when it cuts a block. Two changes share frame 0, two
// fall inside the second 512-frame block (900 and 1000, offsets 388 and 488), and 2049 is one
// frame past the block start at 2048.
const std::vector<Change> kChanges = {{0, {kFeedbackLevel, 0.6f}},
                                      {0, {kFeedbackDistortion, 0.3f}},
                                      {900, {kVolume, 0.5f}},
                                      {1000, {kMix, 0.7f}},
                                      {2049, {kFeedbackCutoff, 0.8f}}};

// Rounds up, so a remainder gets an entry of its own: 4100 frames at 512 give nine entries. The
// last may reach past the end; the renderers clip it to the frames that are left.
std::vector<int> blocksOf(int frames, int block) {
    return std::vector<int>((frames + block - 1) / block, block);
}

// Varied sizes, the first and the largest among them.
std::vector<int> variedBlocks(int frames, std::uint32_t seed) {
    // The sizes add up to at least the frames asked for, and the last one may overshoot, since the
    // renderers clip it. The same seed gives the same split, so two builds can be driven with
    // identical blocks.
    std::vector<int> blocks;
    Noise noise(seed);
    for (int at = 0; at < frames;) {
        // The added 1 rules out an empty block, which would leave the position where it was.
        const int n = 1 + static_cast<int>(noise.below(1024));
        blocks.push_back(n);
        at += n;
    }
    return blocks;
}

// The renderers all take the default seed, so each build is fed the same input and the outputs can
// be compared sample by sample.
Stereo noiseIn(int frames, std::uint32_t seed = 7) {
    Noise noise(seed);
    Stereo in(static_cast<std::size_t>(frames));
    in.fillNoise(noise, 0.5f);
    return in;
}

// The block size announced to a plug-in before processing. Clipping only shortens a block, so none
// exceeds it. The list must not be empty, as the result of max_element is dereferenced.
int largest(const std::vector<int>& blocks) {
    return *std::max_element(blocks.begin(), blocks.end());
}

// The VST 2 build, each block split where a change is, the change set before its part.
Stereo renderVst2(int frames, const std::vector<int>& blocks, double rate = kRate) {
    // VST 2 parameter changes carry no frame offset, so timing comes from splitting: render up to
    // the change, set it, go on. In the block 512 to 1024 the parts are 512-900, 900-1000 and
    // 1000-1024, with the volume set after the first and the mix after the second.
    std::string error;
    auto plugin = host::Plugin::load(KORVELIN_PLUGIN_PATH, &error);
    EXPECT_NE(plugin, nullptr) << error;
    plugin->setSampleRate(static_cast<float>(rate));
    plugin->setBlockSize(largest(blocks));
    plugin->resume();
    Stereo in = noiseIn(frames);
    Stereo out(static_cast<std::size_t>(frames));
    std::size_t b = 0;
    for (int at = 0; at < frames;) {
        // The index stops at the last entry, so a list that is too short repeats its last size.
        // The min with the remaining frames keeps the block inside the buffers.
        const int end = at + std::min(blocks[std::min(b++, blocks.size() - 1)], frames - at);
        std::vector<int> cuts;
        for (const Change& c : kChanges) {
            if (c.first >= at && c.first < end) cuts.push_back(c.first);
        }
        // The block's end is the final cut, so the frames after the last change are rendered too,
        // and a block without changes is one single part.
        cuts.push_back(end);
        int from = at;
        for (int cut : cuts) {
            // A change on the first frame of a block gives a cut equal to from. Nothing is
            // rendered then, and the change is set before any sample of the block. The repeated
            // cut at frame 0 passes through here the same way.
            if (cut > from) {
                std::vector<host::MidiMessage> part;
                // Taken by value, because the offset is rewritten below and kPlayed has to stay as
                // it is for the other renders.
                for (host::MidiMessage m : kPlayed) {
                    if (m.deltaFrames >= from && m.deltaFrames < cut) {
                        // Offsets count from the start of the part, not of the block: the note at
                        // 700 falls in the part from 512 to 900 and is sent with offset 188.
                        m.deltaFrames -= from;
                        part.push_back(m);
                    }
                }
                // Events go in before the call that renders their frames, as VST 2 expects.
                if (!part.empty()) plugin->processEvents(part);
                float* inputs[2] = {in.left.data() + from, in.right.data() + from};
                float* outputs[2] = {out.left.data() + from, out.right.data() + from};
                plugin->processReplacing(inputs, outputs, cut - from);
                from = cut;
            }
            for (const Change& c : kChanges) {
                // Sets every change at this frame, so two at one cut both take effect. A repeated
                // cut sets the same values again with no samples rendered in between, which alters
                // nothing.
                if (c.first == cut) plugin->setParameter(c.second.first, c.second.second);
            }
        }
        at = end;
    }
    return out;
}

// The same through the CLAP build, notes as CLAP notes, changes as value events.
Stereo renderClap(int frames, const std::vector<int>& blocks, double rate = kRate) {
    auto plugin = loadClap();
    // Any block from one frame up to the largest in the list may follow, which covers a clipped
    // last block.
    EXPECT_TRUE(plugin->activate(rate, 1, static_cast<std::uint32_t>(largest(blocks))));
    EXPECT_TRUE(plugin->startProcessing());
    Stereo in = noiseIn(frames);
    Stereo out(static_cast<std::size_t>(frames));
    std::size_t b = 0;
    for (int at = 0; at < frames;) {
        const int n = std::min(blocks[std::min(b++, blocks.size() - 1)], frames - at);
        host::ClapEventList list;
        // Values before notes at one frame, as the VST 2 render sets them.
        for (int f = at; f < at + n; ++f) {
            // Walking the block frame by frame puts the events in the list in time order, as CLAP
            // requires of its input events, though changes and notes come from two separate
            // tables.
            for (const Change& c : kChanges) {
                if (c.first == f) list.paramValue(f - at, c.second.first, c.second.second);
            }
            for (const host::MidiMessage& m : kPlayed) {
                if (m.deltaFrames != f) continue;
                // The low four bits of the status are the channel counted from zero, the high four
                // the kind: 0x95 is a note on for channel 5.
                const int channel = m.status & 0x0F;
                if ((m.status & 0xF0) == 0x90) {
                    // CLAP velocities run from 0 to 1, so 100 becomes about 0.787. Frame 700 in
                    // the block starting at 512 becomes time 188.
                    list.noteOn(f - at, m.data1, m.data2 / 127.0, channel);
                } else {
                    list.noteOff(f - at, m.data1, channel);
                }
            }
        }
        plugin->process(in.at(at), out.at(at), static_cast<std::uint32_t>(n), &list);
        at += n;
    }
    return out;
}

// The same through the VST 3 build: changes in the queues, notes in the event list.
Stereo renderVst3(Vst3Plugin& plugin, int frames, const std::vector<int>& blocks,
                  double rate = kRate, bool inPlace = false) {
    // Starts and stops the caller's plug-in but does not load it, so the caller decides whether
    // the instance is fresh. Parameter values set during the render stay with that instance.
    EXPECT_TRUE(plugin.start(rate, largest(blocks)));
    Stereo in = noiseIn(frames);
    // NaN compares unequal to everything, itself included, so a sample the plug-in leaves
    // unwritten fails the comparison instead of passing as silence.
    Stereo out(static_cast<std::size_t>(frames), std::numeric_limits<float>::quiet_NaN());
    // In place, the output buffer has to hold the input before the first block, which replaces the
    // NaN fill.
    if (inPlace) out = in;
    std::size_t b = 0;
    for (int at = 0; at < frames;) {
        const int n = std::min(blocks[std::min(b++, blocks.size() - 1)], frames - at);
        // Both containers are new for each block, so nothing from the previous block is sent
        // twice.
        host::Vst3ParameterChanges changes;
        host::Vst3EventList events;
        for (const Change& c : kChanges) {
            if (c.first >= at && c.first < at + n) {
                // The index in the parameter table serves directly as the VST 3 parameter id. The
                // offset counts from the block's start: frame 2049 becomes offset 1 in the block
                // at 2048.
                changes.add(static_cast<ParamID>(c.second.first), c.first - at, c.second.second);
            }
        }
        // Changes and notes travel in separate containers, so nothing here orders a note against a
        // change at the same frame. The two tables share no frame, so the comparison with the
        // other builds does not depend on such an order.
        for (const host::MidiMessage& m : kPlayed) {
            if (m.deltaFrames < at || m.deltaFrames >= at + n) continue;
            const int channel = m.status & 0x0F;
            if ((m.status & 0xF0) == 0x90) {
                events.noteOn(m.deltaFrames - at, m.data1, m.data2 / 127.0f, channel);
            } else {
                events.noteOff(m.deltaFrames - at, m.data1, channel);
            }
        }
        // In place, input and output pointers are the same, so the plug-in overwrites the samples
        // it reads.
        float* const* src = inPlace ? out.at(at) : in.at(at);
        float* srcCopy[2] = {src[0], src[1]};
        EXPECT_EQ(plugin.process(srcCopy, out.at(at), n, &changes, &events), kResultOk);
        at += n;
    }
    plugin.stop();
    return out;
}

// ---------------------------------------------------------------------------
// The same samples as the other builds

TEST(Vst3AgainstVst2AndClap, SameNotesAndSettingsGiveTheSameSamples) {
    // 4096 frames run well past the last event at frame 2600, so the tail after the final note off
    // is compared too.
    const std::vector<int> blocks = blocksOf(4096, kBlock);
    const Stereo vst2 = renderVst2(4096, blocks);
    const Stereo clap = renderClap(4096, blocks);
    for (bool inPlace : {false, true}) {
        SCOPED_TRACE(inPlace ? "in place" : "apart");
        // A new instance for each pass: the changes and voices of the first render would otherwise
        // carry over into the second.
        Korvelin k = loadVst3();
        ASSERT_NE(k.plugin, nullptr);
        const Stereo out = renderVst3(*k.plugin, 4096, blocks, kRate, inPlace);
        // Exact equality, with no tolerance: the builds must agree in every sample.
        EXPECT_EQ(out.left, vst2.left);
        EXPECT_EQ(out.right, vst2.right);
        EXPECT_EQ(out.left, clap.left);
        EXPECT_EQ(out.right, clap.right);
    }
}

TEST(Vst3AgainstVst2AndClap, EveryRateAndBlockSizeGivesWhatTheOthersGive) {
    for (double rate : {48000.0, 96000.0, 22050.0, 8000.0}) {
        SCOPED_TRACE(rate);
        // The rate doubles as the seed, so each rate gets its own repeatable split, and the same
        // list drives both builds.
        const std::vector<int> blocks = variedBlocks(8192, static_cast<std::uint32_t>(rate));
        const Stereo vst2 = renderVst2(8192, blocks, rate);
        Korvelin k = loadVst3();
        ASSERT_NE(k.plugin, nullptr);
        const Stereo out = renderVst3(*k.plugin, 8192, blocks, rate);
        EXPECT_EQ(out.left, vst2.left);
        EXPECT_EQ(out.right, vst2.right);
        EXPECT_EQ(firstBadSample(out.left), -1);
    }
}

// The mix and the volume are queued in one call at different offsets. Sample 199 must still sound
// and sample 200 must be exactly zero, so a change applied at the block's start, or faded in,
// fails.
TEST(Vst3Process, AChangeMidBlockTakesEffectAtItsSample) {
    // The volume drops to zero at frame 200 of a block: silence from that sample on.
    Korvelin k = loadVst3();
    ASSERT_NE(k.plugin, nullptr);
    ASSERT_TRUE(k.plugin->start(kRate, kBlock));
    Stereo in = noiseIn(kBlock, 2);
    // With the NaN fill, the silence from frame 200 on has to be written by the plug-in; a sample
    // it skipped would not equal zero.
    Stereo out(kBlock, std::numeric_limits<float>::quiet_NaN());
    host::Vst3ParameterChanges changes;
    changes.add(kMix, 0, 0.0);  // the dry signal only, so every sample sounds
    changes.add(kVolume, 200, 0.0);
    ASSERT_EQ(k.plugin->process(in.channels(), out.channels(), kBlock, &changes), kResultOk);
    for (int i = 0; i < kBlock; ++i) {
        if (i < 200) {
            ASSERT_NE(out.left[i], 0.0f) << i;
        } else {
            ASSERT_EQ(out.left[i], 0.0f) << i;
        }
    }
}

// Instance a renders in float through renderVst3, instance b gets the same input, changes and
// notes in double buffers.
TEST(Vst3Process, DoubleBuffersGiveTheFloatSamples) {
    Korvelin a = loadVst3(), b = loadVst3();
    ASSERT_NE(a.plugin, nullptr);
    ASSERT_NE(b.plugin, nullptr);
    const Stereo floats = renderVst3(*a.plugin, 4096, blocksOf(4096, kBlock));
    // The steps are taken one by one here to ask for 64-bit samples. VST 3 wants the processing
    // setup made while the component is inactive, so setActive comes last.
    ASSERT_TRUE(b.plugin->setup(kRate, kBlock, kSample64));
    ASSERT_TRUE(b.plugin->activateAllBuses(true));
    ASSERT_TRUE(b.plugin->setActive(true));
    const Stereo in = noiseIn(4096);
    // Every float is exact as a double, so widening the input adds no difference of its own.
    std::vector<double> l(in.left.begin(), in.left.end()), r(in.right.begin(), in.right.end());
    std::vector<double> ol(4096), orr(4096);
    // No clipping is needed, as 4096 is a multiple of kBlock.
    for (int at = 0; at < 4096; at += kBlock) {
        host::Vst3ParameterChanges changes;
        host::Vst3EventList events;
        for (const Change& c : kChanges) {
            if (c.first >= at && c.first < at + kBlock) {
                changes.add(static_cast<ParamID>(c.second.first), c.first - at, c.second.second);
            }
        }
        for (const host::MidiMessage& m : kPlayed) {
            if (m.deltaFrames < at || m.deltaFrames >= at + kBlock) continue;
            if ((m.status & 0xF0) == 0x90) {
                events.noteOn(m.deltaFrames - at, m.data1, m.data2 / 127.0f, m.status & 0x0F);
            } else {
                events.noteOff(m.deltaFrames - at, m.data1, m.status & 0x0F);
            }
        }
        double* ins[2] = {l.data() + at, r.data() + at};
        double* outs[2] = {ol.data() + at, orr.data() + at};
        ASSERT_EQ(b.plugin->process64(ins, outs, kBlock, &changes, &events), kResultOk);
    }
    for (int i = 0; i < 4096; ++i) {
        // Rounded back to float, the double output has to equal the float render exactly.
        ASSERT_EQ(static_cast<float>(ol[i]), floats.left[i]) << i;
        ASSERT_EQ(static_cast<float>(orr[i]), floats.right[i]) << i;
    }
}

// ---------------------------------------------------------------------------
// Parameters and programs

TEST(Vst3Params, ListTheTablesGlobalsWithTheirNamesUnitsAndDefaults) {
    // Sorts each parameter into one of three kinds by its flags, checks it by the rules of that
    // kind, and compares the counts at the end, so a missing or an extra parameter shows even when
    // each one present is correct.
    Korvelin k = loadVst3();
    ASSERT_NE(k.plugin, nullptr);
    IEditController* c = k.plugin->controller();
    int programParams = 0, listed = 0, controllers = 0;
    for (int i = 0; i < k.plugin->paramCount(); ++i) {
        ParameterInfo info{};
        ASSERT_TRUE(k.plugin->paramInfo(i, &info));
        const std::string title = host::fromUtf16(info.title, 128);
        if (info.flags & kIsHidden) {
            // The MIDI mapping's controllers: hidden, never automated, named as hosts skip them.
            ++controllers;
            EXPECT_EQ(info.flags, kIsHidden);
            // rfind with position 0 looks only at the start, so this asks whether the title begins
            // with the prefix.
            EXPECT_EQ(title.rfind("MIDI CC ", 0), 0u) << title;
            continue;
        }
        if (info.flags & kIsProgramChange) {
            ++programParams;
            // A step count is one less than the number of values, hence the program count minus
            // one.
            EXPECT_EQ(info.stepCount, kNumPrograms - 1);
            EXPECT_EQ(title, "Program");
            continue;
        }
        ++listed;
        // An ASSERT, because the id indexes the table on the next line.
        ASSERT_LT(info.id, static_cast<ParamID>(kNumGlobals));
        const GlobalParameter& p = kGlobalParameters[info.id];
        EXPECT_EQ(title, p.name);
        EXPECT_TRUE(p.isKnob());
        EXPECT_FLOAT_EQ(static_cast<float>(info.defaultNormalizedValue), p.defaultValue);
        EXPECT_EQ(info.stepCount, 0);
        EXPECT_EQ(info.flags, kCanAutomate);
        // The text is the number; the unit stands apart; both read back exactly.
        const std::string unit = host::fromUtf16(info.units, 128);
        for (double v : {0.0, 0.123456789, 0.5, 1.0}) {
            const std::string text = k.plugin->paramText(info.id, v);
            EXPECT_EQ(text.find(' '), std::string::npos) << text;
            // Typed with and without the unit, both must be understood. A parameter without a unit
            // just tries the plain text twice.
            for (const std::string& typed : {text, unit.empty() ? text : text + " " + unit}) {
                String128 wide{};
                host::toUtf16(typed, wide, 128);
                // Starts outside the normalized range of 0 to 1, so a call that succeeds without
                // writing the value is caught.
                ParamValue back = -1;
                ASSERT_EQ(c->vtbl->getParamValueByString(c, info.id, wide, &back), kResultOk)
                    << typed;
                // Compared as floats: 0.123456789 has to come back to float precision, not to the
                // last digit of the double.
                EXPECT_EQ(static_cast<float>(back), static_cast<float>(v)) << typed;
            }
        }
    }
    EXPECT_EQ(programParams, 1);
    EXPECT_EQ(controllers, 127) << "every controller but 126";
    EXPECT_EQ(listed, 10) << "the knobs that act on the sound";
    ParameterInfo first{};
    // The position in the list and the id are different things: position 0 must carry the id of
    // the feedback level.
    ASSERT_TRUE(k.plugin->paramInfo(0, &first));
    EXPECT_EQ(first.id, static_cast<ParamID>(kFeedbackLevel));
    EXPECT_EQ(host::fromUtf16(first.units, 128), "gain");
}

TEST(Vst3Params, ProgramsAreAListAndTheHostChoosesThem) {
    Korvelin k = loadVst3();
    ASSERT_NE(k.plugin, nullptr);
    // The interface obtained here is held until the releaseObject below.
    auto* units = host::queryAs<IUnitInfo>(k.plugin->controller(), kIUnitInfoIid);
    ASSERT_NE(units, nullptr);
    ASSERT_EQ(units->vtbl->getProgramListCount(units), 1);
    ProgramListInfo list{};
    ASSERT_EQ(units->vtbl->getProgramListInfo(units, 0, &list), kResultOk);
    EXPECT_EQ(list.programCount, kNumPrograms);
    UnitInfo root{};
    ASSERT_EQ(units->vtbl->getUnitInfo(units, 0, &root), kResultOk);
    // The root unit has to name the program list, which is how a host connects the two.
    EXPECT_EQ(root.programListId, list.id);

    // The VST 2 build's programs, for their names and values.
    std::string error;
    auto vst2 = host::Plugin::load(KORVELIN_PLUGIN_PATH, &error);
    ASSERT_NE(vst2, nullptr) << error;
    for (int p = 0; p < kNumPrograms; ++p) {
        String128 name{};
        ASSERT_EQ(units->vtbl->getProgramName(units, list.id, p, name), kResultOk);
        std::string expected;
        ASSERT_TRUE(vst2->programNameIndexed(p, &expected));
        // A program without a name in the VST 2 build is not compared; the VST 3 call still has to
        // succeed for it.
        if (!expected.empty()) {
            EXPECT_EQ(host::fromUtf16(name, 128), expected);
        }
    }
    String128 name{};
    // One past the last program must be refused.
    EXPECT_NE(units->vtbl->getProgramName(units, list.id, kNumPrograms, name), kResultOk);
    host::releaseObject(units);

    // A host chooses program 5 through the program-change parameter.
    IEditController* c = k.plugin->controller();
    // Remembers how many restart requests there were, so that the check below sees one caused by
    // the program change and not an earlier one.
    const int before = static_cast<int>(k.plugin->restarts().size());
    // Id 1000 is the program-change parameter. Its normalized value is the program index divided
    // by the step count, so program 5 is 5 / (kNumPrograms - 1).
    ASSERT_EQ(c->vtbl->setParamNormalized(c, 1000, 5.0 / (kNumPrograms - 1)), kResultOk);
    EXPECT_NEAR(c->vtbl->getParamNormalized(c, 1000), 5.0 / (kNumPrograms - 1), 1e-9);
    // The VST 2 build, set to the same program, supplies the expected knob values.
    vst2->setProgram(5);
    for (int index : {kFeedbackLevel, kVolume, kMix, kFeedbackCutoff}) {
        EXPECT_EQ(static_cast<float>(c->vtbl->getParamNormalized(c, static_cast<ParamID>(index))),
                  vst2->getParameter(index));
    }
    const auto restarts = k.plugin->restarts();
    ASSERT_GT(static_cast<int>(restarts.size()), before);
    EXPECT_TRUE(restarts.back() & kParamValuesChanged);
}

// Asks the mapping for the parameter standing for controller 7, assigns that controller to the
// volume through a loaded state, then moves the parameter in a process call and looks for the
// effect on the volume.
TEST(Vst3Params, ControllersComeThroughTheMidiMappingToTheKnobsTheyAreAssignedTo) {
    Korvelin k = loadVst3();
    ASSERT_NE(k.plugin, nullptr);
    auto* mapping = host::queryAs<IMidiMapping>(k.plugin->controller(), kIMidiMappingIid);
    ASSERT_NE(mapping, nullptr);
    ParamID seven = kNoParamId, ignored = kNoParamId;
    // Bus 0, channel 5, controller 7. The id is kept, as the process calls below send the
    // controller through it.
    ASSERT_EQ(mapping->vtbl->getMidiControllerAssignment(mapping, 0, 5, 7, &seven), kResultTrue);
    EXPECT_NE(mapping->vtbl->getMidiControllerAssignment(mapping, 0, 0, 126, &ignored),
              kResultTrue);
    EXPECT_NE(mapping->vtbl->getMidiControllerAssignment(mapping, 0, 0, 129, &ignored), kResultTrue)
        << "pitch bend";
    // The same controller on a second bus has no assignment.
    EXPECT_NE(mapping->vtbl->getMidiControllerAssignment(mapping, 1, 0, 7, &ignored), kResultTrue);
    host::releaseObject(mapping);

    // A state whose map gives controller 7 to the volume, as MIDI Learn leaves it.
    std::vector<std::uint8_t> bytes, none;
    ASSERT_TRUE(k.plugin->saveState(&bytes, &none));
    state_container::State state;
    ASSERT_TRUE(state_container::read(bytes.data(), bytes.size(), &state));
    // Clears the whole map first, -1 meaning unassigned, so controller 7 is the only one that acts
    // on a knob.
    state.controllers.assign(128, -1);
    state.controllers[7] = kVolume;
    ASSERT_TRUE(k.plugin->loadState(state_container::write(state), none));
    std::vector<std::uint8_t> saved;
    ASSERT_TRUE(k.plugin->saveState(&saved, &none));
    // Compared byte for byte with what was loaded, so loading and saving may not alter any other
    // part of the state either.
    EXPECT_EQ(saved, state_container::write(state)) << "the map travels in the state";

    ASSERT_TRUE(k.plugin->start(kRate, kBlock));
    Stereo in = noiseIn(kBlock), out(kBlock);
    host::Vst3ParameterChanges changes, reported;
    changes.add(seven, 100, 0.0);
    ASSERT_EQ(k.plugin->process(in.channels(), out.channels(), kBlock, &changes, nullptr, nullptr,
                                &reported),
              kResultOk);
    IEditController* c = k.plugin->controller();
    EXPECT_EQ(c->vtbl->getParamNormalized(c, kVolume), 0.0);
    // The host hears of it as the plug-in's own change.
    double value = -1.0;
    ASSERT_TRUE(reported.lastValue(kVolume, &value));
    EXPECT_EQ(value, 0.0);
    // Another controller, unassigned, changes nothing.
    changes.clear();
    // The full value 1.0 would lift the volume from zero if this controller reached it.
    changes.add(seven + 1, 0, 1.0);
    ASSERT_EQ(k.plugin->process(in.channels(), out.channels(), kBlock, &changes), kResultOk);
    EXPECT_EQ(c->vtbl->getParamNormalized(c, kVolume), 0.0);
}

// ---------------------------------------------------------------------------
// State

TEST(Vst3State, IsTheClapPluginsContainerBothWays) {
    // Carries one state from VST 3 to CLAP and back into a second VST 3 instance, comparing bytes
    // on the way out and a parameter value at the end.
    Korvelin k = loadVst3();
    ASSERT_NE(k.plugin, nullptr);
    IEditController* c = k.plugin->controller();
    // Values set through the controller must turn up in the component's state, the only one of the
    // two that holds anything.
    c->vtbl->setParamNormalized(c, kVolume, 0.25);
    c->vtbl->setParamNormalized(c, kFeedbackCutoff, 0.75);
    std::vector<std::uint8_t> comp, ctrl;
    ASSERT_TRUE(k.plugin->saveState(&comp, &ctrl, 3));
    EXPECT_TRUE(ctrl.empty()) << "the controller keeps nothing of its own";
    ASSERT_GE(comp.size(), 4u);
    EXPECT_EQ(std::string(comp.begin(), comp.begin() + 4), "KRVC");

    // The CLAP plug-in loads it and saves the same bytes; its state loads here.
    auto clap = loadClap();
    ASSERT_TRUE(clap->loadState(comp, 7));
    std::vector<std::uint8_t> fromClap;
    ASSERT_TRUE(clap->saveState(&fromClap));
    // Equal bytes, not just equal values: the CLAP build writes the container exactly as this one
    // does.
    EXPECT_EQ(fromClap, comp);
    Korvelin other = loadVst3();
    ASSERT_NE(other.plugin, nullptr);
    ASSERT_TRUE(other.plugin->loadState(fromClap, {}, 5));
    EXPECT_NEAR(
        other.plugin->controller()->vtbl->getParamNormalized(other.plugin->controller(), kVolume),
        0.25, 1e-7);
}

TEST(Vst3State, EmptyTruncatedAndForeignStatesAreRefusedAndChangeNothing) {
    Korvelin k = loadVst3();
    ASSERT_NE(k.plugin, nullptr);
    IEditController* c = k.plugin->controller();
    c->vtbl->setParamNormalized(c, kVolume, 0.25);
    std::vector<std::uint8_t> good, ctrl;
    // Saved after the volume was moved, and used as the reference below, so a refused load that
    // fell back to other values would show as a difference.
    ASSERT_TRUE(k.plugin->saveState(&good, &ctrl));
    Noise noise(3);
    std::vector<std::uint8_t> random(4096);
    for (auto& b : random) b = static_cast<std::uint8_t>(noise.below(256));
    std::vector<std::uint8_t> wrongVersion = good;
    // Only the byte right after the four-byte tag differs; the rest is the good state.
    wrongVersion[4] = 99;
    // Nothing at all, the tag with three more bytes, the first half, noise of a fixed seed, and
    // the altered version byte.
    const std::vector<std::vector<std::uint8_t>> bad = {
        {},
        {good.begin(), good.begin() + 7},
        {good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2)},
        random,
        wrongVersion};
    // One instance takes all the bad states in turn, and after each the full state is saved again,
    // so even a partly applied load is noticed.
    for (const auto& bytes : bad) {
        SCOPED_TRACE(bytes.size());
        host::Vst3Stream s(bytes, 0, 0);
        // Calls the component directly to check the exact result code, which loadState would
        // reduce to success or failure.
        EXPECT_EQ(k.plugin->component()->vtbl->setState(k.plugin->component(), s.stream()),
                  kResultFalse);
        std::vector<std::uint8_t> now, nowCtrl;
        ASSERT_TRUE(k.plugin->saveState(&now, &nowCtrl));
        EXPECT_EQ(now, good);
    }
}

}  // namespace
}  // namespace korvelin::testing
