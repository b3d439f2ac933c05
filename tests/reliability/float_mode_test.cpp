// The floating-point control word: hosts and other plug-ins set it as they
// like. A block runs with subnormal numbers flushed, and the host's own word,
// rounding, masks and sticky flags, comes back exactly as it was.
#include <limits>

#include "engine/realtime.h"
#include "tests/reliability/reliability_support.h"

#if defined(KORVELIN_HAS_MXCSR)

namespace korvelin::testing {
namespace {

constexpr unsigned kStickyFlags = 0x003F;

// Restores the test's own control word whatever happens.
class HostControlWord {
public:
    explicit HostControlWord(unsigned word) : saved_(_mm_getcsr()) { _mm_setcsr(word); }
    ~HostControlWord() { _mm_setcsr(saved_); }

private:
    unsigned saved_;
};

TEST(FloatMode, TheHostsControlWordComesBackUnchanged) {
    auto plugin = loadPlugin();
    ASSERT_NE(plugin, nullptr);
    plugin->resume();
    const struct {
        unsigned word;
        const char* what;
    } words[] = {
        {0x1F80, "the default"},
        {0x1F80 | 0x8000 | 0x0040, "flushing already"},
        {0x1F80 | 0x6000, "rounding towards zero"},
        {0x1F80 | 0x4000, "rounding up"},
        {0x1F80 | 0x2000 | 0x003F, "rounding down, every sticky flag raised"},
        {0x1F80 | 0x0040, "denormals are zero only"},
    };
    StereoBuffer in(300);
    StereoBuffer out(300);
    for (int i = 0; i < 300; ++i) in.left[i] = in.right[i] = i % 7 == 0 ? 0.9f : -1e-3f;
    for (const auto& w : words) {
        unsigned afterReplacing = 0;
        unsigned afterAccumulating = 0;
        unsigned afterEvents = 0;
        {
            HostControlWord host(w.word);
            plugin->processReplacing(in.get(), out.get(), 300);
            afterReplacing = _mm_getcsr();
            _mm_setcsr(w.word);
            plugin->process(in.get(), out.get(), 300);
            afterAccumulating = _mm_getcsr();
            _mm_setcsr(w.word);
            plugin->processEvents({{0, 0x90, 60, 100}});
            afterEvents = _mm_getcsr();
        }
        EXPECT_EQ(afterReplacing, w.word) << w.what << ": processReplacing";
        EXPECT_EQ(afterAccumulating, w.word) << w.what << ": process";
        // Event handling does a little arithmetic of its own (velocities), whose
        // sticky flags the host may see; the control bits stay the host's.
        EXPECT_EQ(afterEvents & ~kStickyFlags, w.word & ~kStickyFlags)
            << w.what << ": processEvents";
    }
}

TEST(FloatMode, BlocksFlushSubnormalNumbersWhateverTheHostSet) {
    auto plugin = loadPlugin();
    ASSERT_NE(plugin, nullptr);
    plugin->resume();
    // Only the dry signal: a subnormal input would pass straight to the output.
    Chunk program(plugin->getChunk(true));
    program.setAllKeys(kLevel, 0.0f);
    program.setGlobal(kVolume, 1.0f);
    program.setGlobal(kMix, 0.0f);
    ASSERT_EQ(plugin->setChunk(program.bytes(), true), 1);

    const float tiny = std::numeric_limits<float>::denorm_min() * 1000.0f;
    ASSERT_TRUE(isSubnormal(tiny));
    StereoBuffer in(64);
    StereoBuffer out(64);
    for (int i = 0; i < 64; ++i) in.left[i] = in.right[i] = tiny;
    {
        HostControlWord host(0x1F80);  // a host that keeps subnormal numbers
        plugin->processReplacing(in.get(), out.get(), 64);
    }
    for (int i = 0; i < 64; ++i) {
        ASSERT_EQ(out.left[i], 0.0f) << i;
        ASSERT_EQ(out.right[i], 0.0f) << i;
    }
    // The host's own arithmetic still sees subnormal numbers afterwards.
    volatile float half = tiny;
    EXPECT_TRUE(isSubnormal(half * 0.5f));
}

}  // namespace
}  // namespace korvelin::testing

#endif  // KORVELIN_HAS_MXCSR
