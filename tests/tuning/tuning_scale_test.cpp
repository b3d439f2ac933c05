/*
 * Checks what a TuningScale holds when built, the frequencies it gives for notes inside and
 * outside its cents table, and what a failed file read leaves behind in its name and error text.
 */
#include "tuning/tuning_scale.h"

#include <gtest/gtest.h>

#include <cmath>

namespace korvelin {
namespace {

TEST(TuningScale, StartsInTheStandardState) {
    TuningScale scale;
    for (int n = 0; n < TuningScale::kNoteCount; ++n) EXPECT_EQ(scale.cents(n), 100.0 * n) << n;
    EXPECT_EQ(scale.baseFrequency(), 8.175798915643707);
    EXPECT_STREQ(scale.name(), "standard");
    EXPECT_STREQ(scale.errorText(), "");
}

TEST(TuningScale, NoteFrequencyFollowsEqualTemperamentOutsideTheTable) {
    TuningScale scale;
    EXPECT_NEAR(scale.noteFrequency(69), 440.0, 1e-9);
    EXPECT_NEAR(scale.noteFrequency(60), 261.6255653005986, 1e-9);
    // Notes outside 0..127 use 100 cents a step.
    EXPECT_DOUBLE_EQ(scale.noteFrequency(130), 8.175798915643707 * std::pow(2.0, 13000.0 / 1200.0));
    // Twelve steps of -100 cents make -1200, exactly one octave below the base.
    EXPECT_DOUBLE_EQ(scale.noteFrequency(-12), 8.175798915643707 / 2.0);
}

TEST(TuningScale, NoteFrequencyEmptiesTheErrorTextAndResetRestoresTheStandardState) {
    TuningScale scale;
    // The read fails, yet the name has still become the file's stem; asking for a frequency later
    // empties the error text only.
    EXPECT_FALSE(scale.readTunFile("/nonexistent/korvelin/folder/scale.tun"));
    EXPECT_STRNE(scale.errorText(), "");
    EXPECT_STREQ(scale.name(), "scale");
    scale.noteFrequency(69);
    EXPECT_STREQ(scale.errorText(), "");
    scale.reset();
    EXPECT_STREQ(scale.name(), "standard");
}

}  // namespace
}  // namespace korvelin
