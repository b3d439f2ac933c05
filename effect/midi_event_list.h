// MIDI messages gathered during a block for the effect's processEvents, as the
// LV2 and CLAP wrappers hand their format's events to it: a VstEvents record
// with room for `Capacity` pointers behind it, and the events they point at.
// The constructor allocates (ready() says whether it could); add, clear and
// take are audio-thread calls that never allocate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/vst2/vst2_abi.h"

namespace korvelin {

template <int Capacity>
class MidiEventList {
public:
    MidiEventList()
        : list_(static_cast<vst2::VstEvents*>(
              std::calloc(1, sizeof(vst2::VstEvents) + Capacity * sizeof(vst2::VstEvent*)))) {}
    ~MidiEventList() { std::free(list_); }
    MidiEventList(const MidiEventList&) = delete;
    MidiEventList& operator=(const MidiEventList&) = delete;

    bool ready() const { return list_ != nullptr; }
    int size() const { return count_; }
    int room() const { return Capacity - count_; }

    // A message of one to three bytes at a frame of the block; dropped when
    // the list is full.
    void add(std::int32_t deltaFrames, const std::uint8_t* bytes, std::size_t size) noexcept {
        if (count_ == Capacity) return;
        vst2::VstMidiEvent& midi = events_[count_];
        std::memset(&midi, 0, sizeof midi);
        midi.type = vst2::kEventMidi;
        midi.byteSize = sizeof midi;
        midi.deltaFrames = deltaFrames;
        for (std::size_t b = 0; b < size && b < 3; ++b)
            midi.midiData[b] = static_cast<char>(bytes[b]);
        // The record declares two slots; the list runs on in the room allocated
        // behind it, reached through a pointer, never through the two-slot array.
        vst2::VstEvent** list = list_->events;
        list[count_] = reinterpret_cast<vst2::VstEvent*>(&midi);
        ++count_;
    }

    void clear() noexcept { count_ = 0; }

    // The record of what was added, for processEvents, and an empty list
    // behind it; null when nothing was added.
    vst2::VstEvents* take() noexcept {
        if (count_ == 0) return nullptr;
        list_->numEvents = count_;
        count_ = 0;
        return list_;
    }

private:
    vst2::VstEvents* list_;
    vst2::VstMidiEvent events_[Capacity] = {};
    int count_ = 0;
};

}  // namespace korvelin
