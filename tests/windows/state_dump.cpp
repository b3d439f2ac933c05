// state-dump: drives a plug-in binary through one fixed sequence of host calls
// (programs, parameters, a restored bank with per-key values and a tuning map,
// MIDI and audio in blocks of changing sizes) and writes what came out: the
// rendered audio, the program chunk and the bank chunk. A second instance then
// restores those two chunks as a host restores a saved session and plays again
// (restored.f32). The Linux library and the 32-bit and 64-bit Windows libraries
// must write the same bytes.
//
//   state-dump PLUGIN DATA_DIR OUT_DIR [--compare REFERENCE_DIR]...
//
// With --compare, every file must equal the reference's, and the chunks the
// reference's build saved must load here: a fresh instance takes them, hands them
// back unchanged and plays what the reference's build played after loading them.
//
// DATA_DIR holds the tuning map the sequence names; it becomes the working
// folder, so that the chunks hold the same relative path on every system.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/plugin_host.h"

namespace {

using korvelin::host::MidiMessage;
using korvelin::host::Plugin;

constexpr std::size_t kRecordSize = 7076;
constexpr std::size_t kKeysOffset = 164;
constexpr std::size_t kKeySize = 76;
constexpr std::size_t kPathOffset = 6876;
constexpr int kBlockSizes[] = {512, 1, 257, 16, 1024, 3, 768, 100, 2048, 15};

// The same excitation everywhere: a fixed-seed generator, no library randomness.
class Noise {
public:
    float next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return static_cast<float>(state_ >> 8) / 8388608.0f - 1.0f;
    }

private:
    std::uint32_t state_ = 0x9E3779B9u;
};

void setFloat(std::vector<std::uint8_t>& bytes, std::size_t offset, float value) {
    std::memcpy(bytes.data() + offset, &value, sizeof value);
}

bool writeFile(const std::filesystem::path& path, const void* data, std::size_t size) {
    std::ofstream out(path, std::ios::binary);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    return static_cast<bool>(out);
}

std::vector<std::uint8_t> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Where in a chunk a byte lies, for a person reading a difference.
std::string chunkPlace(std::size_t offset) {
    const std::size_t program = offset / kRecordSize;
    const std::size_t inRecord = offset % kRecordSize;
    char text[96];
    if (inRecord < kKeysOffset) {
        std::snprintf(text, sizeof text, "program %zu, global %zu", program, inRecord / 4);
    } else if (inRecord < kKeysOffset + 88 * kKeySize) {
        const std::size_t k = (inRecord - kKeysOffset) / kKeySize;
        std::snprintf(text, sizeof text, "program %zu, key %zu, slot %zu", program, k,
                      (inRecord - kKeysOffset) % kKeySize / 4);
    } else {
        std::snprintf(text, sizeof text, "program %zu, text byte %zu", program, inRecord);
    }
    return text;
}

std::string audioPlace(std::size_t offset) {
    const std::size_t value = offset / 4;
    return "frame " + std::to_string(value / 2) + (value % 2 == 0 ? ", left" : ", right");
}

// Compares one output file with the reference; reports the first difference.
bool sameAsReference(const std::filesystem::path& reference, const std::string& name,
                     const std::vector<std::uint8_t>& bytes, bool isChunk) {
    const std::vector<std::uint8_t> expected = readFile(reference / name);
    if (expected.empty()) {
        std::fprintf(stderr, "%s: no reference file %s\n", name.c_str(),
                     (reference / name).string().c_str());
        return false;
    }
    if (expected.size() != bytes.size()) {
        std::fprintf(stderr, "%s: %zu bytes, the reference has %zu\n", name.c_str(), bytes.size(),
                     expected.size());
        return false;
    }
    std::size_t differing = 0;
    std::size_t first = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != expected[i] && differing++ == 0) first = i;
    }
    if (differing == 0) {
        std::printf("%s: %zu bytes, identical to the reference\n", name.c_str(), bytes.size());
        return true;
    }
    const std::size_t word = first / 4 * 4;
    float ours = 0.0f;
    float theirs = 0.0f;
    std::memcpy(&ours, bytes.data() + word, 4);
    std::memcpy(&theirs, expected.data() + word, 4);
    std::fprintf(stderr, "%s: %zu bytes differ; the first at byte %zu (%s): %.9g, reference %.9g\n",
                 name.c_str(), differing, first,
                 isChunk ? chunkPlace(first).c_str() : audioPlace(first).c_str(),
                 static_cast<double>(ours), static_cast<double>(theirs));
    return false;
}

