// What the waveform picture and the JSON outputs are made from: the envelope
// of what was written (clipped at full scale, measured on the way), the
// gnuplot program that marks the clipped stretches, and the JSON writer.
#include "host/render/pictures.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <random>

#include "host/render/json.h"

namespace korvelin::testing {
namespace {

using render::jsonString;
using render::JsonWriter;
using render::WaveformEnvelope;

// Full scale for a file that can hold values beyond 1: clamping to infinity changes nothing, and
// no finite sample exceeds it.
constexpr float kFloatFile = std::numeric_limits<float>::infinity();

TEST(WaveformEnvelope, MeasuresWhatTheFileHoldsAndWhatThePluginGave) {
    const std::vector<float> samples = {0.5f, 2.0f, -3.0f, 0.25f, 1.0f, -1.0f};
    const struct {
        const char* what;
        float fullScale;
        float peak;
        std::int64_t clipped;
    } cases[] = {
        {"integer samples clip at full scale", 1.0f, 1.0f, 2},
        {"float samples keep every value", kFloatFile, 3.0f, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WaveformEnvelope envelope(1, c.fullScale);
        envelope.add(samples.data(), static_cast<int>(samples.size()));
        // peak follows the values after clamping (1 or 3), signalPeak the samples as they arrived.
        // beyondFullScale counts against 1.0 in both cases, so the float file has 2 samples beyond
        // and 0 clipped.
        EXPECT_EQ(envelope.peak(), c.peak);
        EXPECT_EQ(envelope.signalPeak(), 3.0f);
        EXPECT_EQ(envelope.clippedSamples(), c.clipped);
        EXPECT_EQ(envelope.beyondFullScale(), 2) << "exactly full scale is not beyond it";
        // Six frames are few enough to get a column each: column 1 is the 2.0, column 2 the -3.0
        // and column 4 the 1.0 that just reaches full scale.
        EXPECT_EQ(envelope.minimum(0, 2), -std::min(3.0f, c.fullScale));
        EXPECT_EQ(envelope.clipped(0, 1), c.clipped > 0);
        EXPECT_FALSE(envelope.clipped(0, 4));
    }
}

// However long the signal and however it arrives, each column holds the
// lowest and highest sample of its stretch, as a plain scan finds them.
TEST(WaveformEnvelope, ColumnsMatchAPlainScanForAnyLengthAndBlocks) {
    // The fixed seed repeats the same samples in each run. A third of the range from -1.5 to 1.5
    // lies beyond full scale, so both clipped and unclipped samples turn up.
    std::mt19937 random(3);
    std::uniform_real_distribution<float> uniform(-1.5f, 1.5f);
    for (const std::size_t frames : {1u, 4095u, 4096u, 4097u, 10000u, 100003u}) {
        for (const int block : {1, 7, 4096}) {
            if (block == 1 && frames > 20000) continue;  // slow and says nothing more
            SCOPED_TRACE("frames " + std::to_string(frames) + ", blocks " + std::to_string(block));
            std::vector<float> x(frames * 2);
            for (float& v : x) v = uniform(random);
            WaveformEnvelope envelope(2, 1.0f);
            for (std::size_t at = 0; at < frames; at += static_cast<std::size_t>(block)) {
                // The last block may be short: 10000 frames in blocks of 7 end with one of 4. The
                // two channels are interleaved, so frame at begins at x[at * 2].
                const auto n = static_cast<int>(std::min<std::size_t>(block, frames - at));
                envelope.add(x.data() + at * 2, n);
            }
            ASSERT_EQ(envelope.frames(), static_cast<std::int64_t>(frames));
            ASSERT_LE(envelope.columns(), WaveformEnvelope::kMaxColumns);
            const std::int64_t span = envelope.framesPerColumn();
            // Rounded up, because the last column may be partly filled: 4097 frames at a span of 2
            // would need 2049 columns, the last with one frame.
            ASSERT_EQ((static_cast<std::int64_t>(frames) + span - 1) / span, envelope.columns());
            for (int c = 0; c < 2; ++c) {
                for (int column = 0; column < envelope.columns(); ++column) {
                    // Both start outside the clamped range of -1 to 1, so the first sample
                    // replaces them.
                    float low = 2, high = -2;
                    bool clipped = false;
                    for (std::int64_t n = column * span;
                         n < std::min<std::int64_t>((column + 1) * span, frames); ++n) {
                        const float v = x[static_cast<std::size_t>(n) * 2 + c];
                        low = std::min(low, std::clamp(v, -1.0f, 1.0f));
                        high = std::max(high, std::clamp(v, -1.0f, 1.0f));
                        // Judged on the raw value, since the clamped one no longer shows it;
                        // exactly 1.0 does not count.
                        clipped = clipped || std::fabs(v) > 1.0f;
                    }
                    ASSERT_EQ(envelope.minimum(c, column), low) << c << " " << column;
                    ASSERT_EQ(envelope.maximum(c, column), high) << c << " " << column;
                    ASSERT_EQ(envelope.clipped(c, column), clipped) << c << " " << column;
                }
            }
        }
    }
}

// One second at 1000 Hz with a 100 ms stretch beyond full scale.
TEST(WaveformPicture, ShowsFullScaleAndMarksTheClippedStretch) {
    std::vector<float> x(1000, 0.5f);
    for (std::size_t n = 200; n < 300; ++n) x[n] = 3.0f;
    const struct {
        const char* what;
        float fullScale;
        const char* range;
        int marks;
    } cases[] = {
        {"24-bit file", 1.0f, "set yrange [-1.1:1.1]", 1},
        {"float file", kFloatFile, "set yrange [-3.3:3.3]", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WaveformEnvelope envelope(1, c.fullScale);
        envelope.add(x.data(), 1000);
        const std::string script = render::waveformScript(envelope, 1000, "w.png", "T");
        // Both ranges are the written peak with a tenth added: 1.0 gives 1.1 and 3.0 gives 3.3.
        EXPECT_NE(script.find(c.range), std::string::npos) << script.substr(0, 400);
        int marks = 0;
        // Moving on by one after a hit keeps find from returning it again. A count of 1 for 100
        // clipped frames means that neighbouring clipped columns share one band.
        for (std::size_t at = 0; (at = script.find("set object rect", at)) != std::string::npos;
             ++at) {
            ++marks;
        }
        EXPECT_EQ(marks, c.marks);
        if (c.marks > 0) {
            EXPECT_NE(script.find("set object rect from 0.2,-1.1 to 0.3,1.1"), std::string::npos)
                << "the band covers frames 200 to 299";
            // +9.5 is 20 * log10(3.0), the level before clipping; the peak of 0.0 is that of the
            // clamped samples.
            EXPECT_NE(script.find("(peak 0.0 dBFS; 100 samples clipped, in red, from +9.5 dBFS)"),
                      std::string::npos);
        }
    }
}

TEST(Json, TextsAreEscapedAndAlwaysValidUtf8) {
    // 0xEF 0xBF 0xBD is U+FFFD, and each byte of a broken sequence gets its own: two for the
    // overlong pair and the cut character, three for the surrogate. The Latin-1 0xE9 would open a
    // three-byte character, but no continuation bytes follow. The explicit length of 8 keeps the
    // text after the zero byte, where a plain literal would stop.
    const struct {
        std::string text;
        std::string json;
    } cases[] = {
        {"Dry Level", "\"Dry Level\""},
        {"say \"hi\" \\ there", "\"say \\\"hi\\\" \\\\ there\""},
        {"tab\tline\nbell\x07", "\"tab\\tline\\nbell\\u0007\""},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB5",
         "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB5\""},
        {"Latin-1 \xE9t\xE9", "\"Latin-1 \xEF\xBF\xBDt\xEF\xBF\xBD\""},
        {"overlong \xC0\xAF", "\"overlong \xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"cut \xE2\x82", "\"cut \xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"surrogate \xED\xA0\x80", "\"surrogate \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {std::string("nul\0byte", 8), "\"nul\\u0000byte\""},
    };
    for (const auto& c : cases) EXPECT_EQ(jsonString(c.text), c.json) << c.text;
}

TEST(Json, DocumentsNestAndNumbersIgnoreTheLocale) {
    const char* locale = std::setlocale(LC_ALL, "de_DE.UTF-8");
    JsonWriter json;
    json.beginObject();
    // JSON has no form for NaN, so it becomes null. A decimal comma would turn 2.5 into 2,5, which
    // reads as two elements.
    json.key("a").beginArray().value(1).value(2.5).value(std::nan("")).value(true).endArray();
    json.key("b").beginObject().endObject();
    json.key("c").value(-0.125).key("d").value(std::int64_t{1} << 40).key("e").value("x");
    json.endObject();
    // Put back before the skip below can leave the test, so later tests start in the C locale.
    std::setlocale(LC_ALL, "C");
    if (locale == nullptr) GTEST_SKIP() << "the de_DE.UTF-8 locale is not installed";
    EXPECT_EQ(json.text(),
              "{\"a\":[1,2.5,null,true],\"b\":{},\"c\":-0.125,\"d\":1099511627776,\"e\":\"x\"}");
}

}  // namespace
}  // namespace korvelin::testing
