// Faults the checking builds found, each kept as the case that showed it.
#include "tests/reliability/reliability_support.h"

namespace korvelin::testing {
namespace {

// The event record declares two slots; a host's list of eight was read past
// them through the array itself, which the undefined-behaviour checker reports.
TEST(Regression, EventListsLongerThanTheDeclaredTwoSlotsAreReadWhole) {
    const auto owner = std::make_unique<ObservedResonator>();
    ObservedResonator& effect = *owner;
    effect.resume();
    host::EventList events;
    const int keys[] = {3, 10, 20, 30, 40, 50, 60, 70};
    for (int key : keys) events.add({0, 0x90, static_cast<std::uint8_t>(key + 12), 100});
    ASSERT_EQ(events.size(), 8);
    EXPECT_EQ(effect.processEvents(events.get()), 1);
    StereoBuffer in(16);
    StereoBuffer out(16);
    effect.processReplacing(in.get(), out.get(), 16);
    for (int key : keys) EXPECT_NE(effect.engine().envStage(key), kStageIdle) << "key " << key;
}

}  // namespace
}  // namespace korvelin::testing
