// One non-finite input sample, or one block of hostile settings that the host
// then puts back, must not silence the effect for good: the output is finite
// again after the block in which the fault was, and sounds as an instance that
// never saw the fault wherever the fault could leave no trace.
#include <bit>
#include <functional>
#include <limits>
#include <string>

#include "tests/plugin/plugin_fixture.h"

namespace korvelin::testing {
namespace {

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr int kBlock = 256;
constexpr int kFaultBlock = 8;
constexpr int kBlocks = 160;  // past the feedback delay's initial 22050 samples
constexpr int kNoteOffBlock = kFaultBlock + 4;
// By then both instances' feedback voices are idle and every ring holds only
// the input since (4096 samples and more).
constexpr int kSettledBlock = kNoteOffBlock + 4096 / kBlock + 4;
// From then on their wet signals agree; the output's high-pass, which takes out
// what lies below 20 Hz, forgets the difference it held within a third of a
// second (to a millionth of the signal).
constexpr int kForgottenBlock = kSettledBlock + 60;

enum class Kind { kLeftSample, kRightSample, kBothSamples, kParameter };

struct Fault {
    Kind kind;
    int parameter;  // for kParameter
    float value;
    bool note;  // a second-channel note opens the feedback voice in the fault block
};

std::string describe(const Fault& f) {
    const char* kinds[] = {"left input sample", "right input sample", "both input samples"};
    std::string what = f.kind == Kind::kParameter ? "parameter " + std::to_string(f.parameter)
                                                  : kinds[static_cast<int>(f.kind)];
    return what + " = " + std::to_string(f.value) + (f.note ? " with a note" : "");
}

// Noise that is never exactly zero, the same for every instance.
class Noise {
public:
    float next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        const float x = static_cast<float>(state_ >> 9) / 8388608.0f - 0.5f;
        return x == 0.0f ? 0.25f : x;
    }

private:
    std::uint32_t state_ = 0x9E3779B9u;
};

// The default program, with a feedback voice that opens within a few samples,
// reaches Decay and Sustain inside one block and releases at once. With
// `fir` every key forgets its input after its delay (decay 0), so that two
// instances agree again once the same input has filled their rings.
std::unique_ptr<host::Plugin> prepared(bool fir) {
    auto plugin = loadPlugin();
    if (plugin == nullptr) return plugin;
    plugin->setSampleRate(44100.0f);
    plugin->setBlockSize(kBlock);
    plugin->resume();
    Chunk program(plugin->getChunk(true));
    program.setGlobal(kFeedbackLevel, 0.8f);     // feedback level
    program.setGlobal(kPortamento, 0.0f);        // no glide
    program.setGlobal(kFeedbackAttack, 0.001f);  // attack
    program.setGlobal(kFeedbackDecay, 0.002f);   // decay
    program.setGlobal(kFeedbackSustain, 0.6f);   // sustain
    program.setGlobal(kFeedbackRelease, 0.0f);   // release
    program.setGlobal(kMix, 0.7f);               // mix: some of the dry input too
    if (fir) program.setAllKeys(kDecay, 0.0f);
    EXPECT_EQ(plugin->setChunk(program.bytes(), true), 1);
    return plugin;
}

// Plays kBlocks blocks of noise; the fault (when `faulty`) takes the whole of
// block kFaultBlock and is put back after it.
StereoBuffer play(host::Plugin& plugin, const Fault& f, bool faulty) {
    Noise noise;
    StereoBuffer out(kBlocks * kBlock);
    StereoBuffer in(kBlock);
    StereoBuffer block(kBlock);
    const float before = plugin.getParameter(f.parameter);
    for (int b = 0; b < kBlocks; ++b) {
        for (int i = 0; i < kBlock; ++i) {
            in.left[i] = noise.next();
            in.right[i] = noise.next();
        }
        if (b == kFaultBlock) {
            if (f.note) plugin.processEvents({{0, 0x91, 60, 100}});
            if (faulty && f.kind == Kind::kParameter) {
                plugin.setParameter(f.parameter, f.value);
                EXPECT_EQ(std::bit_cast<std::uint32_t>(plugin.getParameter(f.parameter)),
                          std::bit_cast<std::uint32_t>(f.value))
                    << "the host's value is stored as it came";
            }
            const int at = 100;
            const bool left = f.kind == Kind::kLeftSample || f.kind == Kind::kBothSamples;
            const bool right = f.kind == Kind::kRightSample || f.kind == Kind::kBothSamples;
            if (left) in.left[at] = faulty ? f.value : 0.0f;
            if (right) in.right[at] = faulty ? f.value : 0.0f;
        }
        if (b == kFaultBlock + 1 && f.kind == Kind::kParameter) {
            plugin.setParameter(f.parameter, before);
        }
        if (b == kNoteOffBlock && f.note) plugin.processEvents({{0, 0x81, 60, 0}});
        plugin.processReplacing(in.get(), block.get(), kBlock);
        std::copy(block.left.begin(), block.left.end(), out.left.begin() + b * kBlock);
        std::copy(block.right.begin(), block.right.end(), out.right.begin() + b * kBlock);
    }
    return out;
}

// Runs the fault and the same session without it through two fresh instances.
void healsAndLeavesNoTrace(const Fault& f) {
    auto faulty = prepared(f.note);
    auto clean = prepared(f.note);
    ASSERT_TRUE(faulty != nullptr && clean != nullptr);
    const StereoBuffer heard = play(*faulty, f, true);
    const StereoBuffer expected = play(*clean, f, false);
    if (f.kind == Kind::kParameter) {
        EXPECT_EQ(std::bit_cast<std::uint32_t>(faulty->getParameter(f.parameter)),
                  std::bit_cast<std::uint32_t>(clean->getParameter(f.parameter)))
            << "the host's value is put back as it was";
    }
    // A non-finite input sample is silence: finite in the very block.
    const int finiteFrom = (f.kind == Kind::kParameter ? kFaultBlock + 1 : 0) * kBlock;
    for (int n = finiteFrom; n < heard.frames(); ++n) {
        ASSERT_TRUE(std::isfinite(heard.left[n]) && std::isfinite(heard.right[n]))
            << "frame " << n << " (block " << n / kBlock << ")";
    }
    // Without an open feedback voice the fault reaches nothing heard; with
    // one, the two agree once their rings hold the same input again.
    const bool throughFeedback = f.note && f.kind == Kind::kParameter;
    const int sameFrom = throughFeedback ? kForgottenBlock * kBlock : 0;
    const float near = throughFeedback ? 1e-6f : 0.0f;
    for (int n = sameFrom; n < heard.frames(); ++n) {
        ASSERT_NEAR(heard.left[n], expected.left[n], near)
            << "frame " << n << " (block " << n / kBlock << ")";
        ASSERT_NEAR(heard.right[n], expected.right[n], near) << "frame " << n;
    }
}

TEST(NonFinite, FaultsHealWithinABlockAndLeaveNoTrace) {
    std::vector<Fault> faults = {
        {Kind::kLeftSample, 0, kNan, false},
        {Kind::kLeftSample, 0, kInf, false},
        {Kind::kRightSample, 0, -kInf, false},
        {Kind::kBothSamples, 0, kNan, true},
    };
    for (bool note : {false, true}) {
        for (float v : {kNan, kInf, 1e30f}) {
            faults.push_back({Kind::kParameter, 18, v, note});
            faults.push_back({Kind::kParameter, 20, v, note});
        }
        for (float v : {kNan, kInf, -kInf}) faults.push_back({Kind::kParameter, 21, v, note});
    }
    for (int parameter : {23, 24, 25}) {
        for (float v : {kNan, kInf}) faults.push_back({Kind::kParameter, parameter, v, true});
    }

    for (const Fault& f : faults) {
        SCOPED_TRACE(describe(f));
        healsAndLeavesNoTrace(f);
    }
}

}  // namespace
}  // namespace korvelin::testing