// Audio: noise bursts and clicks with notes, in blocks of changing sizes, through
// both processing calls; `rounds` passes over the block sizes, interleaved frames out.
std::vector<float> render(Plugin& plugin, int rounds) {
    Noise noise;
    std::vector<float> rendered;
    long frame = 0;
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t b = 0; b < std::size(kBlockSizes); ++b) {
            const int frames = kBlockSizes[b];
            std::vector<float> left(frames), right(frames);
            for (int n = 0; n < frames; ++n, ++frame) {
                const bool burst = frame % 9000 < 300;
                left[n] = burst ? 0.4f * noise.next() : (frame % 9000 == 4500 ? 0.9f : 0.0f);
                right[n] = burst ? 0.4f * noise.next() : 0.0f;
            }
            std::vector<MidiMessage> events;
            if (b == 0) events.push_back({0, 0x90, static_cast<std::uint8_t>(60 + round), 100});
            if (b == 4) events.push_back({17, 0x91, 48, 90});  // channel 2: the feedback voice
            if (b == 6) events.push_back({5, 0x80, static_cast<std::uint8_t>(60 + round), 0});
            if (b == 8) events.push_back({0, 0x81, 48, 0});
            if (!events.empty()) plugin.processEvents(events);

            std::vector<float> outLeft(frames, 0.25f), outRight(frames, -0.25f);
            float* inputs[2] = {left.data(), right.data()};
            float* outputs[2] = {outLeft.data(), outRight.data()};
            if (b % 2 == 0) {
                plugin.processReplacing(inputs, outputs, frames);
            } else {
                plugin.process(inputs, outputs, frames);  // adds to what the buffers hold
            }
            for (int n = 0; n < frames; ++n) {
                rendered.push_back(outLeft[n]);
                rendered.push_back(outRight[n]);
            }
        }
    }
    return rendered;
}

// Equal silence would prove nothing.
bool audible(const std::vector<float>& rendered, const char* what) {
    float peak = 0.0f;
    for (float sample : rendered) peak = std::fmax(peak, std::fabs(sample));
    std::printf("%zu frames %s, peak %.6f\n", rendered.size() / 2, what, static_cast<double>(peak));
    if (peak > 0.01f && peak < 100.0f) return true;
    std::fprintf(stderr, "the %s audio is silent or out of bounds\n", what);
    return false;
}

std::vector<std::uint8_t> bytesOf(const std::vector<float>& samples) {
    std::vector<std::uint8_t> bytes(samples.size() * sizeof(float));
    std::memcpy(bytes.data(), samples.data(), bytes.size());
    return bytes;
}

bool sameBytes(const char* what, const std::vector<std::uint8_t>& got,
               const std::vector<std::uint8_t>& expected) {
    if (got == expected) return true;
    std::size_t first = 0;
    while (first < got.size() && first < expected.size() && got[first] == expected[first]) ++first;
    std::fprintf(stderr, "%s: %zu bytes, expected %zu; the first difference at byte %zu (%s)\n",
                 what, got.size(), expected.size(), first, chunkPlace(first).c_str());
    return false;
}

