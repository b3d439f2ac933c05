// What the fuzz targets share: a host callback, a fresh effect per input, and a
// block of processing with notes, so that whatever an input set up is played.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "effect/vst2/comb_resonator_edit.h"
#include "tests/support/quiet_host.h"

namespace korvelin::fuzz {

inline std::unique_ptr<CombResonatorEdit> freshEffect() {
    return std::make_unique<CombResonatorEdit>(&testing::quietHost);
}

inline std::vector<std::uint8_t> bankOf(CombResonatorEdit& effect) {
    void* data = nullptr;
    const int size = effect.getChunk(&data, false);
    return {static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size};
}

// Back to the bank of a new instance, `program` current, the audio state cleared.
inline void restore(CombResonatorEdit& effect, const std::vector<std::uint8_t>& bank, int program) {
    effect.setSampleRate(44100.0f);
    effect.setProgram(program);
    if (effect.setChunk(const_cast<std::uint8_t*>(bank.data()), static_cast<int>(bank.size()),
                        false) != 1) {
        __builtin_trap();
    }
}

// A few blocks through the host's entries: notes on the key channels and on the
// feedback channel, an impulse, noise and both processing modes.
inline void playSomeBlocks(vst2::AEffect* effect, int frames, std::uint8_t note) {
    std::vector<float> in0(frames), in1(frames), out0(frames), out1(frames);
    std::uint32_t noise = 12345;
    for (int i = 0; i < frames; ++i) {
        noise = noise * 1664525u + 1013904223u;
        in0[i] = static_cast<float>(static_cast<std::int32_t>(noise)) * 4.6566e-10f;
        in1[i] = i == 0 ? 1.0f : 0.0f;
    }
    float* in[2] = {in0.data(), in1.data()};
    float* out[2] = {out0.data(), out1.data()};

    vst2::VstMidiEvent midi[2] = {};
    const std::uint8_t status[2] = {0x90, 0x91};
    vst2::VstEvent* slots[2];
    for (int e = 0; e < 2; ++e) {
        midi[e].type = vst2::kEventMidi;
        midi[e].byteSize = sizeof(vst2::VstMidiEvent);
        midi[e].deltaFrames = e * (frames / 2);
        midi[e].midiData[0] = static_cast<char>(status[e]);
        midi[e].midiData[1] = static_cast<char>(note & 0x7F);
        midi[e].midiData[2] = 100;
        slots[e] = reinterpret_cast<vst2::VstEvent*>(&midi[e]);
    }
    vst2::VstEvents events{};
    events.numEvents = 2;
    events.events[0] = slots[0];
    events.events[1] = slots[1];

    effect->dispatcher(effect, vst2::effMainsChanged, 0, 1, nullptr, 0.0f);
    effect->dispatcher(effect, vst2::effProcessEvents, 0, 0, &events, 0.0f);
    effect->processReplacing(effect, in, out, frames);
    effect->process(effect, in, out, frames);
    effect->processReplacing(effect, in, out, frames);
}

}  // namespace korvelin::fuzz
