// Where the editor's controls sit in the 640 × 420 window. The editor places
// its views by these numbers and tools/bitmap_artwork paints the pictures
// under them by the same ones; which knobs and pages exist, and their labels,
// come from effect/parameters.h.
#pragma once

#include "effect/parameters.h"

namespace korvelin::layout {

constexpr int kEditorWidth = 640;
constexpr int kEditorHeight = 420;

// The program's number and name with its two step buttons, over the page tabs
// at the right.
constexpr int kProgramLeft = 388;
constexpr int kProgramTop = 70;
constexpr int kProgramRight = 628;
constexpr int kProgramBottom = 87;

// The page tabs: one image of kTabHeight rows per page in the tab bitmap.
constexpr int kTabHeight = 28;
constexpr int kTabWidths[kNumKeyPages] = {49, 60, 58, 21, 22, 21, 22, 37, 42, 74, 67, 65, 82};

// The knobs: one row, a column per knob.
constexpr int kKnobTop = 365;
constexpr int kKnobSize = 30;
struct KnobPlace {
    int parameter;
    int left;
};
// In the order the frame holds them, which is the order it offers them key
// presses in reverse: vol (27) first.
constexpr KnobPlace kKnobs[] = {{kFeedbackLevel, 118},   {kFeedbackVelocity, 153},
                                {kPortamento, 273},      {kFeedbackAttack, 308},
                                {kFeedbackDecay, 343},   {kFeedbackSustain, 378},
                                {kFeedbackRelease, 413}, {kFeedbackDistortion, 188},
                                {kFeedbackCutoff, 223},  {kMix, 551},
                                {kVolume, 586}};

constexpr bool placesEveryKnobOnce() {
    if (static_cast<int>(std::size(kKnobs)) != kNumKnobs) return false;
    for (const KnobPlace& place : kKnobs) {
        if (!kGlobalParameters[place.parameter].isKnob()) return false;
        int seen = 0;
        for (const KnobPlace& other : kKnobs) seen += other.parameter == place.parameter ? 1 : 0;
        if (seen != 1) return false;
    }
    return true;
}
static_assert(placesEveryKnobOnce(), "every knob of the parameter table has one place");

}  // namespace korvelin::layout
