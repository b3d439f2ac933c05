// The same plug-in in every host: the VST 2, LV2 and CLAP binaries, each loaded
// as its hosts load it, give the same name and the same parameter texts, and
// take a burst of notes far beyond any buffer whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "effect/lv2/control_ports.h"
#include "effect/parameters.h"
#include "host/clap_host.h"
#include "host/plugin_host.h"
#include "host/vst3_host.h"
#include "tests/lv2/lv2_host.h"
#include "tests/support/test_noise.h"

namespace korvelin::testing {
namespace {

constexpr double kRate = 44100.0;
constexpr int kFrames = 512;

std::unique_ptr<host::Plugin> loadVst() {
    std::string error;
    auto plugin = host::Plugin::load(KORVELIN_PLUGIN_PATH, &error);
    EXPECT_NE(plugin, nullptr) << error;
    if (plugin != nullptr) {
        plugin->open();
        plugin->setSampleRate(static_cast<float>(kRate));
        plugin->setBlockSize(4096);
        plugin->resume();
    }
    return plugin;
}

std::unique_ptr<host::ClapPlugin> loadClap() {
    std::string error;
    auto plugin = host::ClapPlugin::load(KORVELIN_CLAP_PATH, &error);
    EXPECT_NE(plugin, nullptr) << error;
    if (plugin != nullptr) {
        EXPECT_TRUE(plugin->activate(kRate, 1, 4096));
        EXPECT_TRUE(plugin->startProcessing());
    }
    return plugin;
}

// Every control port at the table's default, as a host sets them from the description.
std::unique_ptr<Lv2Plugin> loadLv2() {
    auto plugin = std::make_unique<Lv2Plugin>(KORVELIN_LV2_BINARY, kRate, 4096);
    EXPECT_TRUE(plugin->ok()) << plugin->error();
    for (int i = 0; i < lv2::kNumControlPorts; ++i) {
        // setControl only writes the value that the connected port points at, so the effect sees
        // nothing until the next run. Entry i of the table belongs to port kFirstControlPort + i.
        plugin->setControl(lv2::kFirstControlPort + i, lv2::kControlPorts[i].global().defaultValue);
    }
    return plugin;
}

// A file that cannot be opened gives an empty string and no error, which is why the caller checks
// for empty text.
std::string readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The quoted text after `key` in the Turtle text at or after `from`, or "".
std::string turtleValue(const std::string& turtle, const std::string& key, std::size_t from = 0) {
    const std::size_t at = turtle.find(key + " \"", from);
    if (at == std::string::npos) return "";
    // The 2 skips the space and the opening quote: for doap:name, 9 characters long, the value
    // begins 11 after the match.
    const std::size_t begin = at + key.size() + 2;
    return turtle.substr(begin, turtle.find('"', begin) - begin);
}

// An LV2 control port's name, by its symbol.
std::string lv2PortName(const std::string& turtle, const char* symbol) {
    // The closing quote is part of the search, so a symbol does not match a longer one that starts
    // with the same letters.
    const std::size_t at = turtle.find(std::string("lv2:symbol \"") + symbol + "\"");
    if (at == std::string::npos) return "";
    // The search goes forward from the symbol, so the description must give a port's lv2:name
    // after its lv2:symbol; in the other order the next port's name would come back.
    return turtleValue(turtle, "lv2:name", at);
}

// The member order matters: members are destroyed last to first, so the plug-in goes before the
// module it was created from.
struct Vst3 {
    std::unique_ptr<host::Vst3Module> module;
    std::unique_ptr<host::Vst3Plugin> plugin;
};

Vst3 loadVst3() {
    Vst3 v;
    std::string error;
    v.module = host::Vst3Module::open(KORVELIN_VST3_BUNDLE, &error);
    EXPECT_NE(v.module, nullptr) << error;
    if (v.module != nullptr) v.plugin = host::Vst3Plugin::create(*v.module, &error);
    EXPECT_NE(v.plugin, nullptr) << error;
    return v;
}

// The VST 2 plug-in is the reference for the other three. Value texts are compared at seven points
// from 0 to 1, both ends included, for CLAP and VST 3; LV2 is compared by its names only.
TEST(Formats, OneNameAndTheSameParameterTextsInEveryFormat) {
    auto vst = loadVst();
    auto clap = loadClap();
    ASSERT_TRUE(vst != nullptr && clap != nullptr);
    const std::string turtle = readFile(KORVELIN_LV2_BUNDLE "/korvelin.ttl");
    ASSERT_FALSE(turtle.empty());

    const std::string name = vst->effectName();
    EXPECT_EQ(name, "Korvelin Comb Resonator");
    EXPECT_EQ(clap->plugin()->desc->name, name);
    EXPECT_EQ(turtleValue(turtle, "doap:name"), name);
    EXPECT_EQ(clap->plugin()->desc->vendor, vst->vendorString());
    Vst3 vst3 = loadVst3();
    ASSERT_NE(vst3.plugin, nullptr);
    ASSERT_NE(vst3.module->firstEffect(), nullptr);
    EXPECT_EQ(vst3.module->firstEffect()->name, name);
    EXPECT_EQ(vst3.module->firstEffect()->vendor, vst->vendorString());

    // Every LV2 port and every CLAP parameter has the name VST 2 gives its index.
    for (const lv2::ControlPort& port : lv2::kControlPorts) {
        EXPECT_EQ(lv2PortName(turtle, port.symbol()), vst->parameterName(port.parameter));
    }
    // Without this an empty parameter list would pass, as the loop would check nothing.
    ASSERT_GT(clap->paramCount(), 0u);
    for (std::uint32_t n = 0; n < clap->paramCount(); ++n) {
        clap::ParamInfo info{};
        ASSERT_TRUE(clap->paramInfo(n, &info));
        // The CLAP id is used as the VST 2 index, so the two numberings must agree; the position n
        // in the list need not.
        const int index = static_cast<int>(info.id);
        EXPECT_EQ(std::string(info.name), vst->parameterName(index));
        // A CLAP host's text of a value is what a VST 2 host shows: the display and the label.
        for (float value : {0.0f, 0.05f, 0.1f, 0.3f, 0.5f, 0.77f, 1.0f}) {
            std::string clapText;
            ASSERT_TRUE(clap->valueToText(info.id, value, &clapText));
            // VST 2 gives the display text of the current value only, so the value has to be set
            // first; CLAP takes the value as an argument.
            vst->setParameter(index, value);
            const std::string label = vst->parameterLabel(index);
            EXPECT_EQ(clapText, vst->parameterDisplay(index) + (label.empty() ? "" : " " + label))
                << info.name << " at " << value;
        }
    }
    // Every VST 3 parameter of the table too: its title, and its text with its unit.
    int listed = 0;
    for (int n = 0; n < vst3.plugin->paramCount(); ++n) {
        vst3::ParameterInfo info{};
        ASSERT_TRUE(vst3.plugin->paramInfo(n, &info));
        if (info.id >= static_cast<vst3::ParamID>(kNumGlobals)) continue;  // program, controllers
        ++listed;
        const int index = static_cast<int>(info.id);
        EXPECT_EQ(host::fromUtf16(info.title, 128), vst->parameterName(index));
        EXPECT_EQ(host::fromUtf16(info.units, 128), vst->parameterLabel(index));
        for (float value : {0.0f, 0.05f, 0.1f, 0.3f, 0.5f, 0.77f, 1.0f}) {
            vst->setParameter(index, value);
            // VST 3 keeps the unit apart from the text, so this is compared with the display
            // alone, without the label.
            EXPECT_EQ(vst3.plugin->paramText(info.id, value), vst->parameterDisplay(index))
                << vst->parameterName(index) << " at " << value;
        }
    }
    // The loop cannot notice a parameter that VST 3 fails to list; the equal count does.
    EXPECT_EQ(listed, static_cast<int>(clap->paramCount()));
}

struct Midi {
    int frame;
    std::uint8_t status, data1, data2;
};

// 2000 events in one block: 1912 note-offs of one note, then a note-on for each
// of the 88 keys, all at its first frame. Only when every one arrives do all 88
// keys sound as they do from the 88 note-ons alone.
std::vector<Midi> burst(bool withNoteOffs) {
    std::vector<Midi> events;
    // With 88 keys this makes 2000 - 88 = 1912 note-offs. They come first, for a key not yet held,
    // so they must leave the sound as it is.
    if (withNoteOffs) events.assign(2000 - kNumKeys, Midi{0, 0x80, 60, 0});
    // These are notes 12 to 99, the 60 of the note-offs among them: a note-off taken after the
    // note-ons would release a key that has to sound.
    for (int note = 12; note < 12 + kNumKeys; ++note) {
        events.push_back({0, 0x90, static_cast<std::uint8_t>(note), 100});
    }
    return events;
}

// Two blocks through a format: the events before the first.
using Render = std::vector<float> (*)(const std::vector<Midi>& events);

// Each call loads a new plug-in, so no held note or tail carries over from an earlier render.
std::vector<float> renderVst(const std::vector<Midi>& events) {
    auto vst = loadVst();
    const std::vector<float> inL = noise(2 * kFrames, 1), inR = noise(2 * kFrames, 2);
    std::vector<float> outL(2 * kFrames), outR(2 * kFrames);
    std::vector<host::MidiMessage> messages;
    for (const Midi& m : events) messages.push_back({m.frame, m.status, m.data1, m.data2});
    for (int b = 0; b < 2; ++b) {
        // The events are handed over just before the block they belong to; the second block gets
        // none and lets the notes ring on.
        if (b == 0 && !messages.empty()) vst->processEvents(messages);
        float* in[2] = {const_cast<float*>(inL.data()) + b * kFrames,
                        const_cast<float*>(inR.data()) + b * kFrames};
        float* out[2] = {outL.data() + b * kFrames, outR.data() + b * kFrames};
        vst->processReplacing(in, out, kFrames);
    }
    // Left and then right, 2 * 1024 = 2048 samples, so that one comparison covers both channels.
    outL.insert(outL.end(), outR.begin(), outR.end());
    return outL;
}

std::vector<float> renderLv2(const std::vector<Midi>& events) {
    auto lv2 = loadLv2();
    const std::vector<float> inL = noise(2 * kFrames, 1), inR = noise(2 * kFrames, 2);
    std::vector<float> outL(2 * kFrames), outR(2 * kFrames);
    std::vector<TimedMidi> midi;
    for (const Midi& m : events) midi.push_back({m.frame, m.status, m.data1, m.data2});
    for (int b = 0; b < 2; ++b) {
        lv2->run(inL.data() + b * kFrames, inR.data() + b * kFrames, outL.data() + b * kFrames,
                 outR.data() + b * kFrames, kFrames, b == 0 ? midi : std::vector<TimedMidi>{});
    }
    outL.insert(outL.end(), outR.begin(), outR.end());
    return outL;
}

std::vector<float> renderClap(const std::vector<Midi>& events) {
    auto clap = loadClap();
    std::vector<float> inL = noise(2 * kFrames, 1), inR = noise(2 * kFrames, 2);
    std::vector<float> outL(2 * kFrames), outR(2 * kFrames);
    host::ClapEventList list;
    for (const Midi& m : events) {
        // A status other than 0x90 is taken as a note-off, which holds for burst, whose events are
        // 0x90 or 0x80. The velocity is scaled to the range 0 to 1: 100 / 127 is about 0.787.
        if (m.status == 0x90) {
            list.noteOn(static_cast<std::uint32_t>(m.frame), m.data1, m.data2 / 127.0);
        } else {
            list.noteOff(static_cast<std::uint32_t>(m.frame), m.data1);
        }
    }
    const host::ClapEventList none;
    for (int b = 0; b < 2; ++b) {
        float* in[2] = {inL.data() + b * kFrames, inR.data() + b * kFrames};
        float* out[2] = {outL.data() + b * kFrames, outR.data() + b * kFrames};
        clap->process(in, out, kFrames, b == 0 ? &list : &none);
    }
    outL.insert(outL.end(), outR.begin(), outR.end());
    return outL;
}

std::vector<float> renderVst3(const std::vector<Midi>& events) {
    Vst3 vst3 = loadVst3();
    // loadVst3 does not start the plug-in, as loadVst and loadClap do, so it is started here,
    // before the first block, and stopped after the last.
    EXPECT_TRUE(vst3.plugin->start(kRate, kFrames));
    std::vector<float> inL = noise(2 * kFrames, 1), inR = noise(2 * kFrames, 2);
    std::vector<float> outL(2 * kFrames), outR(2 * kFrames);
    host::Vst3EventList list, none;
    for (const Midi& m : events) {
        if (m.status == 0x90) {
            list.noteOn(m.frame, m.data1, m.data2 / 127.0f);
        } else {
            list.noteOff(m.frame, m.data1);
        }
    }
    for (int b = 0; b < 2; ++b) {
        float* in[2] = {inL.data() + b * kFrames, inR.data() + b * kFrames};
        float* out[2] = {outL.data() + b * kFrames, outR.data() + b * kFrames};
        vst3.plugin->process(in, out, kFrames, nullptr, b == 0 ? &list : &none);
    }
    vst3.plugin->stop();
    outL.insert(outL.end(), outR.begin(), outR.end());
    return outL;
}

TEST(Formats, ABurstOf2000EventsInOneBlockReachesTheKeysInEveryFormat) {
    const struct {
        const char* format;
        Render render;
    } formats[] = {
        {"VST 2", renderVst}, {"LV2", renderLv2}, {"CLAP", renderClap}, {"VST 3", renderVst3}};
    for (const auto& f : formats) {
        SCOPED_TRACE(f.format);
        const std::vector<float> notesAlone = f.render(burst(false));
        const std::vector<float> silent = f.render({});
        // If the notes changed nothing, the equality below would hold even with the whole burst
        // lost. The 4 is the size of a float in bytes.
        ASSERT_NE(std::memcmp(notesAlone.data(), silent.data(), notesAlone.size() * 4), 0)
            << "the 88 notes sound";
        const std::vector<float> all = f.render(burst(true));
        ASSERT_EQ(all.size(), notesAlone.size());
        // Equality is bit for bit, so a render has to give the same samples each time it gets the
        // same input.
        EXPECT_EQ(std::memcmp(all.data(), notesAlone.data(), all.size() * 4), 0)
            << "the last notes of the burst are lost";
    }
}

}  // namespace
}  // namespace korvelin::testing

