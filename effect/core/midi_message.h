// A MIDI channel message of up to three bytes as the core's event: note-on
// (velocity 0 is a note-off), note-off and control change; nothing else is of
// use to the resonator.
#pragma once

#include <cstdint>

#include "effect/core/core_event.h"
#include "effect/core/plugin_identity.h"

namespace korvelin {

// False for a message the core has no use for.
inline bool coreEventOfMidi(std::uint32_t frame, const std::uint8_t* bytes, CoreEvent* event) {
    const int status = bytes[0];
    const int channel = status & 0x0F;
    const int kind = status & 0xF0;
    const int data1 = bytes[1] & 0x7F;
    const int data2 = bytes[2] & 0x7F;
    if (kind == 0x90 && data2 > 0) {
        *event = CoreEvent::noteOn(frame, channel, data1, velocityOfMidi(data2));
    } else if (kind == 0x80 || kind == 0x90) {
        *event = CoreEvent::noteOff(frame, channel, data1);
    } else if (kind == 0xB0) {
        *event = CoreEvent::noteOff(frame, channel, data1);
        event->kind = CoreEvent::Kind::kController;
        event->velocity = static_cast<float>(data2) / 127.0f;
    } else {
        return false;
    }
    return true;
}

}  // namespace korvelin
