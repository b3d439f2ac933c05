// The LV2 binary loaded as a host loads it: ports, events, state and presets,
// held against the VST 2 binary of the same effect.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/state/state.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "effect/lv2/control_ports.h"
#include "host/plugin_host.h"
#include "tests/lv2/lv2_host.h"
#include "tests/support/hang_guard.h"
#include "tests/support/test_noise.h"

namespace korvelin::testing {
namespace {

using lv2::kControlPorts;
using lv2::kFirstControlPort;
using lv2::kNumControlPorts;

// A bank is 32 program records back to back: 32 * 7076 = 226432. A record ends in a 200-byte text
// field for its tuning files, which starts at 7076 - 200 = 6876. The tests below edit saved banks
// by these offsets, so all three numbers must follow the layout the plug-in saves.
constexpr std::size_t kBankBytes = 226432;
constexpr std::size_t kRecordBytes = 7076;
constexpr std::size_t kPathOffset = 6876;
// Held as a std::string so that kPrefix + "bank" builds a key URI by concatenation.
const std::string kPrefix = lv2::kStatePrefix;

// One call's length and the messages inside it. A message's frame counts from the start of its own
// block, not from the start of the render.
struct Block {
    int frames;
    std::vector<TimedMidi> midi;
};

std::unique_ptr<host::Plugin> loadVst(float rate) {
    std::string error;
    host::LoadOptions options;
    options.sampleRate = rate;
    auto plugin = host::Plugin::load(KORVELIN_PLUGIN_PATH, &error, options);
    // A failed load is recorded here without stopping, and the null pointer still goes back to the
    // caller.
    EXPECT_NE(plugin, nullptr) << error;
    return plugin;
}

// The LV2 instance with every control port at the effect's own value, as a
// host sets them from the description's defaults.
std::unique_ptr<Lv2Plugin> loadLv2(double rate, int maxBlock = 4096) {
    auto plugin = std::make_unique<Lv2Plugin>(KORVELIN_LV2_BINARY, rate, maxBlock);
    EXPECT_TRUE(plugin->ok()) << plugin->error();
    // A short-lived VST 2 instance supplies the starting values. Entry i of kControlPorts ties
    // port kFirstControlPort + i to the effect's parameter index, and the two need not be the same
    // number.
    auto vst = loadVst(static_cast<float>(rate));
    for (int i = 0; i < kNumControlPorts; ++i) {
        plugin->setControl(kFirstControlPort + i, vst->getParameter(kControlPorts[i].parameter));
    }
    return plugin;
}

struct Stereo {
    std::vector<float> left, right;
};

// Renders blocks through the LV2 instance; `settings` are set on the ports
// before the block of the same number.
Stereo renderLv2(Lv2Plugin& plugin, const std::vector<Block>& blocks,
                 const std::vector<std::vector<std::pair<int, float>>>& settings = {},
                 bool inPlace = false) {
    int total = 0;
    for (const Block& b : blocks) total += b.frames;
    // renderVst asks for noise with the same lengths and second arguments. The comparison between
    // the two binaries rests on both getting identical input.
    const std::vector<float> inL = noise(total, 1), inR = noise(total, 2);
    Stereo out{std::vector<float>(total), std::vector<float>(total)};
    int at = 0;
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        // The settings list may be shorter than the block list. Blocks past its end change nothing
        // and run on with the values set last.
        if (b < settings.size()) {
            for (const auto& [port, value] : settings[b]) plugin.setControl(port, value);
        }
        // The four pointers advance together by the frames already rendered, so the calls cut one
        // continuous signal into pieces and the output lands at the same position as its input.
        plugin.run(inL.data() + at, inR.data() + at, out.left.data() + at, out.right.data() + at,
                   blocks[b].frames, blocks[b].midi, inPlace);
        at += blocks[b].frames;
    }
    return out;
}

// The same through the VST 2 binary: parameters set before the block, events
// delivered before it, a program change after the rate (as the LV2 instance does).
Stereo renderVst(float rate, const std::vector<Block>& blocks,
                 const std::vector<std::vector<std::pair<int, float>>>& settings = {}) {
    // A new instance for each render, so no notes, tails or parameter changes from an earlier case
    // reach this one.
    auto plugin = loadVst(rate);
    plugin->open();
    plugin->setSampleRate(rate);
    plugin->setBlockSize(4096);
    plugin->setProgram(0);
    plugin->resume();
    int total = 0;
    for (const Block& b : blocks) total += b.frames;
    // Not const, unlike in renderLv2, because processReplacing below takes plain float pointers
    // for its inputs.
    std::vector<float> inL = noise(total, 1), inR = noise(total, 2);
    Stereo out{std::vector<float>(total), std::vector<float>(total)};
    int at = 0;
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        if (b < settings.size()) {
            for (const auto& [port, value] : settings[b]) {
                // The settings name LV2 ports, so the port is turned back into a table row and
                // from there into the parameter index. A port below kFirstControlPort, such as the
                // -1 of portOf, would index outside the table.
                plugin->setParameter(kControlPorts[port - kFirstControlPort].parameter, value);
            }
        }
        std::vector<host::MidiMessage> messages;
        for (const TimedMidi& m : blocks[b].midi) {
            // The frame stays relative to the block, the same count the LV2 side is given, so an
            // event falls on the same sample in both renders.
            messages.push_back({static_cast<int>(m.frame), m.status, m.data1, m.data2});
        }
        if (!messages.empty()) plugin->processEvents(messages);
        float* inputs[2] = {inL.data() + at, inR.data() + at};
        float* outputs[2] = {out.left.data() + at, out.right.data() + at};
        plugin->processReplacing(inputs, outputs, blocks[b].frames);
        at += blocks[b].frames;
    }
    return out;
}

// The first sample where two renders differ, or -1.
long firstDifference(const Stereo& a, const Stereo& b) {
    // Renders of unequal length count as differing from sample 0, so a test that expects -1 fails
    // instead of reading past the shorter one.
    if (a.left.size() != b.left.size()) return 0;
    for (std::size_t i = 0; i < a.left.size(); ++i) {
        // The bits are compared, not the values: 0.0 and -0.0 count as different, while two NaNs
        // with the same bits count as equal. A test that must exclude NaN has to check for it
        // separately.
        if (std::memcmp(&a.left[i], &b.left[i], 4) != 0 ||
            std::memcmp(&a.right[i], &b.right[i], 4) != 0) {
            return static_cast<long>(i);
        }
    }
    return -1;
}