// A new instance restores a saved session: the bank, then a program chunk into
// another program slot. Each chunk must come back unchanged; the audio played
// from the restored state is returned (empty when a chunk was refused or changed).
// The program chunk goes into program 9, which the first sequence never touched, so
// that the bank afterwards is the saved bank with record 9 replaced.
std::vector<float> restoreAndPlay(const std::string& pluginPath,
                                  const std::vector<std::uint8_t>& bank,
                                  const std::vector<std::uint8_t>& program, const char* source) {
    std::string error;
    auto plugin = Plugin::load(pluginPath, &error);
    if (plugin == nullptr) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return {};
    }
    plugin->open();
    plugin->setSampleRate(48000.0f);
    plugin->setBlockSize(512);
    if (bank.size() != 32 * kRecordSize || program.size() != kRecordSize) {
        std::fprintf(stderr, "%s: the saved chunks have %zu and %zu bytes\n", source, bank.size(),
                     program.size());
        return {};
    }
    if (plugin->setChunk(bank, false) != 1) {
        std::fprintf(stderr, "%s: the bank chunk was refused\n", source);
        return {};
    }
    const std::string what = std::string(source) + ": the restored ";
    if (!sameBytes((what + "bank").c_str(), plugin->getChunk(false), bank)) return {};
    plugin->setProgram(5);
    plugin->resume();
    std::vector<float> rendered = render(*plugin, 1);

    plugin->setProgram(9);
    if (plugin->setChunk(program, true) != 1) {
        std::fprintf(stderr, "%s: the program chunk was refused\n", source);
        return {};
    }
    if (!sameBytes((what + "program").c_str(), plugin->getChunk(true), program)) return {};
    std::vector<std::uint8_t> expectedBank = bank;
    std::memcpy(expectedBank.data() + 9 * kRecordSize, program.data(), kRecordSize);
    if (!sameBytes((what + "bank after the program").c_str(), plugin->getChunk(false),
                   expectedBank)) {
        return {};
    }
    const std::vector<float> more = render(*plugin, 1);
    rendered.insert(rendered.end(), more.begin(), more.end());
    if (!audible(rendered, "played after restoring")) return {};
    return rendered;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::filesystem::path> references;
    bool usage = argc < 4;
    for (int i = 4; i < argc && !usage; i += 2) {
        usage = i + 1 >= argc || std::strcmp(argv[i], "--compare") != 0;
        if (!usage) references.push_back(std::filesystem::absolute(argv[i + 1]));
    }
    if (usage) {
        std::fprintf(stderr, "usage: %s PLUGIN DATA_DIR OUT_DIR [--compare REFERENCE_DIR]...\n",
                     argv[0]);
        return 2;
    }
    const std::filesystem::path outDir = std::filesystem::absolute(argv[3]);
    const std::string pluginPath = std::filesystem::absolute(argv[1]).string();
    std::filesystem::create_directories(outDir);
    std::filesystem::current_path(argv[2]);

    std::string error;
    auto plugin = Plugin::load(pluginPath, &error);
    if (plugin == nullptr) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    plugin->open();
    plugin->setSampleRate(48000.0f);
    plugin->setBlockSize(512);

    // Parameters of three programs, each named.
    for (int program : {2, 7, 5}) {
        plugin->setProgram(program);
        plugin->setProgramName("Cross " + std::to_string(program));
        for (int index = 0; index <= 40; ++index) {
            if (index == 1) continue;  // the editor page
            plugin->setParameter(index, std::fmod(0.037f * index + 0.11f * program, 1.0f));
        }
    }
    plugin->setParameter(27, 0.8f);  // vol
    plugin->setParameter(28, 0.6f);  // mix

    // A bank with per-key values and a tuning map in the current program (5),
    // restored as a host restores a session.
    std::vector<std::uint8_t> bank = plugin->getChunk(false);
    const std::size_t record = 5 * kRecordSize;
    for (int k = 0; k < 88; ++k) {
        const std::size_t key = record + kKeysOffset + kKeySize * k;
        setFloat(bank, key + 4 * 2, 0.9f + 0.001f * static_cast<float>(k % 50));  // decay
        setFloat(bank, key + 4 * 3, 0.3f + 0.007f * static_cast<float>(k));       // brightness
        setFloat(bank, key + 4 * 4, 0.01f * static_cast<float>(k % 17));          // lfo rate
        setFloat(bank, key + 4 * 5, k % 3 == 0 ? 0.8f : 0.0f);                    // level
        setFloat(bank, key + 4 * 7, static_cast<float>(k) / 87.0f);               // pan
    }
    const char tuningFile[] = "just.tun";
    std::memset(bank.data() + record + kPathOffset, 0, 200);
    std::memcpy(bank.data() + record + kPathOffset, tuningFile, sizeof tuningFile - 1);
    if (plugin->setChunk(bank, false) != 1) {
        std::fprintf(stderr, "the plug-in refused the bank chunk\n");
        return 1;
    }
    plugin->resume();

    std::vector<float> rendered = render(*plugin, 3);

    if (!audible(rendered, "rendered")) return 1;

    const std::vector<std::uint8_t> program = plugin->getChunk(true);
    const std::vector<std::uint8_t> finalBank = plugin->getChunk(false);
    plugin.reset();

    // The session saved here, restored into a fresh instance.
    const std::vector<float> restored =
        restoreAndPlay(pluginPath, finalBank, program, "this build");
    if (restored.empty()) return 1;

    const std::vector<std::uint8_t> audio = bytesOf(rendered);
    const std::vector<std::uint8_t> restoredAudio = bytesOf(restored);
    const struct {
        const char* name;
        const std::vector<std::uint8_t>& bytes;
        bool isChunk;
    } outputs[] = {{"audio.f32", audio, false},
                   {"program.chunk", program, true},
                   {"bank.chunk", finalBank, true},
                   {"restored.f32", restoredAudio, false}};
    bool same = true;
    for (const auto& output : outputs) {
        if (!writeFile(outDir / output.name, output.bytes.data(), output.bytes.size())) {
            std::fprintf(stderr, "cannot write %s\n", (outDir / output.name).string().c_str());
            return 1;
        }
    }
    for (const std::filesystem::path& reference : references) {
        std::printf("against %s:\n", reference.string().c_str());
        for (const auto& output : outputs) {
            same = sameAsReference(reference, output.name, output.bytes, output.isChunk) && same;
        }
        // The chunks that build saved, loaded here, play what that build played from them.
        const std::string source = "the chunks of " + reference.string();
        const std::vector<float> loaded =
            restoreAndPlay(pluginPath, readFile(reference / "bank.chunk"),
                           readFile(reference / "program.chunk"), source.c_str());
        if (loaded.empty()) {
            same = false;
        } else if (sameAsReference(reference, "restored.f32", bytesOf(loaded), false)) {
            std::printf("its saved chunks load here and play the same\n");
        } else {
            same = false;
        }
    }
    return same ? 0 : 1;
}
