// MIDI Learn: a knob's right-click menu assigns the next control change to it,
// or forgets its controller; the knob's read-out names the controller. Driven
// through the VST 2 dispatcher and MIDI events, as a host drives the plug-in.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "editor/layout.h"
#include "tests/editor/editor_harness.h"

namespace korvelin::testing {
namespace {

// The lev knob's middle.
constexpr vstgui::CPoint kLevKnob{118 + layout::kKnobSize / 2,
                                  layout::kKnobTop + layout::kKnobSize / 2};

// One control change through effProcessEvents, then a block.
void controlChange(EditorHarness& h, int controller, int value) {
    vst2::VstMidiEvent cc{};
    cc.type = vst2::kEventMidi;
    cc.byteSize = sizeof cc - 8;
    cc.midiData[0] = static_cast<char>(0xB0);
    cc.midiData[1] = static_cast<char>(controller);
    cc.midiData[2] = static_cast<char>(value);
    struct {
        vst2::int32 numEvents;
        vst2::intptr reserved;
        vst2::VstEvent* events[2];
    } list{1, 0, {reinterpret_cast<vst2::VstEvent*>(&cc), nullptr}};
    h.dispatch(vst2::effProcessEvents, 0, 0, &list);
    float left[64] = {}, right[64] = {}, outLeft[64], outRight[64];
    float* inputs[2] = {left, right};
    float* outputs[2] = {outLeft, outRight};
    vst2::AEffect* e = h.aeffect();
    e->processReplacing(e, inputs, outputs, 64);
}

// Right-clicks the lev knob and chooses an entry of its menu.
void chooseFromKnobMenu(EditorHarness& h, long entry) {
    h.click(kLevKnob, vstgui::kRButton);
    auto* popup = dynamic_cast<vstgui::CPopupList*>(h.frame().getModalView());
    ASSERT_NE(popup, nullptr) << "the right-click opens the knob's menu";
    const vstgui::CRect at = popup->getViewSize();
    h.click({at.left + 10, at.top + 8 + static_cast<int>(entry) * vstgui::CPopupList::kRowHeight});
    EXPECT_EQ(h.frame().getModalView(), nullptr);
}

TEST(MidiLearn, TheNextControlChangeDrivesTheKnobUntilForgotten) {
    EditorHarness h;
    h.dispatch(vst2::effMainsChanged, 0, 1);
    EXPECT_STREQ(h.editor().getKnobMenu()->getEntry(ResonatorEditor::kLearnEntry), "MIDI Learn");
    EXPECT_STREQ(h.editor().getKnobMenu()->getEntry(ResonatorEditor::kForgetEntry), "Forget");
    // Unassigned, a controller does nothing.
    controlChange(h, 7, 127);
    EXPECT_FLOAT_EQ(h.getParameter(kFeedbackLevel), 0.1f);

    chooseFromKnobMenu(h, ResonatorEditor::kLearnEntry);
    h.idle();
    EXPECT_STREQ(h.keyBars().getReadout(), "lev: MIDI Learn, move a controller");
    // Controller 126 stays ignored: it is not learned either.
    controlChange(h, 126, 100);
    EXPECT_EQ(h.effect().controllerOf(kFeedbackLevel), -1);
    // The learning change assigns; it sets no value.
    controlChange(h, 7, 64);
    EXPECT_EQ(h.effect().controllerOf(kFeedbackLevel), 7);
    EXPECT_FLOAT_EQ(h.getParameter(kFeedbackLevel), 0.1f);
    h.idle();
    const std::string readout = h.keyBars().getReadout();
    EXPECT_EQ(readout.substr(0, 5), "lev: ");
    EXPECT_NE(readout.find("(CC 7)"), std::string::npos) << readout;
    // From now on the controller moves the knob.
    controlChange(h, 7, 127);
    EXPECT_FLOAT_EQ(h.getParameter(kFeedbackLevel), 1.0f);
    h.idle();
    EXPECT_FLOAT_EQ(h.editor().getKnob(kFeedbackLevel)->getValue(), 1.0f);

    // Learning another controller moves the assignment; forgetting drops it.
    chooseFromKnobMenu(h, ResonatorEditor::kLearnEntry);
    controlChange(h, 11, 0);
    EXPECT_EQ(h.effect().controllerOf(kFeedbackLevel), 11);
    controlChange(h, 7, 0);
    EXPECT_FLOAT_EQ(h.getParameter(kFeedbackLevel), 1.0f);
    chooseFromKnobMenu(h, ResonatorEditor::kForgetEntry);
    EXPECT_EQ(h.effect().controllerOf(kFeedbackLevel), -1);
    controlChange(h, 11, 0);
    EXPECT_FLOAT_EQ(h.getParameter(kFeedbackLevel), 1.0f);
    // A knob's menu tells the host of no edit.
    EXPECT_TRUE(h.host().editCalls().empty());
}

}  // namespace
}  // namespace korvelin::testing