// Sum of squares over the left channel alone, from sample `from` on. It serves to show that a
// render is not silence, since two silent renders would also compare as equal.
double energy(const Stereo& s, std::size_t from) {
    double e = 0.0;
    for (std::size_t i = from; i < s.left.size(); ++i) e += s.left[i] * s.left[i];
    return e;
}

// Looks a port up by its symbol, so the tests don't depend on the order of the table. An unknown
// symbol gives -1, which is no valid port.
int portOf(const char* symbol) {
    for (int i = 0; i < kNumControlPorts; ++i) {
        if (std::strcmp(kControlPorts[i].symbol(), symbol) == 0) return kFirstControlPort + i;
    }
    return -1;
}

// Notes on both kinds of channel, at frames inside their blocks, and a block
// pattern with the shortest and longest calls.
std::vector<Block> playedBlocks(const std::vector<int>& sizes) {
    // The list must hold at least six sizes, because blocks 1, 3 and 5 receive events. Block 5
    // needs three frames or more for its event at frame 2.
    std::vector<Block> blocks;
    for (int frames : sizes) blocks.push_back({frames, {}});
    // The second note is clamped into the block: with 7 frames it falls at min(5, 6) = 5, with 3
    // frames it would fall at 2.
    blocks[1].midi = {{0, 0x90, 45, 100}, {std::min(5, blocks[1].frames - 1), 0x91, 57, 90}};
    // With 333 frames the note-on falls at 166 and the note-off at 332, the last frame of the
    // call. Note 45, struck in block 1, is therefore held across a block boundary and released on
    // an edge.
    blocks[3].midi = {{blocks[3].frames / 2, 0x90, 52, 127}, {blocks[3].frames - 1, 0x80, 45, 0}};
    // Note 57 ends on the second channel, where block 1 started it, and 0x9F starts a note on the
    // sixteenth. Notes 52 and 60 are not released, so they are still held when the render ends.
    blocks[5].midi = {{1, 0x81, 57, 0}, {2, 0x9F, 60, 64}};
    return blocks;
}

