// The knobs: host automation moves them, the mouse and the arrow keys turn them,
// and every turn reaches the host as automation between beginEdit and endEdit.
#include "platform/vstgui/ctext_entry.h"
#include "tests/editor/editor_harness.h"

namespace korvelin::testing {
namespace {

using vstgui::kControl;
using vstgui::kLButton;
using vstgui::kShift;

constexpr int kKnobTags[] = {18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28};

// The handle's middle pixel, where the value puts it.
CPoint handleMiddle(vstgui::CKnob* knob, float value) {
    const CPoint at = knob->handlePosition(value);
    return {at.x + 2, at.y + 2};
}

TEST(Knob, HostAutomationMovesEveryKnob) {
    EditorHarness h;
    for (int tag : kKnobTags) {
        vstgui::CKnob* knob = h.editor().getKnob(tag);
        ASSERT_NE(knob, nullptr) << tag;
        const float before = knob->getValue();
        const float after = before < 0.5f ? 0.9f : 0.1f;
        h.setParameter(tag, after);
        EXPECT_EQ(knob->getValue(), before) << "not before the next idle";
        h.idle();
        EXPECT_EQ(knob->getValue(), after) << tag;
        const CPoint now = handleMiddle(knob, after);
        const CPoint was = handleMiddle(knob, before);
        EXPECT_EQ(h.pixel(now.x, now.y), kPanelYellow) << tag;
        EXPECT_NE(h.pixel(was.x, was.y), kPanelYellow) << tag;
    }
    EXPECT_TRUE(h.host().editCalls().empty());  // the host's own changes are not reported back
}

TEST(Knob, HandleRunsOnA270DegreeArc) {
    EditorHarness h;
    vstgui::CKnob* knob = h.editor().getKnob(kVolume);  // 586, 365 .. 616, 395; middle 601, 380
    struct Case {
        float value;
        CPoint middle;
    };
    // Radius 9.5 around the middle: 0 lower left, 0.5 at the top, 1 lower right.
    const Case cases[] = {{0.0f, {594, 387}},
                          {0.5f, {601, 370}},
                          {1.0f, {608, 387}},
                          {-3.0f, {594, 387}},
                          {2.0f, {608, 387}}};
    for (const Case& c : cases) {
        const CPoint m = handleMiddle(knob, c.value);
        EXPECT_NEAR(m.x, c.middle.x, 1) << c.value;
        EXPECT_NEAR(m.y, c.middle.y, 1) << c.value;
    }
}

// Automate calls of a tag, and whether they all lie between its beginEdit and endEdit.
struct EditRun {
    std::vector<float> values;
    bool bracketed = false;
};
EditRun editRun(EditorHarness& h, int tag) {
    EditRun run;
    const auto calls = h.host().editCalls();
    if (calls.size() < 2) return run;
    run.bracketed = calls.front().opcode == vst2::audioMasterBeginEdit &&
                    calls.front().index == tag && calls.back().opcode == vst2::audioMasterEndEdit &&
                    calls.back().index == tag;
    for (std::size_t i = 1; i + 1 < calls.size(); ++i) {
        if (calls[i].opcode != vst2::audioMasterAutomate || calls[i].index != tag) {
            run.bracketed = false;
        }
        run.values.push_back(calls[i].opt);
    }
    return run;
}

TEST(Knob, CircularDragFollowsTheAngleWhenTheHostAsks) {
    EditorHarness h;
    EXPECT_EQ(h.dispatch(vst2::effSetEditKnobMode, 0, 0), 1);
    // The lev knob, 118 .. 148 × 365 .. 395, middle (133, 380).
    h.drag({{{133, 366}, kLButton},    // top: 0.5
            {{147, 380}, kLButton},    // right: 225 of 270 degrees
            {{120, 394}, kLButton}});  // lower left, beyond the arc's start: 0
    const EditRun run = editRun(h, 18);
    EXPECT_TRUE(run.bracketed);
    ASSERT_EQ(run.values.size(), 3u);
    EXPECT_NEAR(run.values[0], 0.5f, 1e-6f);
    EXPECT_NEAR(run.values[1], 225.0f / 270.0f, 1e-6f);
    EXPECT_NEAR(run.values[2], 0.0f, 1e-6f);
    EXPECT_EQ(h.getParameter(kFeedbackLevel), run.values[2]);
}

TEST(Knob, LinearModeAndShiftFollowTheHeight) {
    EditorHarness h;
    // Linear from the start: a press 12 units right of the middle changes nothing.
    h.click({133 + 12, 380});
    EXPECT_EQ(h.getParameter(kFeedbackLevel), 0.1f);
    EXPECT_EQ(h.dispatch(vst2::effSetEditKnobMode, 0, 1), 1);
    EXPECT_EQ(h.dispatch(vst2::effSetEditKnobMode, 0, 2), 1);
    EXPECT_EQ(h.dispatch(vst2::effSetEditKnobMode, 0, 3), 0);  // no such mode
    h.setParameter(kFeedbackVelocity, 0.2f);
    h.idle();
    h.drag({{{168, 380}, kLButton}, {{168, 330}, kLButton}});  // up 50 of 200 pixels
    EXPECT_NEAR(h.getParameter(kFeedbackVelocity), 0.45f, 1e-6f);
    h.host().clear();
    h.dispatch(vst2::effSetEditKnobMode, 0, 0);
    h.drag({{{168, 380}, kLButton | kShift}, {{168, 280}, kLButton | kShift}});  // fine: /10
    EXPECT_NEAR(h.getParameter(kFeedbackVelocity), 0.5f, 1e-6f);
    EXPECT_TRUE(editRun(h, 19).bracketed);
}

TEST(Knob, ControlClickAndDoubleClickReturnToTheParametersDefault) {
    for (const long buttons : {kLButton | kControl, kLButton | vstgui::kDoubleClick}) {
        EditorHarness h;
        h.setParameter(kPortamento, 0.9f);
        h.idle();
        h.click({288, 380}, buttons);
        EXPECT_EQ(h.getParameter(kPortamento), kGlobalParameters[kPortamento].defaultValue);
        EXPECT_EQ(h.getParameter(kPortamento), 0.1f);
        EXPECT_TRUE(editRun(h, 22).bracketed);
    }
}

TEST(Knob, ArrowKeysGoToTheLastAddedKnobThenToTheClickedOne) {
    EditorHarness h;
    h.setParameter(kVolume, 0.3f);
    h.setParameter(kFeedbackDistortion, 0.6f);
    h.idle();
    struct Case {
        int virtualKey;
        int modifiers;
        float delta;
    };
    const Case cases[] = {{vstgui::VKEY_UP, 0, 0.01f},
                          {vstgui::VKEY_RIGHT, 0, 0.01f},
                          {vstgui::VKEY_DOWN, 0, -0.01f},
                          {vstgui::VKEY_LEFT, vstgui::MODIFIER_SHIFT, -0.001f}};
    float expected = 0.3f;
    for (const Case& c : cases) {
        h.host().clear();
        EXPECT_EQ(h.dispatch(vst2::effEditKeyDown, 0, c.virtualKey, nullptr,
                             static_cast<float>(c.modifiers)),
                  1);
        expected += c.delta;
        const EditRun run = editRun(h, 27);  // vol: the last knob added takes the key
        EXPECT_TRUE(run.bracketed);
        ASSERT_EQ(run.values.size(), 1u);
        EXPECT_NEAR(run.values[0], expected, 1e-6f);
    }
    EXPECT_EQ(h.dispatch(vst2::effEditKeyDown, 'a', 0), 0);  // no one takes a letter
    EXPECT_EQ(h.dispatch(vst2::effEditKeyUp, 0, vstgui::VKEY_UP), 0);

    // A click gives the knob the keys.
    h.drag({{{203, 380}, kLButton | kControl}});
    h.host().clear();
    EXPECT_EQ(h.dispatch(vst2::effEditKeyDown, 0, vstgui::VKEY_UP), 1);
    const EditRun run = editRun(h, 20);
    ASSERT_EQ(run.values.size(), 1u);
    EXPECT_NEAR(run.values[0], 0.51f, 1e-6f);
}

TEST(Knob, ValuesAtTheEndsDoNotMoveOrReport) {
    EditorHarness h;
    h.setParameter(kVolume, 1.0f);
    h.idle();
    h.host().clear();
    h.dispatch(vst2::effEditKeyDown, 0, vstgui::VKEY_UP);
    EXPECT_EQ(h.host().count(vst2::audioMasterAutomate), 0);
    EXPECT_EQ(h.getParameter(kVolume), 1.0f);
}

// Keys as a VST 2 host passes them: a character, or a virtual key.
void type(EditorHarness& h, const char* text) {
    for (const char* c = text; *c != '\0'; ++c) h.dispatch(vst2::effEditKeyDown, *c, 0);
}

TEST(KnobEntry, TakesANumberInTheUnitAndEscapeTakesTheValueBack) {
    struct Case {
        const char* typed;
        int finalKey;
        float expected;
    };
    const Case cases[] = {
        {"0.25 gain", vstgui::VKEY_RETURN, 0.5f},  // lev reads its value squared
        {"0.25", vstgui::VKEY_ENTER, 0.5f},        // the unit may be left out
        {"lots", vstgui::VKEY_RETURN, 0.1f},       // no number: the default stays
        {"0.25", vstgui::VKEY_ESCAPE, 0.9f},       // dropped: the value before the double click
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        EditorHarness h;
        h.setParameter(kFeedbackLevel, 0.9f);
        h.idle();
        h.click({133, 380}, kLButton | vstgui::kDoubleClick);
        auto* entry = dynamic_cast<vstgui::CTextEntry*>(h.frame().getModalView());
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->text(), "0.01 gain") << "opens on the default's text";
        type(h, c.typed);
        h.dispatch(vst2::effEditKeyDown, 0, c.finalKey);
        EXPECT_EQ(h.frame().getModalView(), nullptr);
        EXPECT_FLOAT_EQ(h.getParameter(kFeedbackLevel), c.expected);
    }
}

TEST(Tooltip, TellsWhatAKnobOrATabDoesAndItsValueAfterARest) {
    EditorHarness h;
    h.idle(2);
    const vstgui::PixelImage before = h.frame().picture();
    struct Case {
        CPoint where;
        const char* text;
    };
    const Case cases[] = {
        {{133, 380}, "Feedback level: feedback level (used squared); now 0.01 gain"},
        {{11 + 49 + 10, 100}, "decay: each key's ring time"},
        {{11 + 10, 100}, "pitch: each key's pitch (shown)"},
        {{kBarsLeft + 45 * 7 + 3, kBarsTop + 150},
         "key 45: A3, 220.0 Hz; drag to draw, Shift-drag moves all"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        h.window().queueMove(c.where);
        h.idle();
        h.window().advanceClock(vstgui::CFrame::kTooltipDelayMs - 100);
        h.idle();
        EXPECT_EQ(h.frame().tooltipText(), "") << "not before the delay";
        h.window().advanceClock(100);
        h.idle();
        EXPECT_EQ(h.frame().tooltipText(), c.text);
        EXPECT_GT(differingPixels(h.frame().picture(), before), 0);
        // Moving on hides it, and the window is as it was.
        h.window().queueMove({c.where.x + 20, c.where.y});
        h.idle(2);
        EXPECT_EQ(h.frame().tooltipText(), "");
        h.window().queueMove({-1, -1});
        h.idle(2);
    }
    EXPECT_EQ(differingPixels(h.frame().picture(), before), 0);
}

}  // namespace
}  // namespace korvelin::testing
