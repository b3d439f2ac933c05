// Processing cost of silence after a burst against the cost of noise, for an
// instruction counter: `reliability_cost noise|silence blocks [program]`. Only
// korvelinMeasuredBlocks is to be counted (callgrind --toggle-collect), so set-up
// and the burst stay out of the figure. program "default" is a new instance's
// program 0; "all" sounds all 88 keys with a long decay and the feedback voice open.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/reliability/reliability_support.h"

namespace {

constexpr int kFrames = 512;

struct Block {
    std::vector<float> left = std::vector<float>(kFrames);
    std::vector<float> right = std::vector<float>(kFrames);
    float* channels[2] = {left.data(), right.data()};
};

}  // namespace

extern "C" __attribute__((noinline)) void korvelinMeasuredBlocks(
    korvelin::testing::ObservedResonator& effect, std::vector<Block>& inputs, Block& out,
    int blocks) {
    for (int b = 0; b < blocks; ++b) {
        Block& in = inputs[static_cast<std::size_t>(b) % inputs.size()];
        effect.processReplacing(in.channels, out.channels, kFrames);
    }
}

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s noise|silence blocks [default|all]\n", argv[0]);
        return 2;
    }
    const bool silence = std::strcmp(argv[1], "silence") == 0;
    const int blocks = std::atoi(argv[2]);
    const std::string program = argc > 3 ? argv[3] : "default";

    // The effect is large (every ring lives inside it): on the heap, as a host has it.
    const auto owner = std::make_unique<korvelin::testing::ObservedResonator>();
    korvelin::testing::ObservedResonator& effect = *owner;
    effect.resume();
    if (program == "all") {
        for (int k = 0; k < korvelin::kNumKeys; ++k) {
            effect.setKeyParam(k, korvelin::kindOfSlot(korvelin::kSlotLevel), 1.0f);
            effect.setKeyParam(k, korvelin::kindOfSlot(korvelin::kSlotDecay), 0.999f);
            effect.setKeyParam(k, korvelin::kindOfSlot(korvelin::kSlotLfoToBrightness), 0.3f);
        }
        effect.setParameter(korvelin::kFeedbackLevel, 0.8f);
        effect.setParameter(korvelin::kFeedbackSustain, 1.0f);
        korvelin::host::EventList events;
        events.add({0, 0x91, 69, 100});
        events.add({0, 0x90, 60, 100});
        effect.processEvents(events.get());
    }

    std::mt19937 rng(1);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<Block> noise(16);
    for (Block& b : noise) {
        for (int i = 0; i < kFrames; ++i) {
            b.left[i] = uniform(rng);
            b.right[i] = uniform(rng);
        }
    }
    std::vector<Block> quiet(1);
    Block out;

    // The burst that leaves every ring and filter decaying.
    for (int b = 0; b < 64; ++b)
        effect.processReplacing(noise[b % 16].channels, out.channels, kFrames);

    korvelinMeasuredBlocks(effect, silence ? quiet : noise, out, blocks);
    std::printf("%s: %d blocks of %d frames, last output %g\n", argv[1], blocks, kFrames,
                static_cast<double>(out.left[kFrames - 1]));
    return 0;
}