// Plays the same noise, notes and port changes through both binaries and demands bit-identical
// output. The cases vary the sample rate and how the signal is cut into calls, down to a single
// frame and up to 4096, the maximum given to both instances.
TEST(Lv2Render, EqualsTheVstBinarySampleForSample) {
    const struct Case {
        const char* what;
        double rate;
        std::vector<int> sizes;
    } cases[] = {
        {"host blocks of 512 at 44.1 kHz", 44100.0, std::vector<int>(24, 512)},
        {"ragged calls at 48 kHz", 48000.0, {1, 7, 64, 333, 4096, 1000, 2, 511, 4096, 3000}},
        {"one call the announced maximum", 96000.0, {4096, 4096, 4096, 4096, 4096, 4096}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<Block> blocks = playedBlocks(c.sizes);
        // Entry b applies before block b. The empty second entry lets block 1 run on the values of
        // block 0, and blocks from the fifth on keep the last ones.
        const std::vector<std::vector<std::pair<int, float>>> settings = {
            {{portOf("feedback_level"), 0.6f}, {portOf("feedback_cutoff"), 0.45f}},
            {},
            {{portOf("mix"), 0.7f}, {portOf("portamento"), 0.3f}},
            {{portOf("feedback_sustain"), 0.8f}, {portOf("volume"), 0.9f}},
        };
        auto lv2 = loadLv2(c.rate);
        const Stereo ours = renderLv2(*lv2, blocks, settings);
        const Stereo theirs = renderVst(static_cast<float>(c.rate), blocks, settings);
        EXPECT_EQ(firstDifference(ours, theirs), -1);
        // Rules out a match between two silent renders.
        EXPECT_GT(energy(ours, 0), 1.0);
    }
}

// Renders the same blocks once with separate buffers and once with the outputs laid over the
// inputs. An effect that wrote an output sample before it had read the input at that place would
// differ here.
TEST(Lv2Render, SharedInputAndOutputBuffersGiveTheSameSamples) {
    // Six sizes, the fewest playedBlocks accepts. Two instances are needed because a second render
    // on the same one would start from the state the first left behind.
    const std::vector<Block> blocks = playedBlocks({256, 1024, 77, 4096, 500, 1500});
    auto apart = loadLv2(44100.0);
    auto shared = loadLv2(44100.0);
    EXPECT_EQ(firstDifference(renderLv2(*apart, blocks), renderLv2(*shared, blocks, {}, true)), -1);
}

TEST(Lv2Render, PortsThatDoNotMoveLeaveTheEffectsValueAlone) {
    // A restored program sets the feedback level; the port, unchanged since,
    // must not overwrite it at the next run.
    auto plugin = loadLv2(44100.0);
    // A save gives a complete state in the plug-in's own layout, which the test then edits in
    // place. at() throws if a key is absent, so a missing value can't go unnoticed.
    SavedState state;
    ASSERT_EQ(plugin->save(&state), LV2_STATE_SUCCESS);
    StateValue& bank = state.at(kPrefix + "bank");
    const float level = 0.9f;
    // Float 18 of the record, at byte 4 * 18 = 72, is the feedback level. No record offset is
    // added, so this edits program 0.
    std::memcpy(bank.bytes.data() + 4 * 18, &level, 4);
    ASSERT_EQ(plugin->restore(state), LV2_STATE_SUCCESS);
    float in[64] = {}, out[2][64];
    // This run carries the check: setControl was last called in loadLv2, before the restore, so
    // the port still holds the old value while the program holds 0.9. A plug-in that copied its
    // ports on every run would lose the restored level here.
    plugin->run(in, in, out[0], out[1], 64);
    SavedState after;
    ASSERT_EQ(plugin->save(&after), LV2_STATE_SUCCESS);
    float saved;
    std::memcpy(&saved, after.at(kPrefix + "bank").bytes.data() + 4 * 18, 4);
    // Exact equality is right, since the four bytes should come back as they went in.
    EXPECT_EQ(saved, level);
    // Moving the port then wins, and lands in the program.
    plugin->setControl(portOf("feedback_level"), 0.25f);
    plugin->run(in, in, out[0], out[1], 64);
    ASSERT_EQ(plugin->save(&after), LV2_STATE_SUCCESS);
    std::memcpy(&saved, after.at(kPrefix + "bank").bytes.data() + 4 * 18, 4);
    // 0.25 has an exact float representation, so this comparison needs no tolerance either.
    EXPECT_EQ(saved, 0.25f);
}

// Goes to the binary's entry point directly, because Lv2Plugin supplies urid:map itself and so
// can't show the refusal. The library object is declared first and must stay loaded while the
// entry point and descriptor are used.
TEST(Lv2Instance, RefusesAHostWithoutUridMap) {
    std::string error;
    const host::DynamicLibrary library(KORVELIN_LV2_BINARY, &error);
    ASSERT_TRUE(library.loaded()) << error;
    using Entry = const LV2_Descriptor* (*)(std::uint32_t);
    const auto entry = reinterpret_cast<Entry>(library.symbol("lv2_descriptor"));
    ASSERT_NE(entry, nullptr);
    const LV2_Descriptor* descriptor = entry(0);
    ASSERT_NE(descriptor, nullptr);
    EXPECT_STREQ(descriptor->URI, lv2::kPluginUri);
    // A null descriptor ends the enumeration, so the binary offers exactly one plug-in, at index
    // 0.
    EXPECT_EQ(entry(1), nullptr);
    // LV2 feature arrays end with a null pointer. This one holds nothing but that terminator,
    // which is a valid, empty list.
    const LV2_Feature* none[] = {nullptr};
    EXPECT_EQ(descriptor->instantiate(descriptor, 44100.0, "", none), nullptr);
}

TEST(Lv2Notify, ReportsTheEnvelopeLevelsToTheEditor) {
    auto plugin = loadLv2(44100.0, 0);  // no options: any block length still works
    UridMap& urids = plugin->urids();
    // Sized for the longest call below, 2048 frames. The same silent buffer feeds both input
    // channels.
    std::vector<float> in(2048, 0.0f), outL(2048), outR(2048);
    // 1/30 s is 1470 frames: the first short call reports nothing.
    plugin->run(in.data(), in.data(), outL.data(), outR.data(), 1000, {{0, 0x90, 45, 127}});
    EXPECT_EQ(plugin->notify()->atom.type, urids.map(LV2_ATOM__Sequence));
    // An atom's size leaves out its own header, so a sequence without events has exactly the size
    // of its body struct.
    EXPECT_EQ(plugin->notify()->atom.size, sizeof(LV2_Atom_Sequence_Body));
    // Brings the total to 2000 frames, past the 1470 of one interval but short of the 2940 of two,
    // so exactly one report is due.
    plugin->run(in.data(), in.data(), outL.data(), outR.data(), 1000);
    int reports = 0;
    LV2_ATOM_SEQUENCE_FOREACH(plugin->notify(), event) {
        ++reports;
        ASSERT_EQ(event->body.type, urids.map(LV2_ATOM__Object));
        const auto* object = reinterpret_cast<const LV2_Atom_Object*>(&event->body);
        EXPECT_EQ(object->body.otype, urids.map(kPrefix + "Envelopes"));
        // Stays null when the object has no such property, so the check after the lookup also
        // proves the key is present. The 0 at the end of the lookup's arguments terminates its
        // list of keys.
        const LV2_Atom* levels = nullptr;
        lv2_atom_object_get(object, urids.map(kPrefix + "levels"), &levels, 0);
        ASSERT_NE(levels, nullptr);
        ASSERT_EQ(levels->type, urids.map(LV2_ATOM__Vector));
        const auto* vector = reinterpret_cast<const LV2_Atom_Vector*>(levels);
        EXPECT_EQ(vector->body.child_type, urids.map(LV2_ATOM__Float));
        // The vector's body begins with the size and type of its elements, 8 bytes in all, and the
        // floats follow. 88 levels thus make a size of 8 + 88 * 4 = 360.
        ASSERT_EQ((levels->size - sizeof(LV2_Atom_Vector_Body)) / sizeof(float), 88u);
        // The elements lie directly behind the vector struct, so one step past it is the first
        // float.
        const float* values = reinterpret_cast<const float*>(vector + 1);
        // Note 45 is key 33, struck 2000 frames ago; key 34 holds no note.
        EXPECT_GT(values[33], values[34]);
    }
    EXPECT_EQ(reports, 1);

    // A buffer too small for the report still holds a valid, empty sequence.
    plugin->setNotifyCapacity(64);
    // 2048 frames are more than one interval by themselves, so a report falls due in this call.
    // Its 88 floats alone take 352 bytes and can't fit into 64.
    plugin->run(in.data(), in.data(), outL.data(), outR.data(), 2048);
    EXPECT_EQ(plugin->notify()->atom.type, urids.map(LV2_ATOM__Sequence));
    EXPECT_EQ(plugin->notify()->atom.size, sizeof(LV2_Atom_Sequence_Body));
}

// A folder of the test's own, removed afterwards.
class TemporaryFolder {
public:
    TemporaryFolder() {
        // mkdtemp writes the chosen name over the X's, so the pattern has to be a writable array
        // and not a pointer to a literal. path_ keeps its own copy, since the array ends with the
        // constructor.
        char pattern[] = "/tmp/korvelin-lv2-XXXXXX";
        path_ = ::mkdtemp(pattern);
    }
    // Removes whatever the test or the plug-in put below the folder. The tests declare the folder
    // first, so it is destroyed last, after the instances that may use files in it.
    ~TemporaryFolder() { std::filesystem::remove_all(path_); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Reads the first text of a program's tuning field. For program 2 the field begins at 2 * 7076 +
// 6876 = 21028. The text ends at its zero byte or after 199 bytes, so the read stays inside the
// record.
std::string bankPath(const SavedState& state, int program) {
    const char* field = reinterpret_cast<const char*>(state.at(kPrefix + "bank").bytes.data() +
                                                      program * kRecordBytes + kPathOffset);
    return std::string(field, ::strnlen(field, 199));
}

// Replaces the whole field, not only its first text: the memset also wipes a mapping name stored
// behind it. An empty path therefore leaves the program without any tuning file. The path must be
// at most 199 bytes long, so that a zero still follows it.
void setBankPath(SavedState& state, int program, const std::string& path) {
    char* field = reinterpret_cast<char*>(state.at(kPrefix + "bank").bytes.data() +
                                          program * kRecordBytes + kPathOffset);
    std::memset(field, 0, 200);
    std::memcpy(field, path.data(), path.size());
}

// Binary mode keeps the bytes as they are, so the result can be compared with saved contents. A
// file that can't be opened reads as an empty string, not as an error.
std::string fileText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// Stands in for the host's makePath feature: it answers a file name with a path in `folder`. The
// feature struct stores this object's address, so the object must not be copied or moved and must
// outlive the restore call that uses it.
struct MakePath {
    std::string folder;
    LV2_State_Make_Path feature{this, make};
    static char* make(LV2_State_Make_Path_Handle handle, const char* name) {
        const std::string path = static_cast<MakePath*>(handle)->folder + "/" + name;
        // The string passes to the plug-in, which frees it under LV2's makePath contract, so it
        // has to come from malloc, as strdup's does.
        return ::strdup(path.c_str());
    }
};

// Note 57 sounds from sample 0 and is released at 2 * 2048 + 100 = 4196 of 8192, so a render
// covers both the held note and its tail.
const std::vector<Block> kRingingBlocks = {
    {2048, {{0, 0x90, 57, 110}}}, {2048, {}}, {2048, {{100, 0x80, 57, 0}}}, {2048, {}}};

// Follows a tuning map through a session: the file's path goes into a bank, the save embeds the
// file's bytes, the file is deleted, and a restore with a host folder recreates it there. The
// sound is compared with a render made while the file still existed.
TEST(Lv2State, ASessionKeepsItsTuningWhereTheMapFileIsGone) {
    TemporaryFolder folder;
    const std::string map = folder.path() + "/just.tun";
    // Works on a copy, because the test later deletes the file.
    std::filesystem::copy_file(KORVELIN_PLUGIN_DATA "/just.tun", map);

    // A session whose program 2, current, names a map.
    auto first = loadLv2(44100.0);
    SavedState session;
    ASSERT_EQ(first->save(&session), LV2_STATE_SUCCESS);
    setBankPath(session, 2, map);
    setBankPath(session, 5, map);  // the same map twice is carried once
    // The program value is a 32-bit integer in the machine's byte order, so its four bytes are
    // overwritten directly.
    const std::int32_t two = 2;
    std::memcpy(session.at(kPrefix + "program").bytes.data(), &two, 4);
    // The first save only provided a layout to edit. The instance has to take the edited state in
    // before the next save can embed the file that state names.
    ASSERT_EQ(first->restore(session), LV2_STATE_SUCCESS);
    SavedState saved;
    ASSERT_EQ(first->save(&saved), LV2_STATE_SUCCESS);
    // The number in the key is that of the lowest program naming the file. Program 5 names the
    // same path and gets no key of its own.
    ASSERT_TRUE(saved.count(kPrefix + "tuning-map-2"));
    EXPECT_FALSE(saved.count(kPrefix + "tuning-map-5"));
    EXPECT_EQ(saved.at(kPrefix + "tuning-map-2").type, first->urids().map(LV2_ATOM__Chunk));
    const auto& carried = saved.at(kPrefix + "tuning-map-2").bytes;
    // The contents are carried byte for byte, not in a parsed or rewritten form.
    EXPECT_EQ(std::string(carried.begin(), carried.end()), fileText(map));

    // Restored with the file in place: the reference sound of the session.
    auto withFile = loadLv2(44100.0);
    ASSERT_EQ(withFile->restore(saved), LV2_STATE_SUCCESS);
    // Rendered before the file is removed below, from a new instance that nothing has played
    // through yet. The later renders also use new instances, so the tuning is what can differ.
    const Stereo reference = renderLv2(*withFile, kRingingBlocks);

    // On a machine without the file, into the host's folder for the instance.
    std::filesystem::remove(map);
    MakePath makePath{folder.path() + "/session"};
    // The plug-in is only told paths in this folder. The folder itself has to exist before the
    // restore.
    std::filesystem::create_directory(makePath.folder);
    const LV2_Feature makePathFeature{LV2_STATE__makePath, &makePath.feature};
    const LV2_Feature* features[] = {&makePathFeature, nullptr};
    auto moved = loadLv2(44100.0);
    ASSERT_EQ(moved->restore(saved, features), LV2_STATE_SUCCESS);
    EXPECT_EQ(firstDifference(renderLv2(*moved, kRingingBlocks), reference), -1);

    SavedState resaved;
    ASSERT_EQ(moved->save(&resaved), LV2_STATE_SUCCESS);
    // Both programs must now name a copy in the host's folder, although only program 2 carried the
    // bytes. rfind(prefix, 0) == 0 tests that the path starts with the prefix.
    for (int program : {2, 5}) {
        const std::string copy = bankPath(resaved, program);
        EXPECT_EQ(copy.rfind(makePath.folder + "/", 0), 0u)
            << "program " << program << ": " << copy;
        EXPECT_EQ(fileText(copy), std::string(carried.begin(), carried.end()));
    }

    // The tuning made a difference: standard tuning rings otherwise.
    auto standard = loadLv2(44100.0);
    // Without this check the equality above could hold because the map had no audible effect.
    EXPECT_NE(firstDifference(renderLv2(*standard, kRingingBlocks), reference), -1);
}

// The same journey as above, but the restore gets no makePath feature. The copy must then appear
// under XDG_CACHE_HOME, which is pointed into the temporary folder while the instance is created
// and restored.
TEST(Lv2State, WithoutAHostFolderTheMapGoesToTheUsersCache) {
    TemporaryFolder folder;
    const std::string map = folder.path() + "/octave_up.tun";
    std::filesystem::copy_file(KORVELIN_PLUGIN_DATA "/octave_up.tun", map);
    auto first = loadLv2(44100.0);
    SavedState saved;
    ASSERT_EQ(first->save(&saved), LV2_STATE_SUCCESS);
    // Program 0 is used here, so the program value of the saved state is left as it is.
    setBankPath(saved, 0, map);
    ASSERT_EQ(first->restore(saved), LV2_STATE_SUCCESS);
    ASSERT_EQ(first->save(&saved), LV2_STATE_SUCCESS);
    std::filesystem::remove(map);

    ::setenv("XDG_CACHE_HOME", (folder.path() + "/cache").c_str(), 1);
    // Created after the variable is set, so it holds for construction and restore alike.
    auto moved = loadLv2(44100.0);
    ASSERT_EQ(moved->restore(saved), LV2_STATE_SUCCESS);
    ::unsetenv("XDG_CACHE_HOME");
    SavedState resaved;
    ASSERT_EQ(moved->save(&resaved), LV2_STATE_SUCCESS);
    const std::string copy = bankPath(resaved, 0);
    // The folder below the cache is fixed, but the file's own name is left open. The check asks
    // only for the prefix and then compares the contents.
    EXPECT_EQ(copy.rfind(folder.path() + "/cache/korvelin/tunings/", 0), 0u) << copy;
    EXPECT_EQ(fileText(copy), fileText(KORVELIN_PLUGIN_DATA "/octave_up.tun"));
}

// A program's whole tuning field: its first text and the text after that one's zero.
void setBankField(SavedState& state, int program, const std::string& first,
                  const std::string& after) {
    // Has to come first, because it clears all 200 bytes. That leaves the zero between the two
    // texts and the zero after the second.
    setBankPath(state, program, first);
    char* field = reinterpret_cast<char*>(state.at(kPrefix + "bank").bytes.data() +
                                          program * kRecordBytes + kPathOffset);
    // With a first text of 40 bytes, its zero is byte 40 and the second text starts at byte 41. An
    // empty first text puts the second at byte 1. Both texts and their two zeros must fit into the
    // 200 bytes.
    std::memcpy(field + first.size() + 1, after.data(), after.size());
}

std::string bankFieldAfter(const SavedState& state, int program) {
    const std::string first = bankPath(state, program);
    const char* field = reinterpret_cast<const char*>(state.at(kPrefix + "bank").bytes.data() +
                                                      program * kRecordBytes + kPathOffset);
    const char* after = field + first.size() + 1;
    // The length is bounded by what remains of the field: after a first text of 40 bytes, 200 - 41
    // = 159 = 199 - 40.
    return std::string(after, ::strnlen(after, 199 - first.size()));
}

std::string keyText(const SavedState& state, const std::string& key) {
    const auto found = state.find(kPrefix + key);
    // A marker rather than an empty string, so that a missing key can be told from a value without
    // bytes.
    if (found == state.end()) return "(none)";
    return std::string(found->second.bytes.begin(), found->second.bytes.end());
}

// Keys across the keyboard ringing at once, so that a retuning shows.
const std::vector<Block> kChordBlocks = {
    {2048, {{0, 0x90, 48, 110}, {3, 0x90, 55, 100}, {7, 0x90, 62, 100}, {11, 0x90, 64, 90}}},
    {2048, {{5, 0x90, 67, 100}, {9, 0x90, 71, 100}}},
    {2048, {}}};

// The saved session rendered from a fresh instance, with program 2's field emptied first
// when `standard` is set.
Stereo renderRestored(const SavedState& state, const LV2_Feature* const* features = nullptr,
                      bool standard = false) {
    // Edits a copy, so the caller's state can be rendered again unchanged. Clearing the path also
    // clears the mapping name behind it, which leaves program 2 without either file.
    SavedState copy = state;
    if (standard) setBankPath(copy, 2, "");
    auto plugin = loadLv2(44100.0);
    EXPECT_EQ(plugin->restore(copy, features), LV2_STATE_SUCCESS);
    return renderLv2(*plugin, kChordBlocks);
}

// Takes a Scala scale and a keyboard mapping, together and each alone, through save, loss of the
// files and restore. It checks which keys carry the contents, that the sound survives, and how the
// programs name the copies afterwards.
TEST(Lv2State, AScalaScaleAndItsMappingTravelWithTheSession) {
    const struct Case {
        const char* what;
        bool scale, mapping;
    } cases[] = {{"a pair from one folder", true, true},
                 {"a scale alone", true, false},
                 {"a mapping alone", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TemporaryFolder folder;
        const std::string scale = folder.path() + "/just7.scl";
        const std::string mapping = folder.path() + "/white_keys.kbm";
        std::filesystem::copy_file(KORVELIN_PLUGIN_DATA "/just7.scl", scale);
        std::filesystem::copy_file(KORVELIN_PLUGIN_DATA "/white_keys.kbm", mapping);

        // A session whose program 2, current, names the files; program 6 names them again.
        auto first = loadLv2(44100.0);
        SavedState session;
        ASSERT_EQ(first->save(&session), LV2_STATE_SUCCESS);
        const std::string firstText = c.scale ? scale : "";
        // The mapping follows the prefix "kbm:". Beside a scale it is given by bare name, to be
        // found in the scale's folder; without a scale there is no folder to start from, so the
        // full path is used.
        const std::string after = !c.mapping ? ""
                                  : c.scale  ? "kbm:white_keys.kbm"
                                             : "kbm:" + mapping;
        setBankField(session, 2, firstText, after);
        // Program 6 gives the mapping by its full path even where program 2 uses the bare name.
        // The two spellings mean one file, and the checks below expect it to be carried only once.
        setBankField(session, 6, firstText, c.mapping ? "kbm:" + mapping : "");
        const std::int32_t two = 2;
        std::memcpy(session.at(kPrefix + "program").bytes.data(), &two, 4);
        ASSERT_EQ(first->restore(session), LV2_STATE_SUCCESS);
        SavedState saved;
        ASSERT_EQ(first->save(&saved), LV2_STATE_SUCCESS);
        // Each file once, under the first program naming it.
        EXPECT_EQ(keyText(saved, "tuning-map-2"), c.scale ? fileText(scale) : "(none)");
        EXPECT_EQ(keyText(saved, "keyboard-mapping-2"), c.mapping ? fileText(mapping) : "(none)");
        EXPECT_EQ(keyText(saved, "tuning-map-6"), "(none)");
        EXPECT_EQ(keyText(saved, "keyboard-mapping-6"), "(none)");

        // Must be rendered while the files still exist, since it is what the restored session is
        // measured against.
        const Stereo reference = renderRestored(saved);
        EXPECT_NE(firstDifference(renderRestored(saved, nullptr, true), reference), -1)
            << "the files make a difference";

        // On a machine without the files, into the host's folder for the instance.
        std::filesystem::remove(scale);
        std::filesystem::remove(mapping);
        MakePath makePath{folder.path() + "/session"};
        std::filesystem::create_directory(makePath.folder);
        const LV2_Feature makePathFeature{LV2_STATE__makePath, &makePath.feature};
        const LV2_Feature* features[] = {&makePathFeature, nullptr};
        auto moved = loadLv2(44100.0);
        ASSERT_EQ(moved->restore(saved, features), LV2_STATE_SUCCESS);
        EXPECT_EQ(firstDifference(renderLv2(*moved, kChordBlocks), reference), -1);

        SavedState resaved;
        ASSERT_EQ(moved->save(&resaved), LV2_STATE_SUCCESS);
        // Program 6 had no contents stored under its own number, yet it must be led to the same
        // copies as program 2.
        for (int program : {2, 6}) {
            SCOPED_TRACE(program);
            const std::string scaleCopy = bankPath(resaved, program);
            const std::string rest = bankFieldAfter(resaved, program);
            if (c.scale) {
                EXPECT_EQ(scaleCopy.rfind(makePath.folder + "/", 0), 0u) << scaleCopy;
                // The copy keeps its extension, not necessarily its name.
                EXPECT_TRUE(scaleCopy.ends_with(".scl")) << scaleCopy;
                EXPECT_EQ(fileText(scaleCopy), fileText(KORVELIN_PLUGIN_DATA "/just7.scl"));
            } else {
                EXPECT_EQ(scaleCopy, "");
            }
            if (c.mapping) {
                EXPECT_EQ(rest.rfind("kbm:", 0), 0u) << rest;
                // The check before this one doesn't stop the test, and substr(4) throws on a text
                // shorter than four characters. Such a text has already been reported, so the loop
                // goes on to the next program.
                if (rest.size() < 4) continue;
                // Beside the scale's copy, the mapping's copy goes by its bare name.
                const std::string mappingCopy =
                    c.scale ? makePath.folder + "/" + rest.substr(4) : rest.substr(4);
                if (c.scale) {
                    // A bare name has no slash. Only such a name makes the path put together above
                    // point into the host's folder.
                    EXPECT_EQ(rest.find('/'), std::string::npos) << rest;
                }
                EXPECT_EQ(mappingCopy.rfind(makePath.folder + "/", 0), 0u) << mappingCopy;
                EXPECT_TRUE(mappingCopy.ends_with(".kbm")) << mappingCopy;
                EXPECT_EQ(fileText(mappingCopy), fileText(KORVELIN_PLUGIN_DATA "/white_keys.kbm"));
            } else {
                EXPECT_EQ(rest, "");
            }
        }
    }
}

// Restores a session whose embedded contents are neither a scale nor a mapping. The restore must
// still succeed, the keys must sound as with no tuning named, and nothing may be written to disk.
TEST(Lv2State, ScalaContentsTheReadersRefuseChangeNothingHarmful) {
    TemporaryFolder folder;
    auto first = loadLv2(44100.0);
    SavedState saved;
    ASSERT_EQ(first->save(&saved), LV2_STATE_SUCCESS);
    const std::int32_t two = 2;
    std::memcpy(saved.at(kPrefix + "program").bytes.data(), &two, 4);
    // Program 2, current, names a pair that is gone; the state holds what no reader takes,
    // and a mapping for program 7, whose field names none.
    setBankField(saved, 2, folder.path() + "/gone/x.scl", "kbm:y.kbm");
    const LV2_URID chunk = first->urids().map(LV2_ATOM__Chunk);
    // Wraps text as the plug-in saves file contents: a chunk of plain bytes. With type and flags
    // in order, only the contents themselves are left to be refused.
    auto value = [&](const std::string& text) {
        return StateValue{chunk, LV2_STATE_IS_POD, {text.begin(), text.end()}};
    };
    saved[kPrefix + "tuning-map-2"] = value("no scale at all\n");
    // The length is given because the text begins with a zero byte, where a plain C string would
    // already end.
    saved[kPrefix + "keyboard-mapping-2"] = value(std::string("\0\xff", 2));
    saved[kPrefix + "keyboard-mapping-7"] = value("! a stray mapping\n");

    ::setenv("XDG_CACHE_HOME", (folder.path() + "/cache").c_str(), 1);
    const Stereo restored = renderRestored(saved);
    ::unsetenv("XDG_CACHE_HOME");
    // The second render empties program 2's field first, so it has no file to look for and gives
    // the standard tuning to compare with.
    EXPECT_EQ(firstDifference(restored, renderRestored(saved, nullptr, true)), -1)
        << "the keys keep the standard tuning";
    for (const std::vector<float>* samples : {&restored.left, &restored.right}) {
        // The comparison above works on bits and would accept the same NaN in both renders, so the
        // samples are checked for themselves.
        for (float v : *samples) ASSERT_TRUE(std::isfinite(v));
    }
    // The plug-in must not recreate the folder named by the stale path in order to put a file
    // there.
    EXPECT_FALSE(std::filesystem::exists(folder.path() + "/gone"));
    // Nothing a reader refuses was written anywhere.
    EXPECT_FALSE(std::filesystem::exists(folder.path() + "/cache/korvelin/tunings") &&
                 !std::filesystem::is_empty(folder.path() + "/cache/korvelin/tunings"));
}

// A folder that is no absolute path, as some hosts hand back the name they were given:
// the copy goes to the user's cache instead, never to the host's working folder.
TEST(Lv2State, AHostFolderThatIsNoAbsolutePathIsNotUsed) {
    TemporaryFolder folder;
    const std::string map = folder.path() + "/octave_up.tun";
    std::filesystem::copy_file(KORVELIN_PLUGIN_DATA "/octave_up.tun", map);
    auto first = loadLv2(44100.0);
    SavedState saved;
    ASSERT_EQ(first->save(&saved), LV2_STATE_SUCCESS);
    setBankPath(saved, 0, map);
    ASSERT_EQ(first->restore(saved), LV2_STATE_SUCCESS);
    ASSERT_EQ(first->save(&saved), LV2_STATE_SUCCESS);
    std::filesystem::remove(map);

    // Returns the name exactly as it was given, which is a relative path. The handle isn't needed,
    // so the parameter has no name.
    struct Relative {
        LV2_State_Make_Path feature{this, make};
        static char* make(LV2_State_Make_Path_Handle, const char* name) { return ::strdup(name); }
    } relative;
    const LV2_Feature makePathFeature{LV2_STATE__makePath, &relative.feature};
    const LV2_Feature* features[] = {&makePathFeature, nullptr};
    // The working directory belongs to the whole process. It is kept here and put back after the
    // restore, or later tests would run in a folder that has been deleted.
    const std::filesystem::path working = std::filesystem::current_path();
    std::filesystem::create_directory(folder.path() + "/started-here");
    // An empty folder made for this purpose: a file written to a relative path would land in it
    // and show in the is_empty check.
    std::filesystem::current_path(folder.path() + "/started-here");
    ::setenv("XDG_CACHE_HOME", (folder.path() + "/cache").c_str(), 1);
    auto moved = loadLv2(44100.0);
    // The status is kept and checked only after the environment and the working directory are
    // back, because a failing ASSERT leaves the test at once.
    const LV2_State_Status status = moved->restore(saved, features);
    ::unsetenv("XDG_CACHE_HOME");
    std::filesystem::current_path(working);
    ASSERT_EQ(status, LV2_STATE_SUCCESS);
    EXPECT_TRUE(std::filesystem::is_empty(folder.path() + "/started-here"));
    SavedState resaved;
    ASSERT_EQ(moved->save(&resaved), LV2_STATE_SUCCESS);
    const std::string copy = bankPath(resaved, 0);
    EXPECT_EQ(copy.rfind(folder.path() + "/cache/korvelin/tunings/", 0), 0u) << copy;
    EXPECT_EQ(fileText(copy), fileText(KORVELIN_PLUGIN_DATA "/octave_up.tun"));
}

// Saved contents larger than any reader takes are never written: the program keeps the
// path it named and the keys the standard tuning, as for a file that is gone.
TEST(Lv2State, ContentsOverTheReadersLimitAreNeverWritten) {
    TemporaryFolder folder;
    auto first = loadLv2(44100.0);
    SavedState saved;
    ASSERT_EQ(first->save(&saved), LV2_STATE_SUCCESS);
    const std::int32_t two = 2;
    // Makes program 2 current, so one oversized value belongs to the program in use and the other,
    // for program 3, to one that isn't.
    std::memcpy(saved.at(kPrefix + "program").bytes.data(), &two, 4);
    const LV2_URID chunk = first->urids().map(LV2_ATOM__Chunk);
    auto value = [&](const std::string& text) {
        return StateValue{chunk, LV2_STATE_IS_POD, {text.begin(), text.end()}};
    };
    // Files each reader takes but for their size: comments padding them past 1 MiB.
    const std::string scale = fileText(KORVELIN_PLUGIN_DATA "/just7.scl");
    const std::string map = fileText(KORVELIN_PLUGIN_DATA "/just.tun");
    // 1 MiB is 1048576 bytes. The scale is padded with newlines to 1048577, one byte over the
    // limit, and the map to 104857600, a hundred times the limit.
    const std::size_t limit = std::size_t{1} << 20;
    setBankField(saved, 2, folder.path() + "/gone/x.scl", "");
    saved[kPrefix + "tuning-map-2"] = value(scale + std::string(limit + 1 - scale.size(), '\n'));
    setBankField(saved, 3, folder.path() + "/gone/t.tun", "");
    saved[kPrefix + "tuning-map-3"] = value(map + std::string(limit * 100 - map.size(), '\n'));

    ::setenv("XDG_CACHE_HOME", (folder.path() + "/cache").c_str(), 1);
    auto plugin = loadLv2(44100.0);
    // Kept for later, so that the variable is unset before an ASSERT can end the test.
    const LV2_State_Status status = plugin->restore(saved);
    ::unsetenv("XDG_CACHE_HOME");
    ASSERT_EQ(status, LV2_STATE_SUCCESS);
    // Either outcome passes: the folder was never made, or it was made and left empty. The exists
    // test comes first because is_empty throws on a missing path.
    EXPECT_FALSE(std::filesystem::exists(folder.path() + "/cache/korvelin/tunings") &&
                 !std::filesystem::is_empty(folder.path() + "/cache/korvelin/tunings"))
        << "a copy was written";
    SavedState resaved;
    ASSERT_EQ(plugin->save(&resaved), LV2_STATE_SUCCESS);
    EXPECT_EQ(bankPath(resaved, 2), folder.path() + "/gone/x.scl");
    EXPECT_EQ(bankPath(resaved, 3), folder.path() + "/gone/t.tun");
    // The refused contents are not passed on by the next save either, while the path above is
    // kept.
    EXPECT_EQ(keyText(resaved, "tuning-map-2"), "(none)");
    EXPECT_EQ(keyText(resaved, "tuning-map-3"), "(none)");
}

// A pipe as a program's map keeps neither a restore nor a save waiting: named by the
// restored state, or put where the map was after the restore.
TEST(Lv2State, APipeAsAMapKeepsNeitherRestoreNorSaveWaiting) {
    TemporaryFolder folder;
    const std::string path = folder.path() + "/map.tun";
    // A writer that comes and goes ends a read that waits on the pipe.
    auto release = [&] {
        // A non-blocking open for writing fails at once when nobody has the pipe open for reading,
        // so calling this without a waiting reader is harmless. With a reader there, opening lets
        // a blocked open go on, and closing gives the read its end of file.
        const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
    };
    auto first = loadLv2(44100.0);
    SavedState session;
    ASSERT_EQ(first->save(&session), LV2_STATE_SUCCESS);
    // Only the name goes into the state. Nothing exists at that path yet, and each block below
    // puts its own kind of file there.
    setBankPath(session, 0, path);
    {
        SCOPED_TRACE("named by the state");
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        auto plugin = loadLv2(44100.0);
        // Made right before the call it watches and asked right after it. The save further down
        // gets a guard of its own, so a failure shows which of the two waited.
        HangGuard restoring(release);
        EXPECT_EQ(plugin->restore(session), LV2_STATE_SUCCESS);
        EXPECT_TRUE(restoring.returned()) << "the restore waited";
        SavedState saved;
        HangGuard saving(release);
        EXPECT_EQ(plugin->save(&saved), LV2_STATE_SUCCESS);
        EXPECT_TRUE(saving.returned()) << "the save waited";
        EXPECT_EQ(keyText(saved, "tuning-map-0"), "(none)");
        // Clears the path for the next block: copy_file without options refuses to replace an
        // existing file.
        std::filesystem::remove(path);
    }
    {
        SCOPED_TRACE("put there after the restore");
        std::filesystem::copy_file(KORVELIN_PLUGIN_DATA "/just.tun", path);
        auto plugin = loadLv2(44100.0);
        // The restore finds an ordinary, readable map here. The pipe takes its place only
        // afterwards, so this block tests the save alone.
        ASSERT_EQ(plugin->restore(session), LV2_STATE_SUCCESS);
        std::filesystem::remove(path);
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        SavedState saved;
        HangGuard saving(release);
        EXPECT_EQ(plugin->save(&saved), LV2_STATE_SUCCESS);
        EXPECT_TRUE(saving.returned()) << "the save waited";
        // A map that could be read at the restore is still not carried once its path holds a pipe.
        EXPECT_EQ(keyText(saved, "tuning-map-0"), "(none)");
    }
}

// Restores a state that holds a program number and no bank. That must succeed, select the program
// and leave all 32 records as they were.
TEST(Lv2State, APresetIsAProgramChange) {
    auto plugin = loadLv2(44100.0);
    SavedState bank;
    ASSERT_EQ(plugin->save(&bank), LV2_STATE_SUCCESS);
    const float level = 0.77f;
    // Program 7's feedback level lies at 7 * 7076 + 72 = 49604. Changing it first makes the bank
    // differ from the default one, so a preset that reset the bank would show.
    std::memcpy(bank.at(kPrefix + "bank").bytes.data() + 7 * kRecordBytes + 4 * 18, &level, 4);
    ASSERT_EQ(plugin->restore(bank), LV2_STATE_SUCCESS);

    // What the bundle's presets hold: the program's number alone.
    SavedState preset;
    // The value's bytes are copied from this variable's address up to four bytes further, giving a
    // 32-bit integer in the machine's byte order.
    const std::int32_t seven = 7;
    preset[kPrefix + "program"] = {plugin->urids().map(LV2_ATOM__Int),
                                   LV2_STATE_IS_POD,
                                   {reinterpret_cast<const std::uint8_t*>(&seven),
                                    reinterpret_cast<const std::uint8_t*>(&seven) + 4}};
    ASSERT_EQ(plugin->restore(preset), LV2_STATE_SUCCESS);
    SavedState after;
    ASSERT_EQ(plugin->save(&after), LV2_STATE_SUCCESS);
    std::int32_t program;
    std::memcpy(&program, after.at(kPrefix + "program").bytes.data(), 4);
    EXPECT_EQ(program, 7);
    // The bank is untouched by the change: program 7 still holds its level.
    EXPECT_EQ(after.at(kPrefix + "bank").bytes, bank.at(kPrefix + "bank").bytes);
}

// Feeds one instance a series of invalid states. Each must be refused as a whole, leaving bank and
// current program byte for byte as they were, also where part of the state is valid by itself.
TEST(Lv2State, BrokenStatesChangeNothing) {
    auto plugin = loadLv2(44100.0);
    SavedState before;
    ASSERT_EQ(plugin->save(&before), LV2_STATE_SUCCESS);
    // Fixes the saved size, on which the offsets and the shortened copies in these tests rest.
    ASSERT_EQ(before.at(kPrefix + "bank").bytes.size(), kBankBytes);
    const LV2_URID integer = plugin->urids().map(LV2_ATOM__Int);

    auto programOf = [&](std::int32_t p) {
        return StateValue{integer,
                          LV2_STATE_IS_POD,
                          {reinterpret_cast<const std::uint8_t*>(&p),
                           reinterpret_cast<const std::uint8_t*>(&p) + 4}};
    };
    StateValue bank = before.at(kPrefix + "bank");
    // Changes 32 floats, at indices 0, 41, up to 31 * 41 = 1271. The last lies at byte 5084,
    // before the text field at 6876, so only program 0's numbers change and no path does. XOR with
    // a nonzero value is certain to alter each byte it touches.
    for (std::size_t i = 0; i < 32 * 41; i += 41) bank.bytes[4 * i] ^= 0x55;  // a different bank
    StateValue shortBank = bank;
    // 226431 bytes, so a length check that merely asks for roughly a bank would let it through.
    shortBank.bytes.resize(kBankBytes - 1);
    StateValue wrongType = bank;
    // The right bytes under the type of an integer, so the type alone is grounds for refusal.
    wrongType.type = integer;
    StateValue shortRecord = bank;
    shortRecord.bytes.resize(kRecordBytes - 1);

    // Two cases join a good part to a bad one: a full bank with program 32, just past the last
    // valid number 31, and the valid program 3 with a short record. A restore that applied values
    // as it read them would leave the good part behind.
    const struct Case {
        const char* what;
        SavedState state;
    } cases[] = {
        {"nothing at all", {}},
        {"a bank one byte short",
         {{kPrefix + "bank", shortBank}, {kPrefix + "program", programOf(0)}}},
        {"a bank that is no chunk", {{kPrefix + "bank", wrongType}}},
        {"program 32", {{kPrefix + "bank", bank}, {kPrefix + "program", programOf(32)}}},
        {"program -1", {{kPrefix + "program", programOf(-1)}}},
        {"a program's record one byte short",
         {{kPrefix + "program", programOf(3)}, {kPrefix + "record", shortRecord}}},
    };
    // The instance is shared by all the cases and compared with the one state saved at the start,
    // so a change that slipped through would keep failing in the cases after it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NE(plugin->restore(c.state), LV2_STATE_SUCCESS);
        SavedState after;
        ASSERT_EQ(plugin->save(&after), LV2_STATE_SUCCESS);
        EXPECT_EQ(after.at(kPrefix + "bank").bytes, before.at(kPrefix + "bank").bytes);
        EXPECT_EQ(after.at(kPrefix + "program").bytes, before.at(kPrefix + "program").bytes);
    }
}

}  // namespace
}  // namespace korvelin::testing
