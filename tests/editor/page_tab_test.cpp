// The page tabs: which image shows for a value, the hit zones, drags and resets.
#include "tests/editor/editor_harness.h"
#include "tools/bitmap_artwork.h"

namespace korvelin::testing {
namespace {

using vstgui::kControl;
using vstgui::kLButton;
using vstgui::kRButton;
using vstgui::kShift;

constexpr int kTabsLeft = 11;
constexpr int kTabsTop = 92;
constexpr int kTabRow = kTabsTop + 14;

// Compares the tabs' 617 × 29 pixels with image n of the strip (and the row under it).
int mismatches(EditorHarness& h, const vstgui::PixelImage& strip, int n, int rows) {
    int bad = 0;
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < 617; ++x) {
            bad += h.pixel(kTabsLeft + x, kTabsTop + y) == strip.pixel(x, 28 * n + y) ? 0 : 1;
        }
    }
    return bad;
}

TEST(PageTabPicture, EachValueShowsItsImage) {
    EditorHarness h;
    const vstgui::PixelImage strip = artwork::pageTabs();
    struct Case {
        float value;
        int image;
    };
    const Case cases[] = {
        {0.0f, 0}, {1.0f / 12, 1}, {5.0f / 12, 5}, {11.0f / 12, 11}, {1.0f, 12},
        {0.3f, 4}, {0.29f, 3},     {0.04f, 0},     {0.042f, 1}};  // not multiples of 1/12: the
                                                                  // nearest position
    for (const Case& c : cases) {
        h.pageTabs().setValue(c.value);
        h.pageTabs().setDirty(true);
        h.idle();
        // The view's bottom row is the first row of the next image, a black line.
        const int rows = c.image < 12 ? 29 : 28;
        EXPECT_EQ(mismatches(h, strip, c.image, rows), 0) << c.value;
        EXPECT_EQ(h.pixel(kTabsLeft + 300, kTabsTop + 28), kBlack) << c.value;
    }
}

float afterClickAt(int viewX, float startValue) {
    EditorHarness h;
    h.pageTabs().setValue(startValue);
    h.click({kTabsLeft + viewX, kTabRow});
    return h.pageTabs().getValue();
}

TEST(PageTabMouse, ZonesHaveExclusiveLeftEdges) {
    const float start = 7.0f / 12;  // out
    struct Case {
        int x;  // view x
        float value;
    };
    const Case cases[] = {
        {48, 0.0f},                      // pitch
        {49, start},                     // the edge between pitch and decay: no tab
        {50, 1.0f / 12},                 // decay
        {0, start},                      // the left edge of pitch
        {1, 0.0f},        {109, start},  // decay | bright
        {110, 2.0f / 12}, {537, 11.0f / 12},
        {538, start},     {539, 1.0f},  // pan(lfo), to the view's end
        {616, 1.0f},
    };
    for (const Case& c : cases) EXPECT_EQ(afterClickAt(c.x, start), c.value) << "x " << c.x;
}

TEST(PageTabMouse, DragSwitchesPagesLiveBetweenOneBeginAndEnd) {
    EditorHarness h;
    h.drag({{{kTabsLeft + 20, kTabRow}, kLButton},
            {{kTabsLeft + 80, kTabRow}, kLButton},
            {{kTabsLeft + 130, kTabRow}, kLButton}});
    EXPECT_EQ(h.pageTabs().getValue(), 2.0f / 12);
    EXPECT_EQ(h.getParameter(kEditorPage), 2.0f / 12);
    EXPECT_EQ(h.keyBars().getKind(), 5);  // bright
    const auto calls = h.host().editCalls();
    ASSERT_EQ(calls.size(), 2u);  // no automation: the page is not the host's
    EXPECT_EQ(calls[0].opcode, vst2::audioMasterBeginEdit);
    EXPECT_EQ(calls[0].index, 1);
    EXPECT_EQ(calls[1].opcode, vst2::audioMasterEndEdit);
}

TEST(PageTabMouse, AnyChangeOfButtonsEndsTheDrag) {
    EditorHarness h;
    h.drag({{{kTabsLeft + 20, kTabRow}, kLButton},
            {{kTabsLeft + 80, kTabRow}, kLButton | kShift},  // Shift pressed: the drag ends
            {{kTabsLeft + 130, kTabRow}, kLButton | kShift}});
    EXPECT_EQ(h.pageTabs().getValue(), 0.0f);
}

TEST(PageTabMouse, ControlLeftSelectsPitchAndRightClickDoesNothing) {
    EditorHarness h;
    h.click({kTabsLeft + 300, kTabRow});  // pan
    EXPECT_EQ(h.keyBars().getKind(), 11);
    h.click({kTabsLeft + 100, kTabRow}, kRButton);
    EXPECT_EQ(h.pageTabs().getValue(), 8.0f / 12);
    EXPECT_EQ(h.frame().getModalView(), nullptr);
    h.click({kTabsLeft + 100, kTabRow}, kLButton | kControl);
    EXPECT_EQ(h.pageTabs().getValue(), 0.0f);
    EXPECT_EQ(h.keyBars().getKind(), 3);
}

TEST(PageTabMouse, TabsTakeClicksWhereTheyOverlapTheAboutMenu) {
    EditorHarness h;
    h.click({kTabsLeft + 60, kTabRow});  // x 71, inside the about menu's 140 × 125
    EXPECT_EQ(h.pageTabs().getValue(), 1.0f / 12);
    EXPECT_EQ(h.frame().getModalView(), nullptr);
}

}  // namespace
}  // namespace korvelin::testing
