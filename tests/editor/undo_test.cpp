// Undo and redo over the window's own edits: each edit one step, and the
// program chunk after an edit and its undo equal to the one before, byte for byte.
#include <cstring>
#include <vector>

#include "tests/editor/editor_harness.h"

namespace korvelin::testing {
namespace {

using vstgui::kControl;
using vstgui::kDoubleClick;
using vstgui::kLButton;
using vstgui::kShift;

// Where two chunks first differ, for a readable failure (-1: equal).
long firstDifference(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
    if (a.size() != b.size()) return 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i]) return static_cast<long>(i);
    }
    return -1;
}

std::vector<unsigned char> programChunk(EditorHarness& h) {
    void* data = nullptr;
    const auto size = h.dispatch(vst2::effGetChunk, 1, 0, &data);
    const auto* bytes = static_cast<const unsigned char*>(data);
    return {bytes, bytes + size};
}

// Control-Z, Control-Shift-Z and Control-Y as a VST 2 host passes keys.
void undo(EditorHarness& h) {
    EXPECT_EQ(h.dispatch(vst2::effEditKeyDown, 'z', 0, nullptr, vstgui::MODIFIER_CONTROL), 1);
    h.idle();
}
void redo(EditorHarness& h, bool withY = false) {
    const int modifiers = vstgui::MODIFIER_CONTROL | (withY ? 0 : vstgui::MODIFIER_SHIFT);
    EXPECT_EQ(h.dispatch(vst2::effEditKeyDown, withY ? 'y' : 'z', 0, nullptr,
                         static_cast<float>(modifiers)),
              1);
    h.idle();
}

TEST(Undo, EveryEditIsOneStepAndUndoGivesTheChunkBackByteForByte) {
    EditorHarness h;
    h.setParameter(kVolume, 0.3f);  // the host's, before the window's edits
    h.click({11 + 49 + 10, 100});   // the decay page: not an edit
    h.idle();
    std::vector<std::vector<unsigned char>> chunks{programChunk(h)};
    const int mid = kBarsTop + 100;
    const std::string just = tuningDataPath("good/just_intonation.tun");
    const std::function<void()> edits[] = {
        // a stroke
        [&] {
            h.drag({{{barColumn(10) + 3, mid}, kLButton}, {{barColumn(40) + 3, mid}, kLButton}});
        },
        // a Shift-drag
        [&] {
            h.drag({{{barColumn(50), mid}, kLButton | kShift},
                    {{barColumn(50), mid + 30}, kLButton | kShift}});
        },
        // a knob drag (lev, linear) and a reset of a knob
        [&] {
            h.drag({{{133, 380}, kLButton}, {{133, 340}, kLButton}});
        },
        [&] {
            h.click({601, 380}, kLButton | kControl);
        },
        // a typed knob value: the double click's default and the number, one step
        [&] {
            h.click({288, 380}, kLButton | kDoubleClick);
            for (char c : std::string("0.3")) h.dispatch(vst2::effEditKeyDown, c, 0);
            h.dispatch(vst2::effEditKeyDown, 0, vstgui::VKEY_RETURN);
        },
        // a tuning load from the bars' menu (its first entry)
        [&] {
            h.dialog().answer = just;
            h.click({300, 200}, vstgui::kRButton);
            h.click({305, 200 + 1 + 8});
        },
    };
    for (const auto& edit : edits) {
        edit();
        h.idle();
        chunks.push_back(programChunk(h));
        EXPECT_NE(firstDifference(chunks.back(), chunks[chunks.size() - 2]), -1)
            << "edit " << chunks.size() - 1;
    }
    EXPECT_STREQ(h.effect().tuningName(), "just_intonation");
    // Back step by step, each chunk as it was before its edit.
    for (std::size_t i = chunks.size() - 1; i > 0; --i) {
        SCOPED_TRACE(i);
        undo(h);
        EXPECT_EQ(firstDifference(programChunk(h), chunks[i - 1]), -1);
    }
    EXPECT_STREQ(h.effect().tuningName(), "standard");
    undo(h);  // nothing left: nothing changes
    EXPECT_EQ(firstDifference(programChunk(h), chunks[0]), -1);
    for (std::size_t i = 1; i < chunks.size(); ++i) {
        SCOPED_TRACE(i);
        redo(h, i % 2 == 0);
        EXPECT_EQ(firstDifference(programChunk(h), chunks[i]), -1);
    }
    EXPECT_STREQ(h.effect().tuningName(), "just_intonation");
}

TEST(Undo, AProgramChangeForgetsTheSteps) {
    EditorHarness h;
    const std::vector<unsigned char> before = programChunk(h);
    h.drag({{{133, 380}, kLButton}, {{133, 340}, kLButton}});
    h.dispatch(vst2::effSetProgram, 0, 0);  // the same program, chosen again by the host
    h.idle();
    const std::vector<unsigned char> after = programChunk(h);
    undo(h);
    EXPECT_EQ(programChunk(h), after);
    EXPECT_NE(programChunk(h), before);
}

}  // namespace
}  // namespace korvelin::testing
