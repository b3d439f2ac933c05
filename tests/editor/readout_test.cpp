// While a knob or a bar is dragged, the key bars' label shows the value under
// the mouse in its unit: a knob's as CLAP hosts show it, a bar's key and what
// its value means on the page. The host's endEdit comes while it still shows; then the label is
// back.
#include <cmath>
#include <cstdio>

#include "editor/value_text.h"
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
    // The lev knob (0.1), dragged up 50 units: 0.35.
    const AtEndEdit seen = dragAndWatch(h, {{{133, 380}, kLButton}, {{133, 330}, kLButton}});
    // In the unit the engine reads it in, as CLAP hosts show it: the level squared.
    EXPECT_EQ(seen.readout, "lev: 0.1225 gain");
    char display[64] = {};
    char label[64] = {};
    h.dispatch(vst2::effGetParamDisplay, kFeedbackLevel, 0, display);
    h.dispatch(vst2::effGetParamLabel, kFeedbackLevel, 0, label);
    // A VST 2 host shows the same value in the same unit, the number and the label
    // apart, with the digits that read back as the value (as a CLAP host's text).
    EXPECT_STREQ(display, "0.122499995");
    EXPECT_STREQ(label, "gain");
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
        {{kBarsLeft + 20, kBarsTop + 100}, "key 2: -6.0 dB"},
        {{kBarsLeft + 616, kBarsTop + 150}, "key 87: -12.0 dB"},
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

TEST(Readout, EveryPageSaysWhatItsValueMeans) {
    const float a3 = pitchValue(220.0);
    struct Case {
        int page;
        float value;
        const char* text;
    };
    const Case cases[] = {
        {0, a3, "key 45: A3, 220.0 Hz"},
        {0, pitchValue(220.0 * std::pow(2.0, 12.0 / 1200.0)), "key 45: A3 +12 c, 221.5 Hz"},
        {1, 0.96f, "key 45: 769 ms to -60 dB"},  // 0.96 per period of 220 Hz
        {1, 1.0f, "key 45: rings on (1.000)"},
        {1, 0.0f, "key 45: no ring"},
        {2, 0.85f, "key 45: 0.850"},
        {3, 0.4f, "key 45: 160 ms"},  // v squared seconds
        {6, 1.5f, "key 45: 2.25 s"},
        {5, 0.7f, "key 45: 70 %"},
        {7, 1.0f, "key 45: +0.0 dB"},
        {7, 0.0f, "key 45: off"},
        {8, 0.5f, "key 45: centre"},
        {8, 0.75f, "key 45: 50 % left"},
        {8, 0.0f, "key 45: 100 % right"},
        {10, 0.5f, "key 45: 2.500 Hz"},  // 20 v cubed
    };
    for (const Case& c : cases) {
        KeyValueContext context;
        context.pitch = a3;
        context.mapPitch = a3;
        char text[128];
        keyReadout(kindOfPage(c.page), 45, c.value, context, text, sizeof text);
        EXPECT_STREQ(text, c.text) << c.page;
    }
    char name[16];
    noteName(12, name, sizeof name);
    EXPECT_STREQ(name, "C0");
    noteName(99, name, sizeof name);
    EXPECT_STREQ(name, "D#7");
}

TEST(Readout, TypedValuesInThePagesUnitGiveTheBarsValue) {
    const float a3 = pitchValue(220.0);
    struct Case {
        int page;
        const char* typed;
        double value;  // NaN: refused
    };
    const double refused = std::nan("");
    const Case cases[] = {
        {0, "440", pitchValue(440.0)},
        {0, "440 Hz", pitchValue(440.0)},
        {0, "-3", refused},
        {0, "A4", refused},
        {1, "769 ms", 0.96},  // the ring time shown for 0.96, back to 0.96
        {1, "0.769", 0.96},
        {3, "160 ms", 0.4},
        {3, "2.25 s", 1.5},
        {5, "70 %", 0.7},
        {7, "-6.0206", 0.5},
        {8, "50 % left", 0.75},
        {8, "50 right", 0.25},
        {8, "-100", 1.0},
        {10, "2.5 Hz", 0.5},
        {2, "0,85", refused},  // a decimal comma is no number here
        {2, "0.85", 0.85},
    };
    for (const Case& c : cases) {
        KeyValueContext context;
        context.pitch = a3;
        context.mapPitch = a3;
        float value = -1.0f;
        const bool read = keyValueFromText(kindOfPage(c.page), c.typed, context, &value);
        if (std::isnan(c.value)) {
            EXPECT_FALSE(read) << c.typed;
        } else {
            ASSERT_TRUE(read) << c.typed;
            EXPECT_NEAR(value, c.value, 2e-4) << c.typed;
        }
    }
}

}  // namespace
}  // namespace korvelin::testing
