// Faults made on purpose, one per mode, so that a checking build proves its
// checker reports them. Run only by the checking builds, which expect the
// checker's report in the output.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/reliability/reliability_support.h"

namespace {

using korvelin::testing::ObservedResonator;

// A host that reads one byte past the bank chunk it was handed.
int readPastTheBank() {
    const auto owner = std::make_unique<ObservedResonator>();
    ObservedResonator& effect = *owner;
    void* data = nullptr;
    const int size = effect.getChunk(&data, false);
    volatile const char* bytes = static_cast<const char*>(data);
    return bytes[size];
}

// An instance nobody closes. It is made on a thread that has ended before the
// leak check runs, so no stale copy of the pointer in a register or on the
// main thread's stack can keep it reachable.
int leakAnInstance() {
    std::thread maker([] {
        auto* effect = new ObservedResonator;
        effect->resume();
        std::printf("left behind: %p\n", static_cast<void*>(effect->getAeffect()));
    });
    maker.join();
    return 0;
}

// A setting far outside the range of the integer it is converted to.
int castTooLargeAFloat(int argc) {
    volatile float huge = 3.0e9f * static_cast<float>(argc);
    const int samples = static_cast<int>(huge);
    return samples == 0;
}

// The race the chunk design leaves to the host: copying the bank on one thread
// while another thread writes a parameter into the records.
int copyTheBankWhileAParameterChanges() {
    const auto owner = std::make_unique<ObservedResonator>();
    ObservedResonator& effect = *owner;
    std::thread writer([&] {
        for (int i = 0; i < 2000; ++i) {
            effect.setParameter(korvelin::kFeedbackDistortion, static_cast<float>(i) * 1e-4f);
        }
    });
    unsigned sum = 0;
    for (int i = 0; i < 200; ++i) {
        void* data = nullptr;
        const int size = effect.getChunk(&data, false);
        std::vector<unsigned char> copy(static_cast<unsigned char*>(data),
                                        static_cast<unsigned char*>(data) + size);
        sum += copy[80];
    }
    writer.join();
    return sum == 12345u;
}

// An effect whose note handling allocates on the audio thread.
class AllocatingResonator : public ObservedResonator {
public:
    void noteOn(int note, int velocity, int frameOffset, int channel) override {
        std::vector<int> history(64, note);
        ObservedResonator::noteOn(history[0], velocity, frameOffset, channel);
    }
};

int allocateOnTheAudioThread() {
    const auto owner = std::make_unique<AllocatingResonator>();
    AllocatingResonator& effect = *owner;
    effect.resume();
    korvelin::host::EventList events;
    events.add({0, 0x90, 60, 100});
    effect.processEvents(events.get());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "heap-overflow") return readPastTheBank();
    if (mode == "leak") return leakAnInstance();
    if (mode == "float-cast") return castTooLargeAFloat(argc);
    if (mode == "race") return copyTheBankWhileAParameterChanges();
    if (mode == "audio-allocation") return allocateOnTheAudioThread();
    std::fprintf(stderr, "modes: heap-overflow leak float-cast race audio-allocation\n");
    return 2;
}
