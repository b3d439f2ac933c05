// What the editor's read-outs say of a key's value on a page, as a musician
// reads it (a note and its frequency on the pitch
// page, a ring time on the decay page, times, levels in dB, pan as left and
// right). User-interface thread; no allocation.
#pragma once

#include <cstddef>

namespace korvelin {

// What a key's value means, for the read-out and the typed entry.
struct KeyValueContext {
    float pitch = 0.0f;     // the key's pitch value (the pitch page's), for its frequency
    float mapPitch = 0.0f;  // the pitch value the tuning in force gives the key
};

// "key 45: A3, 220.0 Hz", "key 45: A3 +12 c, 221.5 Hz", "key 45: 1.84 s to -60 dB".
void keyReadout(int kind, int key, float value, const KeyValueContext& context, char* out,
                std::size_t size);

// A typed value in the page's unit back to the bar's value: Hz on the pitch
// page, seconds (or "ms") to -60 dB on the decay page, seconds for the envelope
// times, % for sustain and velocity depth, dB for out, "50 left" / "50 right"
// (or -50 for left) for pan, Hz for the LFO, a bare number elsewhere. False for
// a text that is no number in the unit.
bool keyValueFromText(int kind, const char* text, const KeyValueContext& context, float* value);

// The note name of a MIDI note: "A3" for 57, "C#-1" for 1.
void noteName(int note, char* out, std::size_t size);

}  // namespace korvelin
