/*
 * Checks the oscillator's waveform tables, its interpolated read and the conversion from a
 * frequency to a phase increment. The tests work on the public fields: fillTable() changes only
 * the table, setFrequency() and setRate() derive the increment from tickRate, and step() reads at
 * the phase, stores the result in value and then advances. One cycle is 2^32 phase units; the top
 * 8 bits select a point and the low 24 are the fraction towards the next, so integer overflow is
 * the wrap. Point 256 closes the table for reads past point 255.
 */
#include "engine/lfo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iomanip>
#include <limits>

namespace korvelin {
namespace {

// Moves the phase by one whole table point without a fraction, so step() returns table entries
// unchanged.
constexpr std::int32_t kOnePointPerTick = 1 << 24;

Lfo lfoOfKind(int kind) {
    Lfo lfo;
    lfo.fillTable(kind);
    return lfo;
}

TEST(Lfo, ConstructsATriangleAtOneCyclePerSecondOf44100Ticks) {
    Lfo lfo;
    EXPECT_EQ(lfo.tickRate, 44100.0f);
    EXPECT_EQ(lfo.phase, 0u);
    // 2^32 / 44100 is 97391.55, and the fraction is dropped.
    EXPECT_EQ(lfo.increment, 97391);
    EXPECT_EQ(lfo.value, 0.0f);
    EXPECT_EQ(lfo.table[64], 1.0f);
    EXPECT_EQ(lfo.table[192], -1.0f);
    // The first tick reads the phase before it advances.
    EXPECT_EQ(lfo.step(), lfo.table[0]);
    EXPECT_EQ(lfo.phase, 97391u);
}

// The names are indexed by kind, so the two orders must change together.
TEST(Lfo, KindNamesAreInKindOrder) {
    EXPECT_STREQ(Lfo::kKindNames[Lfo::kTriangle], "triangle");
    EXPECT_STREQ(Lfo::kKindNames[Lfo::kSinus], "sinus");
    EXPECT_STREQ(Lfo::kKindNames[Lfo::kSawtooth], "sawtooth");
    EXPECT_STREQ(Lfo::kKindNames[Lfo::kSquare], "square");
    EXPECT_STREQ(Lfo::kKindNames[Lfo::kExponent], "exponent");
}

TEST(Lfo, TriangleRisesToOneFallsToMinusOneAndClosesAtZero) {
    const Lfo lfo = lfoOfKind(Lfo::kTriangle);
    const struct {
        int point;
        float value;
    } points[] = {{0, 0.0f},    {1, 1.0f / 64}, {32, 0.5f},        {63, 63.0f / 64},
                  {64, 1.0f},   {96, 0.5f},     {128, 0.0f},       {160, -0.5f},
                  {192, -1.0f}, {224, -0.5f},   {255, -1.0f / 64}, {256, 0.0f}};
    for (const auto& p : points) EXPECT_EQ(lfo.table[p.point], p.value) << "point " << p.point;
    // One step of 1/64 between neighbours all the way round.
    for (int i = 0; i < Lfo::kTablePoints; ++i) {
        // At i = 255 this reads the closing point, so the step back to the start of the cycle is
        // checked too.
        EXPECT_EQ(std::fabs(lfo.table[i + 1] - lfo.table[i]), 1.0f / 64) << "point " << i;
    }
}

TEST(Lfo, SinusFollowsSineIncludingTheComputedClosingPoint) {
    const Lfo lfo = lfoOfKind(Lfo::kSinus);
    const double pi = 4.0 * std::atan(1.0);
    for (int i = 0; i <= Lfo::kTablePoints; ++i) {
        EXPECT_NEAR(lfo.table[i], std::sin(2.0 * pi * i / 256.0), 1e-7) << "point " << i;
    }
    EXPECT_EQ(lfo.table[0], 0.0f);
    EXPECT_EQ(lfo.table[64], 1.0f);
    EXPECT_EQ(lfo.table[192], -1.0f);
    // The closing point is sin(2 pi) as computed, a hair below zero, not a stored 0.
    // (through a volatile, so the compiler does not fold it with its own sine)
    volatile double twoPi = 2.0 * pi;
    EXPECT_EQ(lfo.table[256], static_cast<float>(std::sin(twoPi)));
    // The double nearest to 2 pi is slightly too small, so its sine is about -2.4e-16, which a
    // float can still hold.
    EXPECT_LT(lfo.table[256], 0.0f);
    EXPECT_GT(lfo.table[256], -1e-12f);
}

TEST(Lfo, SawtoothRisesFromMinusOneToOneAndClosesAtMinusOne) {
    const Lfo lfo = lfoOfKind(Lfo::kSawtooth);
    EXPECT_EQ(lfo.table[0], -1.0f);
    for (int i = 0; i < Lfo::kTablePoints; ++i) {
        // Dividing by 255 rather than 256 puts both -1 and 1 on table points; the whole fall then
        // takes place between points 255 and 256.
        EXPECT_NEAR(lfo.table[i], 2.0 * i / 255.0 - 1.0, 1e-6) << "point " << i;
        if (i > 0) {
            EXPECT_GT(lfo.table[i], lfo.table[i - 1]) << "point " << i;
        }
    }
    EXPECT_EQ(lfo.table[255], 1.0f);
    EXPECT_EQ(lfo.table[256], -1.0f);
}

TEST(Lfo, SquareIsHighForTheFirstHalfAndClosesHigh) {
    const Lfo lfo = lfoOfKind(Lfo::kSquare);
    for (int i = 0; i <= Lfo::kTablePoints; ++i) {
        // The closing point repeats point 0, so a read past point 255 climbs from -1 back to 1
        // instead of staying low.
        EXPECT_EQ(lfo.table[i], (i < 128 || i == 256) ? 1.0f : -1.0f) << "point " << i;
    }
}

TEST(Lfo, ExponentRisesToOneAtTheMiddleAndFallsBackSymmetrically) {
    const Lfo lfo = lfoOfKind(Lfo::kExponent);
    EXPECT_EQ(lfo.table[0], -1.0f);
    EXPECT_EQ(lfo.table[128], 1.0f);
    EXPECT_EQ(lfo.table[256], -1.0f);
    // The rise is (e^x - 1) / (e - 1) scaled to -1..1, with x running from 0 to 1 over 128 points.
    // At point 64 x is 0.5, which gives about -0.245.
    EXPECT_NEAR(lfo.table[64], 2.0 * (std::exp(0.5) - 1.0) / (std::exp(1.0) - 1.0) - 1.0, 1e-7);
    for (int j = 1; j <= 128; ++j) {
        EXPECT_GT(lfo.table[j], lfo.table[j - 1]) << "point " << j;
        // The fall is the rise mirrored about point 128: 129 equals 127, and at j = 128 the
        // closing point equals point 0.
        EXPECT_EQ(lfo.table[128 + j], lfo.table[128 - j]) << "point " << 128 + j;
    }
    // Exponential, not linear: the rise is slow at first.
    EXPECT_LT(lfo.table[64], 0.0f);
}

TEST(Lfo, EveryKindStaysWithinMinusOneToOne) {
    for (int kind = Lfo::kTriangle; kind <= Lfo::kExponent; ++kind) {
        const Lfo lfo = lfoOfKind(kind);
        for (int i = 0; i <= Lfo::kTablePoints; ++i) {
            EXPECT_GE(lfo.table[i], -1.0f) << Lfo::kKindNames[kind] << " point " << i;
            EXPECT_LE(lfo.table[i], 1.0f) << Lfo::kKindNames[kind] << " point " << i;
        }
    }
}

TEST(Lfo, UnknownKindLeavesTableAndPhaseAlone) {
    Lfo lfo = lfoOfKind(Lfo::kSquare);
    // Neither value is one the constructor sets, so a reset hidden in fillTable() would show.
    lfo.phase = 0x12345678u;
    lfo.increment = -77;
    float before[Lfo::kTablePoints + 1];
    std::memcpy(before, lfo.table, sizeof before);
    for (int kind : {-1, 5, 1000}) {
        lfo.fillTable(kind);
        EXPECT_EQ(std::memcmp(before, lfo.table, sizeof before), 0) << "kind " << kind;
    }
    lfo.fillTable(Lfo::kSinus);  // a known kind changes only the table
    EXPECT_EQ(lfo.table[64], 1.0f);
    EXPECT_EQ(lfo.phase, 0x12345678u);
    EXPECT_EQ(lfo.increment, -77);
}

TEST(Lfo, IncrementOfOnePointPerTickVisitsEveryPointAndReturnsToPhaseZero) {
    Lfo lfo = lfoOfKind(Lfo::kSinus);  // distinct neighbours show an off-by-one
    lfo.increment = kOnePointPerTick;
    for (int i = 0; i < Lfo::kTablePoints; ++i) {
        ASSERT_EQ(lfo.step(), lfo.table[i]) << "tick " << i;
        EXPECT_EQ(lfo.value, lfo.table[i]);
    }
    // 256 ticks of 2^24 add up to 2^32, which leaves exactly 0 in 32 bits, so no drift builds up
    // from cycle to cycle.
    EXPECT_EQ(lfo.phase, 0u);
    EXPECT_EQ(lfo.step(), lfo.table[0]);
}

TEST(Lfo, InterpolatesBetweenPointsAndTowardsTheClosingPoint) {
    // Each phase splits into point and fraction. 0xFF800000 is point 255 plus 0x800000 / 2^24 =
    // 0.5, so the triangle gives half of -1/64, and 0x40C00000 is point 64 plus 0.75. The
    // fractions are powers of two or sums of them, which allows exact comparison.
    const struct {
        int kind;
        std::uint32_t phase;
        float expected;
    } cases[] = {
        {Lfo::kTriangle, 0xFF800000u, -1.0f / 128},        // halfway from point 255 to point 256
        {Lfo::kSquare, 0xFF800000u, 0.0f},                 // halfway from -1 back up to +1
        {Lfo::kSawtooth, 0xFF800000u, 0.0f},               // halfway from +1 down to -1
        {Lfo::kTriangle, 0x20400000u, 0.5f + 0.25f / 64},  // a quarter past point 32
        {Lfo::kTriangle, 0x40C00000u, 1.0f - 0.75f / 64},  // three quarters past the peak
    };
    for (const auto& c : cases) {
        Lfo lfo = lfoOfKind(c.kind);
        lfo.phase = c.phase;
        lfo.increment = 0;
        EXPECT_EQ(lfo.step(), c.expected)
            << Lfo::kKindNames[c.kind] << " phase " << std::hex << c.phase;
    }
}

TEST(Lfo, ZeroIncrementFreezesTheOutput) {
    Lfo lfo = lfoOfKind(Lfo::kSinus);
    // Point 0x2A (42) plus a fraction of about 0.07, on the rising quarter of the sine, so the
    // output must lie strictly between the two neighbouring entries.
    lfo.phase = 0x2A123456u;
    lfo.increment = 0;
    const float first = lfo.step();
    EXPECT_GT(first, lfo.table[0x2A]);
    EXPECT_LT(first, lfo.table[0x2B]);
    for (int t = 0; t < 100; ++t) ASSERT_EQ(lfo.step(), first);
    EXPECT_EQ(lfo.phase, 0x2A123456u);
}

TEST(Lfo, NegativeIncrementRunsTheTableBackwards) {
    Lfo lfo = lfoOfKind(Lfo::kSinus);
    lfo.increment = -kOnePointPerTick;  // the same as 2^32 - 2^24
    EXPECT_EQ(lfo.step(), lfo.table[0]);
    // The first step read point 0 and wrapped the phase down to point 255, where this countdown
    // begins. Its last read is point 0 again, and the advance after it wraps once more to
    // 0xFF000000.
    for (int i = 255; i >= 0; --i) ASSERT_EQ(lfo.step(), lfo.table[i]) << "point " << i;
    EXPECT_EQ(lfo.phase, 0xFF000000u);

    // A negative frequency gives the mirrored increment.
    lfo.tickRate = 2756.25f;
    lfo.setFrequency(1.0);
    const std::int32_t forwards = lfo.increment;
    lfo.setFrequency(-1.0);
    // Holds because the conversion truncates towards zero; rounding down would make the negative
    // increment one larger in size.
    EXPECT_EQ(lfo.increment, -forwards);
}

TEST(Lfo, SetFrequencyTruncatesAndWrapsLikeThePhase) {
    Lfo lfo;
    lfo.tickRate = 2756.25f;
    lfo.setFrequency(1.0);
    // 2^32 / 2756.25 is 1558264.78, truncated.
    EXPECT_EQ(lfo.increment, 1558264);
    lfo.setFrequency(5.0);
    // Truncation comes after the multiplication: 5 times 1558264.78 is 7791323.9, whereas five
    // times the truncated increment would give 7791320.
    EXPECT_EQ(lfo.increment, 7791323);
    // Half the tick rate is half a cycle per tick: 2^31 wraps to the most negative increment,
    // which still alternates the phase between 0 and 0x80000000.
    lfo.setFrequency(2756.25 / 2);
    EXPECT_EQ(lfo.increment, std::numeric_limits<std::int32_t>::min());
    lfo.phase = 0;
    lfo.step();
    EXPECT_EQ(lfo.phase, 0x80000000u);
    lfo.step();
    EXPECT_EQ(lfo.phase, 0u);
    // A frequency of exactly the tick rate is a whole cycle per tick: frozen.
    lfo.setFrequency(2756.25);
    EXPECT_EQ(lfo.increment, 0);
    // Built at 44100 ticks per second, one cycle per second is the constructor's increment.
    Lfo nominal;
    nominal.setFrequency(1.0);
    EXPECT_EQ(nominal.increment, 97391);
}

TEST(Lfo, RateSettingGivesTwentyTimesTheCubeInHertz) {
    // The setting is cubed and multiplied by 20: 0.5 gives 2.5 Hz, or 3895661.96 units per tick
    // before truncation. A cube keeps its sign, so -0.5 runs backwards at the same speed. The free
    // function and setRate() must agree on every row.
    const struct {
        float v;
        float tickRate;
        std::int32_t increment;
    } cases[] = {
        {1.0f, 2756.25f, 31165295}, {0.5f, 2756.25f, 3895661},   {0.0f, 2756.25f, 0},
        {0.0f, 44100.0f, 0},        {-0.5f, 2756.25f, -3895661},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rateIncrement(c.v, c.tickRate), c.increment) << c.v << " at " << c.tickRate;
        Lfo lfo;
        lfo.tickRate = c.tickRate;
        lfo.setRate(c.v);
        EXPECT_EQ(lfo.increment, c.increment) << c.v << " at " << c.tickRate;
    }
    // 20 Hz at v = 1: increment * tickRate / 2^32 cycles per second.
    EXPECT_NEAR(31165295.0 * 2756.25 / 4294967296.0, 20.0, 1e-5);
}

// The fraction goes first, then whole multiples of 2^32, and the remainder is read as a signed
// number: 2^32 - 3 becomes -3, and 2^31 becomes the most negative value. A plain cast of a double
// outside the int32 range would be undefined behaviour. NaN and the infinities have no remainder
// and give 0.
TEST(WrapToInt32, TruncatesTowardsZeroAndWrapsModulo2To32) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double x;
        std::int32_t expected;
    } cases[] = {
        {0.0, 0},
        {2.9, 2},
        {-2.9, -2},
        {-0.7, 0},
        {97391.6, 97391},
        {2147483647.0, 2147483647},
        {2147483647.9, 2147483647},
        {2147483648.0, std::numeric_limits<std::int32_t>::min()},  // 2^31
        {-2147483648.0, std::numeric_limits<std::int32_t>::min()},
        {-2147483649.0, 2147483647},  // -2^31 - 1
        {4294967296.0 + 5.0, 5},      // 2^32 + 5
        {4294967296.5, 0},
        {4294967296.0 - 3.0, -3},
        {-4294967296.0 - 3.0, -3},
        {3.0 * 1099511627776.0 + 7.0, 7},  // 3 * 2^40 + 7
        {1e30, 0},                         // a multiple of 2^47
        {-1e30, 0},
        {std::numeric_limits<double>::quiet_NaN(), 0},
        {inf, 0},
        {-inf, 0},
    };
    for (const auto& c : cases) {
        // 17 significant digits identify any double, so a failure message tells 2147483647.0 from
        // 2147483647.9.
        EXPECT_EQ(wrapToInt32(c.x), c.expected) << std::setprecision(17) << c.x;
    }
}

}  // namespace
}  // namespace korvelin
