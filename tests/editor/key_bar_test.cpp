// The key bars: the pixels of a bar for each value and state, and the mouse.
#include <cmath>

#include "tests/editor/editor_harness.h"

namespace korvelin::testing {
namespace {

using vstgui::kControl;
using vstgui::kLButton;
using vstgui::kRButton;
using vstgui::kShift;

// Top and bottom window rows of the bars' inner area.
constexpr int kRow0 = kBarsTop;          // outline
constexpr int kRow198 = kBarsTop + 198;  // stays background under every bar

void showValues(EditorHarness& h, const float* values, const float* flags) {
    h.keyBars().setActiveFlags(flags, 88);
    h.keyBars().setValues(values, 88);
    h.keyBars().setDirty(true);
    h.idle();
}

// The rows a bar fills, by scanning its first column from the top.
struct Filled {
    int first = -1;  // view rows
    int last = -1;
};
Filled filledRows(EditorHarness& h, int bar, CColor colour) {
    Filled f;
    for (int y = 0; y < 200; ++y) {
        if (h.pixel(barColumn(bar) + 1, kBarsTop + y) == colour) {
            if (f.first < 0) f.first = y;
            f.last = y;
        }
    }
    return f;
}

TEST(KeyBarPicture, BarHeightsColumnsAndColours) {
    EditorHarness h;
    struct Case {
        float value;
        float active;
        int first;  // -1: no bar
        int last;
        CColor colour;
    };
    const Case cases[] = {
        {1.0f, 1.0f, 1, 197, kPanelYellow},       // the whole inner height
        {0.5f, 1.0f, 100, 197, kPanelYellow},     // floor(198 × 0.5) = 99 rows high, 98 filled
        {0.0102f, 1.0f, 197, 197, kPanelYellow},  // h = 2: one row
        {0.0100f, 1.0f, -1, -1, kPanelYellow},    // below 1/99: h = 1, nothing
        {0.0f, 1.0f, -1, -1, kPanelYellow},
        {-0.5f, 1.0f, -1, -1, kPanelYellow},
        {1.5f, 1.0f, 0, 197, kPanelYellow},  // cut off at the view's top edge
        {0.5f, 0.0f, 100, 197, kDimBrown},   // switched-off key: dim
        {1.0f, 0.0f, 1, 197, CColor{154, 107, 21, 0}},
    };
    float values[88] = {};
    float flags[88];
    for (float& f : flags) f = 1.0f;
    // Cases go to bars 10 onward; the first five stay 0 so the highlight sits on bar 0.
    for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) {
        values[10 + 2 * i] = cases[i].value;
        flags[10 + 2 * i] = cases[i].active;
    }
    showValues(h, values, flags);
    for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) {
        const Case& c = cases[i];
        const int bar = 10 + 2 * i;
        const Filled f = filledRows(h, bar, c.colour);
        EXPECT_EQ(f.first, c.first) << "value " << c.value;
        EXPECT_EQ(f.last, c.last) << "value " << c.value;
        // Six columns wide, never onto the separators.
        for (int dx = 1; dx <= 6; ++dx) {
            if (c.first >= 0) {
                EXPECT_EQ(h.pixel(barColumn(bar) + dx, kBarsTop + 197), c.colour);
            }
        }
        EXPECT_EQ(h.pixel(barColumn(bar), kBarsTop + 150), kPanelBrown) << bar;
        EXPECT_EQ(h.pixel(barColumn(bar) + 7, kBarsTop + 150), kPanelBrown) << bar;
        EXPECT_EQ(h.pixel(barColumn(bar) + 3, kRow198), kPanelBrown) << bar;
    }
    EXPECT_EQ(h.pixel(barColumn(10) + 3, kRow0), kPanelBrown);  // value 1 leaves the outline
}

TEST(KeyBarPicture, SeparatorsStayGridUnderFullBars) {
    EditorHarness h;
    float values[88];
    float flags[88];
    for (int i = 0; i < 88; ++i) {
        values[i] = 1.0f;
        flags[i] = 1.0f;
    }
    showValues(h, values, flags);
    for (int bar = 0; bar < 88; ++bar) {
        for (int y : {1, 100, 198}) {
            EXPECT_EQ(h.pixel(kBarsLeft + 7 * (bar + 1), kBarsTop + y), kPanelBrown)
                << "separator x " << 7 * (bar + 1);
        }
        EXPECT_EQ(h.pixel(barColumn(bar) + 1, kBarsTop + 100).red, 255) << bar;
    }
    EXPECT_EQ(h.keyBars().getBarWidth(), 7);
}

