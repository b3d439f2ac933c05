// The level strip's cells, and the strip following the sounding keys.
#include "tests/editor/editor_harness.h"

namespace korvelin::testing {
namespace {

constexpr int kStripLeft = 11;
constexpr int kStripTop = 330;

TEST(LevelStripPicture, CellColourRunsFromBrownToYellow) {
    EditorHarness h;
    struct Case {
        float level;
        CColor colour;
    };
    const Case cases[] = {{0.0f, kPanelBrown},
                          {0.5f, {188, 148, 33, 0}},
                          {1.0f, kPanelYellow},
                          {1.7f, kPanelYellow},  // beyond the range: the nearer end
                          {-0.2f, kPanelBrown}};
    float levels[88] = {};
    for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) levels[20 + i] = cases[i].level;
    h.editor().getLevelStrip()->setLevels(levels, 88);
    // The strip is redrawn by the idle work that comes before the next refresh.
    h.editor().getLevelStrip()->draw(h.frame().getContext());
    for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) {
        const int x = kStripLeft + 7 * (20 + i);
        for (int dx = 1; dx <= 6; ++dx) {
            for (int y = 2; y <= 5; ++y) {
                EXPECT_EQ(h.pixel(x + dx, kStripTop + y), cases[i].colour) << cases[i].level;
            }
        }
        // The cell's left column, row 1 and the outline keep the background.
        EXPECT_EQ(h.pixel(x, kStripTop + 3), kPanelBrown);
        EXPECT_EQ(h.pixel(x + 3, kStripTop + 1), kPanelBrown);
        EXPECT_EQ(h.pixel(x + 3, kStripTop + 0), kPanelBrown);
        EXPECT_EQ(h.pixel(x + 3, kStripTop + 6), kPanelBrown);
    }
}

TEST(LevelStrip, FollowsAHeldNoteAndClicksDoNothing) {
    EditorHarness h;
    vst2::AEffect* e = h.aeffect();
    h.dispatch(vst2::effSetSampleRate, 0, 0, nullptr, 44100.0f);
    h.dispatch(vst2::effMainsChanged, 0, 1);
    // Note 60 on channel 1 plays key 48.
    vst2::VstMidiEvent on{};
    on.type = vst2::kEventMidi;
    on.byteSize = sizeof on - 8;
    on.midiData[0] = static_cast<char>(0x90);
    on.midiData[1] = 60;
    on.midiData[2] = 100;
    struct {
        vst2::int32 numEvents;
        vst2::intptr reserved;
        vst2::VstEvent* events[2];
    } list{1, 0, {reinterpret_cast<vst2::VstEvent*>(&on), nullptr}};
    std::vector<float> left(512), right(512), outLeft(512), outRight(512);
    float* inputs[2] = {left.data(), right.data()};
    float* outputs[2] = {outLeft.data(), outRight.data()};
    h.dispatch(vst2::effProcessEvents, 0, 0, &list);
    for (int block = 0; block < 20; ++block) e->processReplacing(e, inputs, outputs, 512);
    const int x = kStripLeft + 7 * 48 + 3;
    h.idle(2);  // the first idle takes the levels, the second shows them
    const CColor lit = h.pixel(x, kStripTop + 3);
    EXPECT_GT(lit.red, kPanelBrown.red);
    EXPECT_EQ(h.pixel(x - 7, kStripTop + 3), kPanelBrown);  // key 47 is silent

    h.click({x, kStripTop + 3});
    EXPECT_EQ(h.frame().getModalView(), nullptr);
    EXPECT_TRUE(h.host().editCalls().empty());

    // Released and run out: the cell goes dark again at the idle after.
    vst2::VstMidiEvent off = on;
    off.midiData[0] = static_cast<char>(0x80);
    list.events[0] = reinterpret_cast<vst2::VstEvent*>(&off);
    h.dispatch(vst2::effProcessEvents, 0, 0, &list);
    for (int block = 0; block < 100; ++block) e->processReplacing(e, inputs, outputs, 512);
    h.idle(2);
    EXPECT_EQ(h.pixel(x, kStripTop + 3), kPanelBrown);
}

}  // namespace
}  // namespace korvelin::testing
