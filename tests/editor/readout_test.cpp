// While a knob or a bar is dragged, the key bars' label shows the value under
// the mouse: a knob's as the host's display text gives it, a bar's key and
// value. The host's endEdit comes while it still shows; then the label is back.
#include <cstdio>

#include "effect/parameters.h"
#include "tests/editor/editor_harness.h"

namespace korvelin::testing {
namespace {

using vstgui::kLButton;

constexpr vstgui::CRect kLabelPixels{kBarsLeft + 2, kBarsTop + 2, kBarsLeft + 200, kBarsTop + 14};

vstgui::PixelImage crop(const vstgui::PixelImage& picture, const vstgui::CRect& r) {
    vstgui::PixelImage part(r.right - r.left, r.bottom - r.top);
    for (int y = r.top; y < r.bottom; ++y) {
        for (int x = r.left; x < r.right; ++x)
            part.setPixel(x - r.left, y - r.top, picture.pixel(x, y));
    }
    return part;
}

// The readout and the label's pixels as they stand when the host hears endEdit.
struct AtEndEdit {
    std::string readout;
    vstgui::PixelImage label;
};

AtEndEdit dragAndWatch(EditorHarness& h, std::vector<MouseState> samples) {
    AtEndEdit seen;
    h.host().setObserver([&](vst2::int32 opcode) {
        if (opcode != vst2::audioMasterEndEdit) return;
        seen.readout = h.keyBars().getReadout();
        seen.label = crop(h.frame().picture(), kLabelPixels);
    });
    h.drag(std::move(samples));
    h.idle();
    h.host().setObserver({});
    return seen;
}

TEST(Readout, AKnobDragShowsTheHostsDisplayTextUntilItEnds) {
    EditorHarness h;
    h.idle(2);
    const vstgui::PixelImage before = h.frame().picture();
    // The lev knob: from its top (0.5) to its right (225 of 270 degrees).
    const AtEndEdit seen = dragAndWatch(h, {{{133, 366}, kLButton}, {{147, 380}, kLButton}});
    // The value in its unit, as the host shows the display text and the label.
    char display[64] = {};
    char label[64] = {};
    h.dispatch(vst2::effGetParamDisplay, kFeedbackLevel, 0, display);
    h.dispatch(vst2::effGetParamLabel, kFeedbackLevel, 0, label);
    EXPECT_EQ(seen.readout, std::string("lev: ") + display + " " + label);
    EXPECT_EQ(seen.readout, "lev: 0.6944444 gain");
    EXPECT_GT(differingPixels(seen.label, crop(before, kLabelPixels)), 0) << "the text is drawn";
    // Afterwards the label is back; only the knob itself looks different.
    EXPECT_STREQ(h.keyBars().getReadout(), "");
    EXPECT_EQ(differingPixels(crop(h.frame().picture(), kLabelPixels), crop(before, kLabelPixels)),
              0);
}

TEST(Readout, ABarDragShowsTheKeyAndValueUnderTheMouse) {
    struct Case {
        CPoint where;
        const char* readout;
    };
    const Case cases[] = {
        {{kBarsLeft + 20, kBarsTop + 100}, "key 2: 0.5000"},
        {{kBarsLeft + 616, kBarsTop + 150}, "key 87: 0.2500"},
    };
    for (const Case& c : cases) {
        EditorHarness h;
        h.click({283, 105});  // the out page: no label of its own, low bars at both ends
        h.idle(2);
        const vstgui::PixelImage before = crop(h.frame().picture(), kLabelPixels);
        const AtEndEdit seen = dragAndWatch(h, {{c.where, kLButton}});
        EXPECT_EQ(seen.readout, c.readout);
        EXPECT_GT(differingPixels(seen.label, before), 0);
        EXPECT_STREQ(h.keyBars().getReadout(), "");
        EXPECT_EQ(differingPixels(crop(h.frame().picture(), kLabelPixels), before), 0);
    }
}

}  // namespace
}  // namespace korvelin::testing
