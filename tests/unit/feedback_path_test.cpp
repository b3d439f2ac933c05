// The feedback path on its own: what goes into the line comes back after the
// key's delay length, band-limited, clamped and scaled; a glide retunes the
// line; reset clears the signal and keeps the voice; and the returns do not
// depend on how the samples are cut into chunks.
#include "engine/feedback_path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <random>
#include <vector>

#include "engine/comb_bank.h"

namespace korvelin {
namespace {

class PathRig {
public:
    explicit PathRig(float cut = 1.0f, float lev = 1.0f, float prt = 0.0f) {
        float* g = settings_.globals;
        g[kFeedbackLevel] = lev;
        g[kFeedbackCutoff] = cut;
        g[kPortamento] = prt;
        g[kFeedbackAttack] = 0.0f;  // open in one sample and hold at full level
        g[kFeedbackDecay] = 0.0f;
        g[kFeedbackSustain] = 1.0f;
        g[kFeedbackRelease] = 0.001f;
        for (int k = 0; k < kNumKeys; ++k) setLength(k, 30.0f + 40.0f * k);
    }

    void setLength(int key, float d) { settings_.keys[key].slot[kSlotDelayLength] = d; }
    void setGlobal(int index, float value) { settings_.globals[index] = value; }
    void noteOn(int key, std::int32_t offset = 0) {
        path.setKey(key);
        path.scheduleNoteOn(offset, 1.0f);
    }

    // Runs the shaped sums `u` through the path in chunks of up to `chunk`
    // samples and appends their returns to `returns`. With `withDc` the samples
    // carry the alternating dcOffset of the engine.
    void run(const std::vector<float>& u, int chunk = kChunkFrames, bool withDc = false) {
        settings_.derive();  // as the engine takes settings
        for (std::size_t at = 0; at < u.size();) {
            const int frames = static_cast<int>(std::min<std::size_t>(chunk, u.size() - at));
            float dc[kChunkFrames];
            for (int j = 0; j < frames; ++j) {
                dc[j] = withDc ? dc_ : 0.0f;
                dc_ = -dc_;
            }
            float fb[kChunkFrames];
            const int n = path.beginChunk(settings_, dc, fb, frames);
            ASSERT_EQ(n, frames) << "a tuned line is longer than a chunk";
            path.endChunk(u.data() + at, n);
            returns.insert(returns.end(), fb, fb + n);
            at += static_cast<std::size_t>(n);
        }
    }
    void runSilence(int samples) { run(std::vector<float>(samples, 0.0f)); }

