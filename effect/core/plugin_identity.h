// The facts about the plug-in that every format states: its name, vendor and
// description, the channel that plays the feedback voice, and which key a note
// plays. Each format's adapter reads them from here.
#pragma once

#include "engine/key_params.h"

namespace korvelin {

inline constexpr const char* kPluginName = "Korvelin Comb Resonator";
inline constexpr const char* kProductName = "Korvelin";
inline constexpr const char* kVendorName = "Korvelin Audio";
// MIDI channel 2 plays the feedback voice; every other channel plays the keys.
inline constexpr int kFeedbackChannel = 1;
#define KORVELIN_CHANNEL_RULE \
    "MIDI channel 2 plays the feedback voice, every other channel the keys."
inline constexpr const char* kChannelRule = KORVELIN_CHANNEL_RULE;
// What a host shows as the plug-in's description.
inline constexpr const char* kPluginDescription =
    "88 tuned comb resonators, one per key from MIDI note 12 to 99. " KORVELIN_CHANNEL_RULE;
#undef KORVELIN_CHANNEL_RULE
inline constexpr int kVendorVersion = 1;

// The key a MIDI note plays: the 88 keys are notes 12 to 99, and the notes
// around them wrap onto the keys (note 100 plays key 0, note 11 key 87).
constexpr int keyOfNote(int note) { return (note + 76) % kNumKeys; }
// The MIDI note of a key in the standard tuning.
constexpr int noteOfKey(int key) { return key + 12; }

// MIDI velocity 0 to 127 as the core's 0..1, in the factor every format uses.
inline constexpr float kVelocityScale = 0.007874016f;  // 1/127
constexpr float velocityOfMidi(int velocity) {
    return static_cast<float>(velocity) * kVelocityScale;
}

// The controller no map assigns: a host's all-notes-off family starts at 120,
// and 126 (mono mode) stays ignored.
inline constexpr int kIgnoredController = 126;

}  // namespace korvelin
