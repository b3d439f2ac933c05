// plugin-probe: loads a VST 2 plug-in, prints what it says about itself, then
// plays a held note over a few noise bursts and clicks and reports the level
// of every output channel.
//
//   plugin-probe PATH [--seconds S]
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "host/excitation.h"
#include "host/plugin_host.h"
#include "host/text.h"

namespace {

using korvelin::host::Excitation;
using korvelin::host::fourCharacters;
using korvelin::host::MidiMessage;
using korvelin::host::Plugin;

// main calls Plugin::load with the default options, which answer the host callback with 44100 Hz
// and blocks of 512 frames. The rate and block size here match them, so the plug-in gets the same
// values from the callback as from setSampleRate and setBlockSize. Change them together with the
// options given to load.
constexpr float kSampleRate = 44100.0f;
constexpr int kBlockFrames = 512;
constexpr int kExcitationChannels = 2;

// Names the set bits in table order, joined by commas, and gathers set bits outside the table into
// one hexadecimal item. With just the editor and synth bits set the result is "has-editor,
// is-synth"; with no bit set it is "none".
std::string flagNames(std::int32_t flags) {
    static const std::pair<std::int32_t, const char*> kNames[] = {
        {vst2::kFlagHasEditor, "has-editor"},
        {vst2::kFlagHasClip, "has-clip"},
        {vst2::kFlagHasVu, "has-vu"},
        {vst2::kFlagCanMono, "can-mono"},
        {vst2::kFlagCanReplacing, "can-replacing"},
        {vst2::kFlagProgramChunks, "program-chunks"},
        {vst2::kFlagIsSynth, "is-synth"},
        {vst2::kFlagNoSoundInStop, "no-sound-in-stop"},
        {vst2::kFlagCanDoubleReplacing, "can-double-replacing"},
    };
    std::string text;
    std::int32_t known = 0;
    for (const auto& [bit, name] : kNames) {
        // Collected before the test below, so that known ends up holding every bit of the table,
        // set or not. The mask after the loop relies on that.
        known |= bit;
        if ((flags & bit) == 0) continue;
        if (!text.empty()) text += ", ";
        text += name;
    }
    if ((flags & ~known) != 0) {
        char other[32];
        std::snprintf(other, sizeof other, "0x%X", static_cast<unsigned>(flags & ~known));
        if (!text.empty()) text += ", ";
        text += "other ";
        text += other;
    }
    return text.empty() ? "none" : text;
}

// Full scale is 1.0, so 0.5 gives 20 * log10(0.5), printed as -6.02 dBFS. The test is a negation
// so that NaN joins zero and negative values in the first branch and the logarithm sees positive
// input only.
std::string decibels(double linear) {
    if (!(linear > 0.0)) return "-inf dBFS";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f dBFS", 20.0 * std::log10(linear));
    return text;
}

void printIdentity(Plugin& plugin) {
    const vst2::AEffect& effect = *plugin.effect();
    std::printf("effect name:    %s\n", plugin.effectName().c_str());
    std::printf("vendor:         %s\n", plugin.vendorString().c_str());
    std::printf("product:        %s\n", plugin.productString().c_str());
    std::printf("vendor version: %" PRIdPTR "\n", plugin.vendorVersion());
    std::printf("VST version:    %" PRIdPTR "\n", plugin.vstVersion());
    std::printf("unique ID:      '%s' (0x%08X)\n", fourCharacters(effect.uniqueID).c_str(),
                static_cast<unsigned>(effect.uniqueID));
    std::printf("version:        %d\n", effect.version);
    std::printf("inputs/outputs: %d/%d\n", effect.numInputs, effect.numOutputs);
    std::printf("programs:       %d\n", effect.numPrograms);
    std::printf("parameters:     %d\n", effect.numParams);
    std::printf("flags:          %d (%s)\n", effect.flags, flagNames(effect.flags).c_str());
    std::printf("initial delay:  %d\n", effect.initialDelay);
}

void printParameters(Plugin& plugin) {
    const int count = plugin.effect()->numParams;
    std::printf("\nparameters:\n");
    for (int i = 0; i < count; ++i) {
        std::printf("  %3d  %-24s %-24s [%s]\n", i, plugin.parameterName(i).c_str(),
                    plugin.parameterDisplay(i).c_str(), plugin.parameterLabel(i).c_str());
    }
}

void printPrograms(Plugin& plugin) {
    const int count = plugin.effect()->numPrograms;
    std::printf("\nprograms (current %d):\n", plugin.getProgram());
    for (int i = 0; i < count; ++i) {
        std::string name;
        // Names are asked for by index, without setProgram, so the listing requests no change to
        // the program that runAudio then plays.
        if (plugin.programNameIndexed(i, &name)) {
            std::printf("  %3d  %s\n", i, name.c_str());
        } else {
            std::printf("  %3d  (no name given)\n", i);
        }
    }
}

// Running totals for one output channel over all blocks; runAudio derives the RMS from
// sumOfSquares after the last one. Non-finite samples are only counted, because a single NaN or
// infinity in the sum would spoil it for the rest of the run.
struct ChannelLevel {
    double peak = 0.0;
    double sumOfSquares = 0.0;
    long nonFinite = 0;
};

// Sets rate and block size before resuming the plug-in, renders block by block, then suspends it
// and prints the levels. The default 2 seconds make 88200 frames: 172 full blocks and a last one
// of 136 frames.
int runAudio(Plugin& plugin, double seconds) {
    const vst2::AEffect& effect = *plugin.effect();
    const long totalFrames = std::lround(seconds * kSampleRate);
    // At least two input pointers are passed, even to a plug-in that declares no inputs, so both
    // excitation channels have a slot. Inputs past the second share the one silence buffer.
    const int inputCount =
        effect.numInputs > kExcitationChannels ? effect.numInputs : kExcitationChannels;
    const int outputCount = effect.numOutputs > 0 ? effect.numOutputs : 0;

    // Short decaying noise bursts every half second, and a single-sample click
    // between each two bursts, on both channels with independent noise.
    Excitation excitation({"bursts", "clicks"}, kExcitationChannels, static_cast<int>(kSampleRate),
                          Excitation::Noise::kShared);
    std::vector<std::vector<float>> excitationBuffers(kExcitationChannels,
                                                      std::vector<float>(kBlockFrames));
    std::vector<float*> excitationPointers;
    for (auto& channel : excitationBuffers) excitationPointers.push_back(channel.data());
    std::vector<float> silence(kBlockFrames, 0.0f);
    std::vector<std::vector<float>> outputBuffers(static_cast<std::size_t>(outputCount),
                                                  std::vector<float>(kBlockFrames));
    std::vector<float*> inputs(static_cast<std::size_t>(inputCount));
    std::vector<float*> outputs(static_cast<std::size_t>(outputCount));
    for (int c = 0; c < outputCount; ++c) outputs[c] = outputBuffers[c].data();
    std::vector<ChannelLevel> levels(static_cast<std::size_t>(outputCount));

    plugin.setSampleRate(kSampleRate);
    plugin.setBlockSize(kBlockFrames);
    plugin.resume();

    // Note 60 on MIDI channel 1, held from the first frame; released at seven
    // eighths of the run so that the release is heard.
    const long noteOffFrame = totalFrames * 7 / 8;
    bool noteOffSent = false;
    plugin.processEvents({MidiMessage{0, 0x90, 60, 100}});

    for (long start = 0; start < totalFrames; start += kBlockFrames) {
        // The last block is cut to what remains, so frames stays within kBlockFrames, the size of
        // each buffer used here.
        const int frames = static_cast<int>(totalFrames - start < kBlockFrames ? totalFrames - start
                                                                               : kBlockFrames);
        // The frame comparison stays true in the blocks after the release, so noteOffSent is what
        // limits it to one event. The offset counts from the block start: frame 77175 lies in the
        // block starting at 76800, which gives 375. The event goes out before processReplacing
        // because it applies to the coming block.
        if (!noteOffSent && noteOffFrame < start + frames) {
            plugin.processEvents(
                {MidiMessage{static_cast<int>(noteOffFrame - start), 0x80, 60, 0}});
            noteOffSent = true;
        }
        excitation.generate(excitationPointers.data(), frames);
        for (int c = 0; c < inputCount; ++c) {
            inputs[c] = c < kExcitationChannels ? excitationPointers[c] : silence.data();
        }
        plugin.processReplacing(inputs.data(), outputs.data(), frames);
        for (int c = 0; c < outputCount; ++c) {
            ChannelLevel& level = levels[c];
            for (int i = 0; i < frames; ++i) {
                const double sample = outputBuffers[c][static_cast<std::size_t>(i)];
                if (!std::isfinite(sample)) {
                    ++level.nonFinite;
                    continue;
                }
                level.peak = std::fmax(level.peak, std::fabs(sample));
                level.sumOfSquares += sample * sample;
            }
        }
    }
    plugin.suspend();

    std::printf(
        "\naudio: %.3f s at %.0f Hz in %d-frame blocks (processReplacing), note 60 held "
        "until frame %ld\n",
        static_cast<double>(totalFrames) / kSampleRate, static_cast<double>(kSampleRate),
        kBlockFrames, noteOffFrame);
    for (int c = 0; c < outputCount; ++c) {
        const ChannelLevel& level = levels[c];
        // Divides by the rendered frames, including those whose non-finite samples added nothing
        // to the sum. A requested length under half a frame rounds totalFrames to 0, hence the
        // test.
        const double rms = totalFrames > 0 ? std::sqrt(level.sumOfSquares / totalFrames) : 0.0;
        std::printf("  output %d: peak %.6f (%s), RMS %.6f (%s)", c, level.peak,
                    decibels(level.peak).c_str(), rms, decibels(rms).c_str());
        if (level.nonFinite > 0) std::printf(", %ld non-finite samples", level.nonFinite);
        std::printf("\n");
    }
    return 0;
}

const char* hostOpcodeName(vst2::int32 opcode) {
    switch (opcode) {
        case vst2::audioMasterAutomate:
            return "automate";
        case vst2::audioMasterVersion:
            return "version";
        case vst2::audioMasterCurrentId:
            return "currentId";
        case vst2::audioMasterIdle:
            return "idle";
        case vst2::audioMasterWantMidi:
            return "wantMidi";
        case vst2::audioMasterGetTime:
            return "getTime";
        case vst2::audioMasterNeedIdle:
            return "needIdle";
        case vst2::audioMasterSizeWindow:
            return "sizeWindow";
        case vst2::audioMasterGetSampleRate:
            return "getSampleRate";
        case vst2::audioMasterGetBlockSize:
            return "getBlockSize";
        case vst2::audioMasterGetCurrentProcessLevel:
            return "getCurrentProcessLevel";
        case vst2::audioMasterGetVendorString:
            return "getVendorString";
        case vst2::audioMasterGetProductString:
            return "getProductString";
        case vst2::audioMasterCanDo:
            return "canDo";
        case vst2::audioMasterUpdateDisplay:
            return "updateDisplay";
        case vst2::audioMasterBeginEdit:
            return "beginEdit";
        case vst2::audioMasterEndEdit:
            return "endEdit";
        default:
            // printHostCalls prints the number beside the name, so an opcode outside this list can
            // still be identified.
            return "?";
    }
}

// Counts the recorded calls by opcode; the map sorts them, so the list runs in numeric order and
// not in call order. Nothing in this program clears the record, so the plug-in's calls during the
// queries count along with those of the audio run.
void printHostCalls(const Plugin& plugin) {
    std::map<vst2::int32, int> counts;
    for (const auto& call : plugin.calls()) ++counts[call.opcode];
    std::printf("\nhost callback calls:\n");
    if (counts.empty()) std::printf("  none\n");
    for (const auto& [opcode, count] : counts) {
        std::printf("  %3d %-24s x%d\n", opcode, hostOpcodeName(opcode), count);
    }
}

// Returns the exit status for bad arguments, so main can print the text and leave in one
// statement. The help option ignores it and returns 0.
int usage(const char* program) {
    std::fprintf(stderr, "usage: %s PATH [--seconds S]\n", program);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string path;
    double seconds = 2.0;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--seconds") {
            if (i + 1 >= argc) return usage(argv[0]);
            char* end = nullptr;
            errno = 0;
            seconds = std::strtod(argv[++i], &end);
            // Turns away a value outside double's range, text with no number, trailing text as in
            // "2s", and values beyond the limits. Writing !(seconds > 0.0) also catches "nan",
            // which strtod accepts. errno is cleared beforehand because strtod does not reset it
            // on success.
            if (errno != 0 || end == argv[i] || *end != '\0' || !(seconds > 0.0) ||
                seconds > 3600.0) {
                std::fprintf(stderr,
                             "plugin-probe: --seconds needs a number above 0 and at most "
                             "3600\n");
                return 2;
            }
        } else if (argument == "-h" || argument == "--help") {
            usage(argv[0]);
            return 0;
        } else if (path.empty() && (argument.empty() || argument[0] != '-')) {
            path = argument;
        } else {
            return usage(argv[0]);
        }
    }
    if (path.empty()) return usage(argv[0]);

    std::string error;
    std::unique_ptr<Plugin> plugin = Plugin::load(path, &error);
    if (!plugin) {
        std::fprintf(stderr, "plugin-probe: %s\n", error.c_str());
        return 1;
    }
    // As a host does, before any other call.
    plugin->open();

    std::printf("plug-in:        %s\n", path.c_str());
    printIdentity(*plugin);
    printParameters(*plugin);
    printPrograms(*plugin);
    const int status = runAudio(*plugin, seconds);
    printHostCalls(*plugin);
    return status;
}