    FeedbackPath path;
    std::vector<float> returns;

private:
    EngineSettings settings_{};
    float dc_ = 1e-7f;
};

std::vector<float> impulse(int length, int at, float height) {
    std::vector<float> u(length, 0.0f);
    u[at] = height;
    return u;
}

// Index of the first non-zero return from `from` on, or -1.
int firstReturn(const std::vector<float>& fb, std::size_t from = 0) {
    for (std::size_t i = from; i < fb.size(); ++i) {
        if (fb[i] != 0.0f) return static_cast<int>(i);
    }
    return -1;
}

TEST(FeedbackPath, AnImpulseComesBackAfterTheKeysDelayLength) {
    // The sample written at s comes back in the return of s + d: the line is
    // one sample shorter than the key's length, for the return reads the tick
    // of the sample before.
    for (float d : {21.0f, 100.0f, 1000.0f, 44000.0f}) {
        PathRig rig;
        rig.setLength(40, d);
        rig.noteOn(40);
        const int at = 5;
        const int length = at + static_cast<int>(d) + 40;
        rig.run(impulse(length, at, 0.2f));
        EXPECT_EQ(rig.path.delayLength(), d);  // D = (d − 1) + 1
        EXPECT_EQ(firstReturn(rig.returns), at + static_cast<int>(d)) << d;
        // The fixed low-pass takes 5 % off the impulse.
        EXPECT_NEAR(rig.returns[at + static_cast<int>(d)], 0.19f, 1e-6f) << d;
    }
}

TEST(FeedbackPath, TheReturnIsClampedAndScaledByTheSquareOfTheLevel) {
    const struct {
        float cut;
        float height;
        float lev;
        float peak;  // the return of the impulse's sample and the one after
        float next;
    } cases[] = {
        {1.0f, 0.2f, 1.0f, 0.19f, -0.0095f},  // within the clamp; the low-pass follows
        {1.0f, 3.0f, 1.0f, 0.5f, -0.1425f},
        {1.0f, -3.0f, 0.5f, -0.125f, 0.035625f},
        // The filter keeps its unclamped value: 1.425, then 0.64125, both clamped.
        {0.5f, 3.0f, 1.0f, 0.5f, 0.5f},
        {1.0f, 3.0f, 0.0f, 0.0f, 0.0f},  // level 0 returns nothing
    };
    for (const auto& c : cases) {
        PathRig rig(c.cut, c.lev);
        rig.noteOn(10);
        const int d = static_cast<int>(30.0f + 40.0f * 10);
        rig.run(impulse(d + 20, 0, c.height));
        EXPECT_NEAR(rig.returns[d], c.peak, 1e-6f) << c.cut << " " << c.height << " " << c.lev;
        EXPECT_NEAR(rig.returns[d + 1], c.next, 1e-6f) << c.cut << " " << c.height << " " << c.lev;
        for (float fb : rig.returns) EXPECT_LE(std::fabs(fb), 0.5f * c.lev * c.lev);
    }
}

TEST(FeedbackPath, AClosedVoiceReturnsNothing) {
    PathRig rig;
    rig.noteOn(0, 1 << 20);  // due long after the run
    std::vector<float> u(3000);
    for (std::size_t i = 0; i < u.size(); ++i) u[i] = std::sin(0.01f * static_cast<float>(i));
    rig.run(u);
    EXPECT_EQ(firstReturn(rig.returns), -1);
    EXPECT_EQ(rig.path.envelope().stage, kStageIdle);
}

TEST(FeedbackPath, AGlideRetunesTheLineToTheNewKey) {
    PathRig rig(1.0f, 1.0f, 0.01f);  // about 442 samples of glide
    rig.setLength(20, 300.0f);
    rig.setLength(60, 1000.0f);
    rig.noteOn(20);
    rig.runSilence(600);
    EXPECT_EQ(rig.path.glidePos(), 300.0f);
    rig.noteOn(60);
    rig.runSilence(200);
    EXPECT_GT(rig.path.delayLength(), 301.0f);
    EXPECT_LT(rig.path.delayLength(), 1000.0f);
    rig.runSilence(300);
    EXPECT_EQ(rig.path.glidePos(), 1000.0f);
    EXPECT_EQ(rig.path.delayLength(), 1000.0f);
    const std::size_t start = rig.returns.size();
    rig.run(impulse(1100, 0, 0.2f));
    EXPECT_EQ(firstReturn(rig.returns, start), static_cast<int>(start) + 1000);
}

TEST(FeedbackPath, ResetClearsTheSignalAndKeepsTheVoiceAndGlide) {
    PathRig rig;
    rig.setLength(30, 500.0f);
    rig.noteOn(30);
    // The first impulse has come back and left the low-pass ringing; the
    // second is still in the line.
    std::vector<float> u = impulse(520, 10, 0.3f);
    u[300] = 0.3f;
    rig.run(u);
    ASSERT_NE(rig.returns.back(), 0.0f);
    ASSERT_EQ(rig.path.envelope().stage, kStageSustain);
    rig.path.scheduleNoteOn(5000, 1.0f);

    rig.path.reset();
    EXPECT_EQ(rig.path.envelope().level, 0.0f);
    EXPECT_EQ(rig.path.envelope().step, 0.0f);
    EXPECT_EQ(rig.path.envelope().stage, kStageSustain);
    EXPECT_EQ(rig.path.pendingCount(), 5000);
    EXPECT_EQ(rig.path.key(), 30);
    EXPECT_EQ(rig.path.glidePos(), 500.0f);

    rig.noteOn(30);  // open again: nothing of before comes back
    const std::size_t start = rig.returns.size();
    rig.runSilence(1200);
    EXPECT_EQ(firstReturn(rig.returns, start), -1);
}

// Triggers at fixed samples, a glide, a release and random sums: the returns
// and the voice come out the same bit for bit whether the samples go through
// in whole chunks or in chunks of random length, moving and still alike.
TEST(FeedbackPath, ReturnsDoNotDependOnHowSamplesAreCutIntoChunks) {
    constexpr int kSamples = 12000;
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> sum(-0.6f, 0.6f);
    std::vector<float> u(kSamples);
    for (float& x : u) x = sum(rng);
    struct Event {
        int at;
        int key;
        bool on;
    };
    const Event events[] = {{3, 12, true}, {2500, 40, true}, {7001, 40, false}, {9000, 5, true}};

    struct Outcome {
        std::vector<float> returns;
        float level;
        std::int32_t stage;
        float glidePos;
    };
    auto play = [&](bool randomChunks) {
        PathRig rig(0.3f, 0.8f, 0.02f);
        rig.setGlobal(kFeedbackAttack, 0.01f);
        rig.setGlobal(kFeedbackDecay, 0.02f);
        rig.setGlobal(kFeedbackSustain, 0.6f);
        rig.setGlobal(kFeedbackRelease, 0.03f);
        std::mt19937 cuts(11);
        std::uniform_int_distribution<int> length(1, kChunkFrames);
        int at = 0;
        std::size_t next = 0;
        while (at < kSamples) {
            int n = randomChunks ? length(cuts) : kChunkFrames;
            n = std::min(n, kSamples - at);
            // Scheduled up to a few chunks ahead, so that the counts run
            // down through chunks, still ones among them.
            for (; next < std::size(events) && events[next].at < at + n + 40; ++next) {
                const Event& e = events[next];
                rig.path.setKey(e.key);
                // A trigger of velocity -1 is a note-off at its sample.
                rig.path.scheduleNoteOn(e.at - at, e.on ? 1.0f : -1.0f);
            }
            rig.run(std::vector<float>(u.begin() + at, u.begin() + at + n), n, true);
            at += n;
        }
        const Envelope& env = rig.path.envelope();
        return Outcome{rig.returns, env.level, env.stage, rig.path.glidePos()};
    };
    const Outcome whole = play(false);
    const Outcome cut = play(true);
    ASSERT_EQ(whole.returns.size(), cut.returns.size());
    EXPECT_EQ(
        std::memcmp(whole.returns.data(), cut.returns.data(), whole.returns.size() * sizeof(float)),
        0);
    EXPECT_EQ(whole.level, cut.level);
    EXPECT_EQ(whole.stage, cut.stage);
    EXPECT_EQ(whole.glidePos, cut.glidePos);
    EXPECT_EQ(whole.stage, kStageSustain) << "the last note-on has opened the voice";
    EXPECT_NE(firstReturn(whole.returns), -1);
}

}  // namespace
}  // namespace korvelin