TEST(KeyBarPicture, HighlightFollowsTheControlValueButNeverADimBar) {
    EditorHarness h;
    float values[88];
    float flags[88];
    for (int i = 0; i < 88; ++i) {
        values[i] = 0.5f;
        flags[i] = 1.0f;
    }
    flags[60] = 0.0f;
    showValues(h, values, flags);  // mean of the first five is 0.5: highlight on bar 43
    EXPECT_EQ(h.keyBars().highlightedBar(), 43);
    EXPECT_EQ(h.pixel(barColumn(43) + 2, kBarsTop + 150), kHighlightYellow);
    EXPECT_EQ(h.pixel(barColumn(42) + 2, kBarsTop + 150), kPanelYellow);
    h.keyBars().setValue(60.0f / 87.0f);
    h.idle();
    EXPECT_EQ(h.keyBars().highlightedBar(), 60);
    EXPECT_EQ(h.pixel(barColumn(60) + 2, kBarsTop + 150), kDimBrown);
    EXPECT_EQ(h.pixel(barColumn(43) + 2, kBarsTop + 150), kPanelYellow);
}

TEST(KeyBarPicture, FiveFullBarsLeaveTheValueAsItWas) {
    EditorHarness h;
    float values[88] = {};
    h.keyBars().setValue(20.0f / 87.0f);
    for (int i = 0; i < 5; ++i) values[i] = 1.0f;
    h.keyBars().setValues(values, 88);  // a mean of 1 is no entry index: ignored
    EXPECT_EQ(h.keyBars().highlightedBar(), 20);
}

// The decay page, so that what the bars hold is what reaches the keys.
void onDecayPage(EditorHarness& h) {
    h.editor().loadPage(kindOfSlot(kSlotDecay));
    h.idle();
    h.host().clear();
}

float decayOf(EditorHarness& h, int key) { return h.effect().keyParams()[key].slot[kSlotDecay]; }

TEST(KeyBarMouse, PositionsMapToBarsAndLevels) {
    struct Case {
        CPoint where;  // window coordinates
        int bar;
        float level;
    };
    const Case cases[] = {
        {{kBarsLeft + 616, 200}, 87, 1.0f - 75.0f / 200.0f},  // rightmost column
        {{kBarsLeft + 0, kBarsTop}, 0, 0.999f},               // top row
        {{kBarsLeft + 20, kBarsTop + 199}, 2, 0.005f},        // bottom row
        {{kBarsLeft + 20, kBarsTop + 100}, 2, 0.5f},
    };
    for (const Case& c : cases) {
        EditorHarness h;
        onDecayPage(h);
        h.click(c.where);
        EXPECT_NEAR(decayOf(h, c.bar), c.level, 1e-6f) << c.where.x << "," << c.where.y;
        EXPECT_EQ(h.keyBars().highlightedBar(), c.bar);
        EXPECT_FLOAT_EQ(decayOf(h, c.bar == 0 ? 1 : c.bar - 1), 0.96f);  // its neighbour keeps
    }
}

TEST(KeyBarMouse, DragBeyondTheViewEditsTheEdgeBarsAndLimits) {
    EditorHarness h;
    onDecayPage(h);
    const int mid = kBarsTop + 100;
    h.drag({{{kBarsLeft + 300, mid}, kLButton},
            {{-40, kBarsTop - 30}, kLButton},     // left and above: bar 0, 0.999
            {{700, kBarsTop + 260}, kLButton}});  // right and below: bar 87, 0
    // The last step crosses every bar: bar 42 takes the line's height over its middle.
    const float y = -30.0f + (42.5f * 7 + 51.0f) / 740.0f * 290.0f;  // view coordinates
    EXPECT_NEAR(decayOf(h, 42), 1.0f - y / 200.0f, 1e-5f);
    EXPECT_FLOAT_EQ(decayOf(h, 0), 0.999f);
    EXPECT_FLOAT_EQ(decayOf(h, 87), 0.0f);
    // One edit reported to the host as a whole: begin and end of index 42.
    const auto calls = h.host().editCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].opcode, vst2::audioMasterBeginEdit);
    EXPECT_EQ(calls[0].index, kKeyBarEdit);
    EXPECT_EQ(calls[1].opcode, vst2::audioMasterEndEdit);
    EXPECT_EQ(calls[1].index, kKeyBarEdit);
}

