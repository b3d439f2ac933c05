// The note events waiting for their frame: what the event handler schedules
// before a block, in frame order (events of one frame in the order they came),
// taken by the block routine at their samples. Events past the block wait for
// a later one, their frames counted down by the samples processed. Fixed room,
// no allocation; every call is for the audio thread.
#pragma once

#include <cstdint>

#include "engine/key_params.h"

namespace korvelin {

struct NoteEvent {
    std::int32_t frame;  // samples from the start of the coming block
    std::int32_t voice;  // a key 0 .. 87, or kFeedbackVoice
    std::int32_t key;    // the key the note plays (for the feedback voice, the key it tunes to)
    float velocity;      // above 0: a note-on (velocity / 127); otherwise a note-off
};

class NoteQueue {
public:
    // Room for four events per frame of a 1024-frame block.
    static constexpr int kCapacity = 4096;

    // False when the queue is full: the event is not taken.
    bool push(const NoteEvent& event) noexcept {
        if (count_ == kCapacity) return false;
        // Mostly the events come in frame order: then this is one store.
        int i = count_++;
        while (i > 0 && events_[i - 1].frame > event.frame) {
            events_[i] = events_[i - 1];
            --i;
        }
        events_[i] = event;
        return true;
    }

    int size() const noexcept { return count_; }
    const NoteEvent& operator[](int i) const noexcept { return events_[i]; }

    // After a block of `frames` samples in which the first `taken` events took
    // effect: the others move that many samples nearer.
    void advance(int taken, std::int32_t frames) noexcept {
        int n = 0;
        for (int i = taken; i < count_; ++i) {
            NoteEvent e = events_[i];
            e.frame -= frames;
            events_[n++] = e;
        }
        count_ = n;
    }

    void clear() noexcept { count_ = 0; }

private:
    NoteEvent events_[kCapacity];
    int count_ = 0;
};

}  // namespace korvelin
