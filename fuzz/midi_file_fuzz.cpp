// The MIDI file reader on arbitrary bytes, then the planner that places the
// events on frames, at a rate the input's last bytes choose: every file either
// is refused with a reason or plans within the bound, in order, as each tick
// alone would be placed.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/render/midi_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace korvelin::render;
    const std::vector<std::uint8_t> bytes(data, data + size);
    MidiFile file;
    std::string error;
    if (!parseMidiFile(bytes, &file, &error)) {
        if (error.empty()) std::abort();  // a refusal always says why
        return 0;
    }
    const int rate = size >= 3 ? 1 + static_cast<int>((static_cast<std::uint32_t>(data[size - 3]) |
                                                       data[size - 2] << 8 | data[size - 1] << 16) %
                                                      768000)
                               : 44100;
    // The longest a render takes: 24 hours.
    const std::int64_t bound = std::int64_t{24} * 3600 * rate;
    MidiPlan plan;
    if (!planMidiFile(file, rate, bound, &plan)) {
        if (plan.endFrame <= bound || !plan.eventFrames.empty()) std::abort();
        return 0;
    }
    if (plan.endFrame < 0 || plan.endFrame > bound) std::abort();
    if (plan.eventFrames.size() != file.events.size()) std::abort();
    std::int64_t previous = 0;
    for (std::size_t i = 0; i < plan.eventFrames.size(); ++i) {
        const std::int64_t frame = plan.eventFrames[i];
        if (frame < previous || frame > plan.endFrame) std::abort();
        previous = frame;
    }
    // A few events checked against the plain per-tick placement.
    for (std::size_t i = 0; i < plan.eventFrames.size(); i += 1 + plan.eventFrames.size() / 8) {
        if (tickToFrame(file, file.events[i].tick, rate) != plan.eventFrames[i]) std::abort();
    }
    return 0;
}