namespace korvelin::testing {
namespace {

// Controller 7 assigned to the volume knob, as MIDI Learn leaves the map.
std::vector<std::uint8_t> volumeOnController7() {
    // One byte for each of the 128 controllers, holding a parameter index; 0xFF fills those that
    // have no assignment.
    std::vector<std::uint8_t> map(128, 0xFF);
    map[7] = static_cast<std::uint8_t>(kVolume);
    return map;
}

// A section added before the state's closing one ("DONE", empty, last).
void addSection(std::vector<std::uint8_t>& state, const char* tag,
                const std::vector<std::uint8_t>& body) {
    // A section is a 4-character tag, a 32-bit length with the low byte first, and the body. The
    // 128-byte map gets the length bytes 128, 0, 0, 0.
    std::vector<std::uint8_t> section(tag, tag + 4);
    const auto n = static_cast<std::uint32_t>(body.size());
    for (int i = 0; i < 4; ++i) section.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
    section.insert(section.end(), body.begin(), body.end());
    // The size is checked first because size() - 8 would wrap around on a shorter state. A failed
    // ASSERT leaves only this function, with the state unchanged.
    ASSERT_GE(state.size(), 8u);
    ASSERT_EQ(std::memcmp(state.data() + state.size() - 8, "DONE\0\0\0\0", 8), 0);
    state.insert(state.end() - 8, section.begin(), section.end());
}

bool containsBytes(const std::vector<std::uint8_t>& haystack,
                   const std::vector<std::uint8_t>& needle) {
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) !=
           haystack.end();
}

TEST(Formats, MidiLearnAssignmentsTravelWithTheClapState) {
    auto clap = loadClap();
    ASSERT_NE(clap, nullptr);
    std::vector<std::uint8_t> saved;
    ASSERT_TRUE(clap->saveState(&saved));
    EXPECT_FALSE(containsBytes(saved, {'M', 'I', 'D', 'I'})) << "no assignments, no section";
    std::vector<std::uint8_t> learned = saved;
    addSection(learned, "MIDI", volumeOnController7());
    ASSERT_TRUE(clap->loadState(learned));

    std::vector<float> inL = noise(kFrames, 1), inR = noise(kFrames, 2);
    std::vector<float> outL(kFrames), outR(kFrames);
    float* in[2] = {inL.data(), inR.data()};
    float* out[2] = {outL.data(), outR.data()};
    host::ClapOutputEvents told;
    // Plays one block with controller 7 at the given value and returns the volume after it. told
    // is emptied first, so it holds this block's events only.
    auto controller = [&](int value) {
        host::ClapEventList events;
        events.midi(0, 0xB0, 7, static_cast<std::uint8_t>(value));
        told.events.clear();
        clap->process(in, out, kFrames, &events, &told);
        // -1 lies outside the 0 to 1 range, so a paramValue that writes nothing cannot pass for a
        // volume of 0.
        double v = -1.0;
        clap->paramValue(kVolume, &v);
        return v;
    };
    EXPECT_DOUBLE_EQ(controller(0), 0.0);
    // The host hears of the value the controller set.
    ASSERT_EQ(told.events.size(), 1u);
    clap::EventParamValue reported{};
    // Events are kept as raw bytes, so one is copied into a typed struct and not read through a
    // cast pointer, which could be misaligned.
    std::memcpy(&reported, told.events[0].data(), sizeof reported);
    EXPECT_EQ(reported.header.type, clap::kEventParamValue);
    EXPECT_EQ(reported.paramId, static_cast<clap::Id>(kVolume));
    EXPECT_EQ(reported.value, 0.0);
    std::vector<std::uint8_t> again;
    ASSERT_TRUE(clap->saveState(&again));
    EXPECT_TRUE(containsBytes(again, volumeOnController7())) << "the state keeps them";
    // A state without assignments leaves none.
    ASSERT_TRUE(clap->loadState(saved));
    // Controller 7 is at 0 again, yet the volume is expected at 1, as the loaded state has it. Had
    // the assignment survived, it would be 0.
    EXPECT_DOUBLE_EQ(controller(0), 1.0);
}

TEST(Formats, MidiLearnAssignmentsTravelWithTheLv2State) {
    auto lv2 = loadLv2();
    ASSERT_TRUE(lv2->ok());
    SavedState saved;
    ASSERT_EQ(lv2->save(&saved), LV2_STATE_SUCCESS);
    const std::string key = std::string(lv2::kStatePrefix) + "controllers";
    EXPECT_EQ(saved.count(key), 0u);
    SavedState learned = saved;
    // The type has to be a URID from this plug-in's own map, since the same number in another map
    // could mean another URI.
    learned[key] = {lv2->urids().map(LV2_ATOM__Chunk), LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE,
                    volumeOnController7()};
    ASSERT_EQ(lv2->restore(learned), LV2_STATE_SUCCESS);

    // Controller 7 at 0 turns the volume down: the output goes silent.
    const std::vector<float> inL = noise(kFrames, 1), inR = noise(kFrames, 2);
    // Two blocks are run into the same buffers, so the peak is that of the second alone, after the
    // block that carried the controller. Only the left channel is measured.
    auto peakAfter = [&](int value) {
        std::vector<float> outL(kFrames), outR(kFrames);
        lv2->run(inL.data(), inR.data(), outL.data(), outR.data(), kFrames,
                 {{0, 0xB0, 7, static_cast<std::uint8_t>(value)}});
        lv2->run(inL.data(), inR.data(), outL.data(), outR.data(), kFrames);
        float peak = 0.0f;
        for (float v : outL) peak = std::max(peak, std::fabs(v));
        return peak;
    };
    EXPECT_EQ(peakAfter(0), 0.0f);
    SavedState again;
    ASSERT_EQ(lv2->save(&again), LV2_STATE_SUCCESS);
    ASSERT_EQ(again.count(key), 1u);
    EXPECT_EQ(again[key].bytes, volumeOnController7());
    // A state without assignments leaves none.
    ASSERT_EQ(lv2->restore(saved), LV2_STATE_SUCCESS);
    // The controller value that gave silence before now leaves sound, so restore has to drop the
    // old map when the key is absent.
    EXPECT_GT(peakAfter(0), 0.0f);
}

}  // namespace
}  // namespace korvelin::testing