TEST(KeyBarMouse, ADragIsPacedAndLetsTheEditorAndTheHostIdle) {
    EditorHarness h;
    onDecayPage(h);
    // 30 samples of 4 ms: the editor's idle, and with it the host's, every 50 ms.
    std::vector<MouseState> samples;
    for (int i = 0; i < 30; ++i) samples.push_back({{barColumn(i) + 3, kBarsTop + 100}, kLButton});
    h.setParameter(kFeedbackCutoff, 0.125f);  // shown by an idle inside the drag
    h.drag(samples);
    EXPECT_EQ(h.host().count(vst2::audioMasterIdle), 2);
    EXPECT_EQ(h.editor().getKnob(kFeedbackCutoff)->getValue(), 0.125f);
    for (int key = 0; key < 30; ++key) EXPECT_FLOAT_EQ(decayOf(h, key), 0.5f) << key;
}

TEST(KeyBarMouse, EveryBarAStrokePassesOverIsEdited) {
    EditorHarness h;
    onDecayPage(h);
    const int y = kBarsTop + 150;  // level 0.25
    h.drag({{{barColumn(10) + 3, y}, kLButton}, {{barColumn(20) + 3, y}, kLButton}});
    for (int key = 10; key <= 20; ++key) EXPECT_FLOAT_EQ(decayOf(h, key), 0.25f) << key;
    EXPECT_FLOAT_EQ(decayOf(h, 9), 0.96f);
    EXPECT_FLOAT_EQ(decayOf(h, 21), 0.96f);
    // Rising from right to left: the bars between follow the line, bar by bar.
    h.drag({{{barColumn(30) + 3, kBarsTop + 180}, kLButton},
            {{barColumn(20) + 3, kBarsTop + 80}, kLButton}});
    for (int key = 21; key < 30; ++key) {
        const float middle = (key + 0.5f) * 7.0f;
        const float t = (middle - (30 * 7 + 3)) / -70.0f;
        EXPECT_NEAR(decayOf(h, key), 1.0f - (180.0f - 100.0f * t) / 200.0f, 1e-5f) << key;
        EXPECT_LT(decayOf(h, key + 1), decayOf(h, key)) << key;
    }
}

TEST(KeyBarMouse, ShiftDragMovesAllBarsAndKeepsFollowingBeyondTheEdges) {
    EditorHarness h;
    onDecayPage(h);
    float values[88];
    for (int i = 0; i < 88; ++i) values[i] = 0.5f;
    values[3] = 0.9f;
    values[4] = 0.05f;
    h.keyBars().setValues(values, 88);
    const int x = barColumn(40) + 3;
    h.drag({{{x, kBarsTop + 100}, kLButton | kShift},
            {{x, kBarsTop + 80}, kLButton | kShift},     // up 0.1
            {{x, kBarsTop - 100}, kLButton | kShift},    // far above: up 0.9 more
            {{x, kBarsTop + 140}, kLButton | kShift}});  // down 1.2: back to 0.3 below start
    // 0.5 + 0.1 + 0.9 → 1 (held there), then − 1.2 → 0. The bar at 0.9 also stops at
    // 1 and ends at 0; the one at 0.05 went up to 1 as well. All end the same:
    // a limit loses the shape.
    for (int key : {0, 3, 4, 40, 87}) EXPECT_NEAR(decayOf(h, key), 0.0f, 1e-6f) << key;

    onDecayPage(h);
    h.keyBars().setValues(values, 88);
    h.drag({{{x, kBarsTop + 100}, kLButton | kShift}, {{x, kBarsTop + 120}, kLButton | kShift}});
    EXPECT_NEAR(decayOf(h, 40), 0.4f, 1e-6f);  // all down 0.1, each by itself
    EXPECT_NEAR(decayOf(h, 3), 0.8f, 1e-6f);
    EXPECT_NEAR(decayOf(h, 4), 0.0f, 1e-6f);
}

TEST(KeyBarMouse, ControlLeftResetsTheValueAndReportsTag43) {
    EditorHarness h;
    onDecayPage(h);
    h.keyBars().setLabel("");
    h.keyBars().setValue(0.0f);
    h.click({barColumn(70) + 3, kBarsTop + 50}, kLButton | kControl);
    EXPECT_EQ(h.keyBars().getValue(), 0.5f);
    EXPECT_EQ(h.keyBars().highlightedBar(), 43);
    EXPECT_FLOAT_EQ(decayOf(h, 70), 0.96f);  // no bar changed
    // The effect ignores 43 with 0.5; the editor still names the tuning, on any page.
    h.idle();
    EXPECT_STREQ(h.keyBars().getLabel(), "Tuning [standard]");
    EXPECT_EQ(h.keyBars().getKind(), 4);
    EXPECT_EQ(h.dialog().asked, 0);
}

