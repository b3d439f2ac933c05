// Tunings that ask for more than a comb can ring at: a .tun map and a Scala pair far above
// the rate, and a rate change that leaves a map there. Whatever the map says, every key's
// comb stays within the delays the engine follows, and the output stays finite and bounded.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/plugin/plugin_fixture.h"

namespace korvelin::testing {
namespace {

class ScratchFolder {
public:
    ScratchFolder() {
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        path_ =
            std::filesystem::temp_directory_path() / ("korvelin-range-" + std::to_string(stamp));
        std::filesystem::create_directories(path_);
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    std::string put(const std::string& name, const std::string& text) const {
        const std::filesystem::path file = path_ / name;
        std::ofstream(file, std::ios::binary) << text;
        return file.string();
    }

private:
    std::filesystem::path path_;
};

// Every note of a .tun map at `hz`.
std::string flatTun(double hz) {
    std::string text = "[Exact Tuning]\nbasefreq = " + std::to_string(hz) + "\n";
    for (int n = 0; n < 128; ++n) text += "note " + std::to_string(n) + " = 0\n";
    return text;
}

constexpr const char* kTwelveEqual =
    "! twelve.scl\n12 equal\n12\n100.\n200.\n300.\n400.\n500.\n600.\n700.\n800.\n900.\n"
    "1000.\n1100.\n1200.\n";
// Three keys to the pattern, the third a thousand degrees (83 octaves) up.
constexpr const char* kSoaringMapping =
    "! soaring.kbm\n3\n0\n127\n60\n69\n440.0\n12\n0\n100\n1000\n";

struct Rendered {
    bool finite = true;
    float peak = 0.0f;
    std::vector<float> samples;
};

// Four seconds of clicks and noise through every key at full level, the rate changed to
// `laterRate` after the first second when it is not 0.
Rendered render(host::Plugin& plugin, float laterRate = 0.0f) {
    StereoBuffer in(512);
    StereoBuffer out(512);
    std::uint32_t seed = 1;
    Rendered result;
    const int blocks = 4 * 44100 / 512;
    for (int b = 0; b < blocks; ++b) {
        if (laterRate != 0.0f && b == blocks / 4) {
            plugin.suspend();
            plugin.setSampleRate(laterRate);
            plugin.resume();
        }
        for (int n = 0; n < 512; ++n) {
            seed = seed * 1664525u + 1013904223u;
            const float noise = static_cast<float>(static_cast<std::int32_t>(seed)) / 2.2e10f;
            in.left[n] = in.right[n] = (n % 97 == 0 ? 0.5f : 0.0f) + noise;
        }
        plugin.processReplacing(in.get(), out.get(), 512);
        for (int n = 0; n < 512; ++n) {
            for (const float v : {out.left[n], out.right[n]}) {
                result.samples.push_back(v);
                if (!std::isfinite(v)) {
                    result.finite = false;
                } else {
                    result.peak = std::max(result.peak, std::fabs(v));
                }
            }
        }
    }
    return result;
}

// The plug-in at `rate` with program 0 naming `field` (its first text, and what follows its
// zero) and every key at full level.
std::unique_ptr<host::Plugin> tunedPlugin(float rate, const std::string& first,
                                          const std::string& after) {
    host::LoadOptions options;
    options.sampleRate = rate;
    auto plugin = loadPlugin(options);
    if (plugin == nullptr) return plugin;
    plugin->setSampleRate(rate);
    plugin->resume();
    Chunk bank(plugin->getChunk(false));
    bank.setAllKeys(kLevel, 1.0f);
    std::uint8_t* field = bank.bytes().data() + kPathOffset;
    std::memset(field, 0, 200);
    std::memcpy(field, first.data(), first.size());
    if (!after.empty()) std::memcpy(field + first.size() + 1, after.data(), after.size());
    EXPECT_EQ(plugin->setChunk(bank.bytes(), false), 1);
    return plugin;
}

TEST(TuningRange, NoMapTakesAKeyPastWhatItsCombRingsAt) {
    const ScratchFolder folder;
    const std::string high = folder.put("high.tun", flatTun(40000.0));
    const std::string scale = folder.put("twelve.scl", kTwelveEqual);
    folder.put("soaring.kbm", kSoaringMapping);
    const struct {
        const char* what;
        std::string first, after;
        float rate, laterRate;
        bool asHalfTheRate;  // sounds exactly as every key at half the (last) rate
    } cases[] = {
        {"a .tun map at 40 kHz", high, "", 44100.0f, 0.0f, true},
        {"a Scala mapping 83 octaves up", scale, "kbm:soaring.kbm", 44100.0f, 0.0f, false},
        {"a .tun map at 40 kHz, the rate going from 96 kHz to 44.1 kHz", high, "", 96000.0f,
         44100.0f, false},
        {"a .tun map at 40 kHz at 8 kHz", high, "", 8000.0f, 0.0f, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto plugin = tunedPlugin(c.rate, c.first, c.after);
        ASSERT_NE(plugin, nullptr);
        const Chunk program(plugin->getChunk(true));
        EXPECT_EQ(program.tuningPath(), c.first) << "the map was read and kept";
        const Rendered out = render(*plugin, c.laterRate);
        EXPECT_TRUE(out.finite);

        // The loudest a bank can ring: every key in unison at half the rate, the highest
        // frequency a comb is held to.
        const float rate = c.laterRate != 0.0f ? c.laterRate : c.rate;
        const std::string half = folder.put("half.tun", flatTun(static_cast<double>(c.rate) / 2.0));
        auto unison = tunedPlugin(c.rate, half, "");
        ASSERT_NE(unison, nullptr);
        const Rendered loudest = render(*unison, c.laterRate);
        ASSERT_TRUE(loudest.finite);
        EXPECT_LT(out.peak, 2.0f * loudest.peak) << "in unison at " << rate / 2.0f << " Hz";
        if (c.asHalfTheRate) {
            EXPECT_TRUE(out.samples == loudest.samples) << "held at half the rate";
        }
    }
}

}  // namespace
}  // namespace korvelin::testing
