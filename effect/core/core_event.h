// The core's own form of what arrives beside the audio: notes (on, off or
// choke, with a float velocity), controllers and parameter values, each at a
// frame of the block. Every format's adapter translates its events into these;
// the core splits the block at the parameter values (audio_block.cpp).
#pragma once

#include <cstdint>

#include "engine/realtime.h"

namespace korvelin {

struct CoreEvent {
    enum class Kind : std::uint8_t {
        kNoteOn,      // key, channel, velocity
        kNoteOff,     // key, channel; key -1: every sounding note of the channel
        kChoke,       // as a note-off: the rings die away on their own
        kController,  // key is the controller number, velocity its value 0..1
        kParameter,   // index, value: a host's value for a global parameter
    };
    std::uint32_t frame = 0;  // within the block; out of order or past the end: taken at once
    Kind kind = Kind::kNoteOn;
    std::int16_t channel = 0;  // MIDI channel 0 to 15; -1 for a note end: every channel
    std::int16_t key = 0;      // MIDI note 0 to 127 (-1: every note), or controller number
    float velocity = 0.0f;     // 0..1
    int index = 0;             // kParameter
    float value = 0.0f;        // kParameter

    static CoreEvent noteOn(std::uint32_t frame, int channel, int key, float velocity) {
        return {frame,
                Kind::kNoteOn,
                static_cast<std::int16_t>(channel),
                static_cast<std::int16_t>(key),
                velocity,
                0,
                0.0f};
    }
    static CoreEvent noteOff(std::uint32_t frame, int channel, int key) {
        return {frame,
                Kind::kNoteOff,
                static_cast<std::int16_t>(channel),
                static_cast<std::int16_t>(key),
                0.0f,
                0,
                0.0f};
    }
    static CoreEvent parameter(std::uint32_t frame, int index, float value) {
        return {frame, Kind::kParameter, 0, 0, 0.0f, index, value};
    }
};

// The adapter's events of one block, read one at a time in frame order, so that
// no list of them is ever built and none is dropped, however many come.
class CoreEventSource {
public:
    // Audio thread: the next event, or false after the last.
    virtual bool next(CoreEvent* event) noexcept KORVELIN_NONBLOCKING = 0;

protected:
    ~CoreEventSource() = default;
};

}  // namespace korvelin
