// The editor of an instance whose library is the stand-in master: what the key bars show
// while the keys follow a master, and "stop following" for this instance.
#include <vector>

#include "tests/editor/editor_harness.h"
#include "tests/mts/stand_in.h"
#include "tests/plugin/plugin_fixture.h"

namespace korvelin::testing {
namespace {

using vstgui::kRButton;

constexpr int kFollowEntry = 4;
constexpr int kMiddleC = 48;  // key of note 60

// Only key 48 sounds, ringing plainly.
void soloMiddleC(EditorHarness& h) {
    void* data = nullptr;
    const auto size = h.effect().getChunk(&data, true);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    Chunk program(std::vector<std::uint8_t>(bytes, bytes + size));
    ringingSoloKey(program, kMiddleC);
    ASSERT_EQ(h.effect().setChunk(program.bytes().data(), static_cast<vst2::int32>(size), true), 1);
}

// The period of key 48's ring after an impulse in the next block.
double ringOfMiddleC(EditorHarness& h) {
    vst2::AEffect* e = h.aeffect();
    h.dispatch(vst2::effMainsChanged, 0, 1);
    StereoBuffer in(1024);
    StereoBuffer block(1024);
    in.left[0] = 1.0f;
    std::vector<float> out;
    for (int b = 0; b < 2; ++b) {
        e->processReplacing(e, in.get(), block.get(), 1024);
        out.insert(out.end(), block.left.begin(), block.left.end());
        in.left[0] = 0.0f;
    }
    return ringPeriod(out);
}

void chooseEntry(EditorHarness& h, int entry) {
    const vstgui::CPoint at{barColumn(20), kBarsTop + 30};
    h.click(at, kRButton);
    ASSERT_NE(h.frame().getModalView(), nullptr);
    h.click({at.x + 10, at.y + 8 + vstgui::CPopupList::kRowHeight * entry});
    ASSERT_EQ(h.frame().getModalView(), nullptr);
    h.idle();
}

TEST(MtsEditor, ShowsTheMastersScaleAndStopsFollowingForThisInstanceOnly) {
    StandInMaster master;
    EditorHarness h;
    EditorHarness other(false);  // a second instance in the same process
    soloMiddleC(h);
    h.idle();
    ASSERT_EQ(h.keyBars().getNbEntries(), 9);  // the four editor sizes after it
    EXPECT_STREQ(h.keyBars().getEntry(kFollowEntry), "Stop Following MTS-ESP");
    EXPECT_STREQ(h.keyBars().getLabel(), "Tuning [standard]") << "no master yet";
    const double programPeriod = 44100.0 / standardFrequency(kMiddleC) + 1.0;

    master.setScaleName("Bohlen-Pierce");
    master.setFrequency(60, 300.0);
    master.connect(true);
    h.idle();
    EXPECT_STREQ(h.keyBars().getLabel(), "Tuning [MTS-ESP: Bohlen-Pierce]");
    EXPECT_STREQ(h.keyBars().getEntry(0), "Load Tuning Map [standard]");
    EXPECT_NEAR(ringOfMiddleC(h), 44100.0 / 300.0 + 1.0, 0.01);

    master.setScaleName("Bohlen-Pierce, lambda mode");  // a master renames its scale
    h.idle();
    EXPECT_STREQ(h.keyBars().getLabel(), "Tuning [MTS-ESP: Bohlen-Pierce, lambda mode]");

    chooseEntry(h, kFollowEntry);
    EXPECT_FALSE(h.effect().followsMaster());
    EXPECT_TRUE(other.effect().followsMaster());
    EXPECT_STREQ(h.keyBars().getEntry(kFollowEntry), "Follow MTS-ESP");
    EXPECT_STREQ(h.keyBars().getLabel(), "Tuning [standard]");
    EXPECT_NEAR(ringOfMiddleC(h), programPeriod, 0.01);

    chooseEntry(h, kFollowEntry);
    EXPECT_STREQ(h.keyBars().getEntry(kFollowEntry), "Stop Following MTS-ESP");
    EXPECT_STREQ(h.keyBars().getLabel(), "Tuning [MTS-ESP: Bohlen-Pierce, lambda mode]");
    EXPECT_NEAR(ringOfMiddleC(h), 44100.0 / 300.0 + 1.0, 0.01);

    master.connect(false);  // the master goes away
    h.idle();
    EXPECT_STREQ(h.keyBars().getLabel(), "Tuning [standard]");
    EXPECT_NEAR(ringOfMiddleC(h), programPeriod, 0.01);
}

TEST(MtsEditor, TheLabelWaitsForThePitchPage) {
    StandInMaster master;
    EditorHarness h;
    h.editor().loadPage(5);
    h.idle();
    master.connect(true);
    h.idle();
    EXPECT_STREQ(h.keyBars().getLabel(), "") << "other pages carry no label";
    h.editor().loadPage(3);
    h.idle();
    EXPECT_STREQ(h.keyBars().getLabel(), "Tuning [MTS-ESP: 12-TET]");
}

}  // namespace
}  // namespace korvelin::testing