TEST(KeyBarMouse, RightClickMenuLoadsATuningMap) {
    EditorHarness h;
    onDecayPage(h);
    h.dialog().answer = tuningDataPath("good/just_intonation.tun");
    const CPoint at{barColumn(50), kBarsTop + 60};
    h.click(at, kRButton);
    auto* popup = dynamic_cast<vstgui::CPopupList*>(h.frame().getModalView());
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->getViewSize().left, at.x);  // opened at the click point
    EXPECT_EQ(popup->getViewSize().top, at.y);
    EXPECT_STREQ(h.keyBars().getEntry(0), "Load Tuning Map [standard]");
    EXPECT_FLOAT_EQ(decayOf(h, 50), 0.96f);  // the bars are not changed by it

    h.click({at.x + 10, at.y + 8});  // the one entry
    EXPECT_EQ(h.frame().getModalView(), nullptr);
    EXPECT_EQ(h.dialog().asked, 1);
    h.idle();
    EXPECT_STREQ(h.keyBars().getEntry(0), "Load Tuning Map [just_intonation]");
    EXPECT_STREQ(h.keyBars().getLabel(), "Tuning [just_intonation]");
    EXPECT_EQ(h.keyBars().getKind(), 3);  // the pitch page
    EXPECT_EQ(h.pageTabs().getValue(), 0.0f);
}

TEST(KeyBarMouse, MenuLoadsAScalaPairAndGoesBackToTheStandardTuning) {
    EditorHarness h;
    const CPoint at{barColumn(30), kBarsTop + 40};
    const struct {
        int entry;
        const char* answer;  // empty: cancel
        const char* title;   // of the dialog; empty when none opens
        const char* filter;
        const char* name;  // in the label afterwards
    } steps[] = {
        {1, "scala/good/just7.scl", "Open a Scala Scale", "Scala scales (*.scl) | *.scl", "just7"},
        {2, "scala/good/white_keys.kbm", "Open a Scala Keyboard Mapping",
         "Scala keyboard mappings (*.kbm) | *.kbm", "just7 / white_keys"},
        {2, "", "Open a Scala Keyboard Mapping", "Scala keyboard mappings (*.kbm) | *.kbm",
         "just7 / white_keys"},  // a cancel keeps the pair
        {1, "scala/bad/words_pitch.scl", "Open a Scala Scale", "Scala scales (*.scl) | *.scl",
         "just7 / white_keys"},  // a scale that does not read is not taken
        {3, "", "", "", "standard"},
    };
    int asked = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(std::string("entry ") + std::to_string(step.entry) + " " + step.answer);
        h.dialog().answer = step.answer[0] != '\0' ? tuningDataPath(step.answer) : "";
        h.editor().loadPage(4);
        h.idle();
        h.click(at, kRButton);
        ASSERT_NE(h.frame().getModalView(), nullptr);
        h.click({at.x + 10, at.y + 8 + vstgui::CPopupList::kRowHeight * step.entry});
        EXPECT_EQ(h.frame().getModalView(), nullptr);
        if (step.title[0] != '\0') ++asked;
        EXPECT_EQ(h.dialog().asked, asked);
        if (step.title[0] != '\0') {
            EXPECT_EQ(h.dialog().lastTitle, step.title);
            EXPECT_EQ(h.dialog().lastFilter, step.filter);
        }
        h.idle();
        EXPECT_EQ(h.keyBars().getLabel(), std::string("Tuning [") + step.name + "]");
        EXPECT_EQ(h.keyBars().getEntry(0), std::string("Load Tuning Map [") + step.name + "]");
        EXPECT_EQ(h.keyBars().getValue(), 0.0f);
    }
    // The standard tuning's pitch values are back on the bars.
    EXPECT_EQ(h.keyBars().getKind(), 3);
    float values[88];
    h.keyBars().getValues(values, 88);
    EXPECT_NEAR(values[0], 0.04742f, 1e-5f);
}

TEST(KeyBarMouse, MenuClosedWithoutAChoiceDoesNothing) {
    EditorHarness h;
    h.click({barColumn(80), kBarsTop + 150}, kRButton);
    auto* popup = h.frame().getModalView();
    ASSERT_NE(popup, nullptr);
    // Kept inside the window where the click point would push it out.
    EXPECT_LE(popup->getViewSize().right, 640);
    EXPECT_LE(popup->getViewSize().bottom, 420);
    h.click({30, 200});  // elsewhere
    EXPECT_EQ(h.frame().getModalView(), nullptr);
    h.idle();
    EXPECT_EQ(h.dialog().asked, 0);
}

}  // namespace
}  // namespace korvelin::testing
