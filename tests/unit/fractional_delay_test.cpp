#include "engine/reference/fractional_delay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace korvelin {
namespace {

std::vector<float> run(FractionalDelay& line, const std::vector<float>& input) {
    std::vector<float> out;
    out.reserve(input.size());
    for (float x : input) out.push_back(line.tick(x));
    return out;
}

std::vector<float> impulse(int length, int at, float height = 1.0f) {
    std::vector<float> v(length, 0.0f);
    v[at] = height;
    return v;
}

// readPos must always be the oldest tap, intDelay samples behind writePos.
void expectPositionsValid(const FractionalDelay& line) {
    EXPECT_GE(line.readPos(), 0);
    EXPECT_LT(line.readPos(), line.size());
    EXPECT_GE(line.writePos(), 0);
    EXPECT_LT(line.writePos(), line.size());
    EXPECT_GE(line.intDelay(), 0);
    EXPECT_LT(line.intDelay(), line.size());
    EXPECT_EQ((line.writePos() - line.intDelay() + line.size()) % line.size(), line.readPos());
}

TEST(FractionalDelay, StartsSilentWithZeroWeightsUntilTheFirstSetDelay) {
    FractionalDelay line(16);
    EXPECT_EQ(line.size(), 16);
    EXPECT_EQ(line.writePos(), 15);
    EXPECT_EQ(line.readPos(), 0);
    EXPECT_EQ(line.intDelay(), 0);
    EXPECT_EQ(line.lastOutput(), 0.0f);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(line.coef()[k], 0.0f) << "c" << k;
    for (float y : run(line, {1.0f, -2.0f, 3.0f, 0.5f, 7.0f})) EXPECT_EQ(y, 0.0f);
}

// An integer delay reads one sample with weight 1: every impulse comes out unscaled and alone,
// d ticks later, also after the positions have wrapped round a small ring many times.
TEST(FractionalDelay, IntegerDelayReturnsEachImpulseUnscaledAndAlone) {
    for (int size : {7, 16, 44100}) {
        SCOPED_TRACE(size);
        FractionalDelay line(size);
        line.setDelay(5.0f);
        EXPECT_EQ(line.intDelay(), 6);
        EXPECT_EQ(line.coef()[0], 0.0f);
        EXPECT_EQ(line.coef()[1], 0.0f);
        EXPECT_EQ(line.coef()[2], 1.0f);
        EXPECT_EQ(line.coef()[3], 0.0f);

        std::vector<float> in(60, 0.0f);
        in[0] = 1.0f;
        in[3] = -0.75f;  // closer together than the delay
        in[21] = 3.0f;
        in[40] = 1e-30f;
        std::vector<float> expected(60, 0.0f);
        for (int t = 0; t + 5 < 60; ++t) expected[t + 5] = in[t];
        EXPECT_EQ(run(line, in), expected);
        EXPECT_EQ(line.lastOutput(), expected.back());
    }
}

TEST(FractionalDelay, HalfSampleDelaySpreadsAnImpulseOverAgesFourToSeven) {
    FractionalDelay line(10);  // the impulse response wraps the ring several times
    line.setDelay(5.5f);
    EXPECT_EQ(line.intDelay(), 7);
    EXPECT_EQ(line.coef()[0], -0.0625f);
    EXPECT_EQ(line.coef()[1], 0.5625f);
    EXPECT_EQ(line.coef()[2], 0.5625f);
    EXPECT_EQ(line.coef()[3], -0.0625f);

    // c0 weighs age 4, c1 age 5, c2 age 6 and c3 age 7.
    std::vector<float> expected(40, 0.0f);
    expected[4] = -0.0625f;
    expected[5] = 0.5625f;
    expected[6] = 0.5625f;
    expected[7] = -0.0625f;
    EXPECT_EQ(run(line, impulse(40, 0)), expected);
}

// An asymmetric fraction tells the taps apart: a third-order interpolator reproduces a ramp
// exactly, so a reversed or shifted tap shows as an error of a whole sample or more.
TEST(FractionalDelay, FractionalDelaysReproduceARampAndTheirWeightsSumToOne) {
    const float delays[] = {1.0f,  1.1f,  1.25f, 2.5f,   2.75f,   3.0f,     3.999f,
                            5.25f, 5.75f, 7.9f,  13.01f, 5.3886f, 100.227f, 3675.0f};
    for (float d : delays) {
        SCOPED_TRACE(d);
        const LagrangeTap tap = lagrangeTap(d, 4096);
        EXPECT_EQ(tap.intDelay, std::ceil(d) + 1.0f);
        EXPECT_FLOAT_EQ(tap.fraction, std::ceil(d) - d);
        const double sum =
            static_cast<double>(tap.coef[0]) + tap.coef[1] + tap.coef[2] + tap.coef[3];
        EXPECT_NEAR(sum, 1.0, 1e-6);

        FractionalDelay line(4096);
        line.setDelay(d);
        const int n = 4000;
        std::vector<float> ramp(n);
        for (int t = 0; t < n; ++t) ramp[t] = 0.01f * static_cast<float>(t);
        const std::vector<float> out = run(line, ramp);
        for (int t = static_cast<int>(d) + 3; t < n; t += 7) {
            ASSERT_NEAR(out[t], 0.01 * (t - static_cast<double>(d)), 2e-4) << "tick " << t;
        }
    }
    // A fine sweep of fractions between two whole delays.
    for (int k = 0; k <= 256; ++k) {
        const float d = 10.0f + static_cast<float>(k) / 256.0f;
        const LagrangeTap tap = lagrangeTap(d, 64);
        const double sum =
            static_cast<double>(tap.coef[0]) + tap.coef[1] + tap.coef[2] + tap.coef[3];
        EXPECT_NEAR(sum, 1.0, 1e-6) << "d = " << d;
    }
}

// The sample of every age is read from the same ring slot whatever the ring size: compare the
// line with a plain history of the input, read by age with the same weights, on noise with a
// delay that changes every few ticks.
TEST(FractionalDelay, MatchesAPlainHistoryReadByAgeUnderDelayChanges) {
    std::mt19937 rng(1234);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    std::uniform_real_distribution<float> delayRange(2.0f, 61.9f);
    FractionalDelay line(64);
    std::vector<float> history;
    LagrangeTap tap{};
    for (int t = 0; t < 5000; ++t) {
        if (t % 37 == 0) {
            const float d = delayRange(rng);
            line.setDelay(d);
            tap = lagrangeTap(d, 64);
            ASSERT_EQ(line.intDelay(), static_cast<int>(tap.intDelay));
        }
        const float x = noise(rng);
        history.push_back(x);
        auto aged = [&](int age) {
            const int index = t - age;
            return index >= 0 ? history[index] : 0.0f;
        };
        const int D = static_cast<int>(tap.intDelay);
        const float expected = tap.coef[3] * aged(D) + tap.coef[2] * aged(D - 1) +
                               tap.coef[1] * aged(D - 2) + tap.coef[0] * aged(D - 3);
        ASSERT_EQ(line.tick(x), expected) << "tick " << t;
    }
}

TEST(FractionalDelay, DelayLongerThanTheRingIsClampedAndKeepsItsWeights) {
    FractionalDelay feedback(44100);
    feedback.setDelay(50000.0f);
    EXPECT_EQ(feedback.intDelay(), 44099);
    EXPECT_EQ(feedback.coef()[0], 0.0f);
    EXPECT_EQ(feedback.coef()[1], 0.0f);
    EXPECT_EQ(feedback.coef()[2], 1.0f);
    EXPECT_EQ(feedback.coef()[3], 0.0f);
    expectPositionsValid(feedback);

    // The fraction survives the clamp: the weights are those of 3.25 samples.
    feedback.setDelay(50000.25f);
    EXPECT_EQ(feedback.intDelay(), 44099);
    const LagrangeTap quarter = lagrangeTap(3.25f, 44100);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(feedback.coef()[k], quarter.coef[k]) << "c" << k;

    // With D = size - 1 the weight-1 tap of an integer delay is age size - 2.
    FractionalDelay small(16);
    small.setDelay(100.0f);
    EXPECT_EQ(small.intDelay(), 15);
    EXPECT_EQ(run(small, impulse(40, 3)), impulse(40, 3 + 14));
}

TEST(FractionalDelay, ReadPosStaysInsideTheRingForEveryWritePos) {
    FractionalDelay line(16);
    for (int t = 0; t < 48; ++t) {  // every writePos, three times round
        for (float d : {2.0f, 2.5f, 5.0f, 13.2f, 14.0f, 15.0f, 1e6f}) {
            line.setDelay(d);
            SCOPED_TRACE(testing::Message() << "writePos " << line.writePos() << " d " << d);
            expectPositionsValid(line);
        }
        line.tick(0.0f);
        expectPositionsValid(line);
    }
}

TEST(FractionalDelay, ClearSilencesFromTheNextTickAndKeepsTheDelay) {
    std::mt19937 rng(99);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    FractionalDelay line(32);
    line.setDelay(7.3f);
    for (int t = 0; t < 100; ++t) line.tick(noise(rng));
    ASSERT_NE(line.lastOutput(), 0.0f);

    const int writePos = line.writePos();
    const int readPos = line.readPos();
    const float c[4] = {line.coef()[0], line.coef()[1], line.coef()[2], line.coef()[3]};
    line.clear();
    EXPECT_EQ(line.lastOutput(), 0.0f);
    EXPECT_EQ(line.writePos(), writePos);
    EXPECT_EQ(line.readPos(), readPos);
    EXPECT_EQ(line.intDelay(), 9);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(line.coef()[k], c[k]) << "c" << k;

    // Silence in, silence out; then an impulse rings exactly as on a fresh line.
    for (float y : run(line, std::vector<float>(40, 0.0f))) ASSERT_EQ(y, 0.0f);
    FractionalDelay fresh(32);
    fresh.setDelay(7.3f);
    EXPECT_EQ(run(line, impulse(40, 2)), run(fresh, impulse(40, 2)));
}

// Below one sample (D = 2) the youngest tap wraps onto the oldest sample of the ring.
TEST(FractionalDelay, DelayBelowOneSampleReadsTheOldestSampleWithTheYoungestWeight) {
    FractionalDelay line(8);
    line.setDelay(0.5f);
    EXPECT_EQ(line.intDelay(), 2);
    const float* c = line.coef();
    ASSERT_NE(c[0], 0.0f);
    // Taps are ages 2, 1, 0 and 7: the impulse is heard at once, and again just before it is
    // overwritten.
    std::vector<float> expected(16, 0.0f);
    expected[0] = c[1];
    expected[1] = c[2];
    expected[2] = c[3];
    expected[7] = c[0];
    EXPECT_EQ(run(line, impulse(16, 0)), expected);
}

struct AbsurdDelay {
    float d;
    int expectedIntDelay;
    bool weightsAreNumbers;
};

TEST(FractionalDelay, AbsurdDelaysKeepTheRingPositionValid) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const AbsurdDelay cases[] = {
        {nan, 99, false}, {inf, 99, false},  {1e30f, 99, true}, {3e9f, 99, true}, {99.0f, 99, true},
        {-inf, 0, false}, {-1e30f, 0, true}, {-3e9f, 0, true},  {-5.0f, 0, true}, {-0.5f, 1, true},
    };
    for (const AbsurdDelay& c : cases) {
        SCOPED_TRACE(c.d);
        const LagrangeTap tap = lagrangeTap(c.d, 100);
        EXPECT_EQ(tap.intDelay, static_cast<float>(c.expectedIntDelay));
        for (float w : tap.coef) EXPECT_EQ(std::isnan(w), !c.weightsAreNumbers);
        if (c.expectedIntDelay == 99) {
            EXPECT_EQ(tap.fraction, 0.0f);
        }

        FractionalDelay line(100);
        for (int t = 0; t < 30; ++t) line.tick(1.0f);
        line.setDelay(c.d);
        EXPECT_EQ(line.intDelay(), c.expectedIntDelay);
        expectPositionsValid(line);
        for (int t = 0; t < 150; ++t) line.tick(1.0f);
        expectPositionsValid(line);
    }
    // A huge whole delay is clamped with the weights of phi = 0.
    const LagrangeTap huge = lagrangeTap(1e30f, 100);
    EXPECT_EQ(huge.coef[2], 1.0f);
    EXPECT_EQ(huge.coef[0] + huge.coef[1] + huge.coef[3], 0.0f);
    // A fraction is kept when D just fits.
    EXPECT_EQ(lagrangeTap(97.5f, 100).fraction, 0.5f);
}

// A NaN delay poisons only the output: the ring holds the input, so a sane delay recovers.
TEST(FractionalDelay, NaNDelayLeavesTheRingIntact) {
    FractionalDelay line(32);
    line.setDelay(std::numeric_limits<float>::quiet_NaN());
    std::vector<float> in(40);
    for (int t = 0; t < 40; ++t) in[t] = static_cast<float>(t);
    for (float y : run(line, in)) EXPECT_TRUE(std::isnan(y));
    line.setDelay(4.0f);
    EXPECT_EQ(line.tick(40.0f), 36.0f);
}

}  // namespace
}  // namespace korvelin
