// The audio block: the settings the control side hands over, the notes,
// controllers and host values of a block in the core's event form, and the
// block split at each value so that it takes effect at its frame.
#include <algorithm>

#include "effect/core/plugin_identity.h"
#include "effect/core/resonator_core.h"

namespace korvelin {

namespace {

bool validParameter(int index) { return index >= 0 && index < kNumGlobals; }

}  // namespace

void ResonatorCore::resume() {
    // The audio thread clears its own state before its next block.
    resumeRequested_.store(true, std::memory_order_release);
}

void ResonatorCore::processBlock(float** inputs, float** outputs, int frames, bool replace) {
    const DenormalsOffScope denormalsOff;
    // Take what the control side changed, if it is not busy right now; otherwise
    // this block keeps the settings of the last one.
    bool took = false;
    if (control_.tryClaim()) {
        // New rings come with the settings made for them, in the same claim.
        if (toAudioRings_.data) retiredRings_ = engine_.adoptRings(std::move(toAudioRings_));
        if (engineGeneration_ != generation_) {
            engine_.take(live_);
            noteTail();
            engineGeneration_ = generation_;
            took = true;
        }
        audioSampleRate_ = sampleRate_;
        control_.release();
    }
    followMaster(took);
    if (resumeRequested_.exchange(false, std::memory_order_acq_rel)) engine_.resume();
    if (inputs == nullptr || outputs == nullptr || inputs[0] == nullptr || inputs[1] == nullptr ||
        outputs[0] == nullptr || outputs[1] == nullptr) {
        return;
    }
    engine_.processBlock(inputs, outputs, frames, replace);
    for (int k = 0; k < kNumKeys; ++k) {
        envelopeView_[k].store(engine_.envLevel(k), std::memory_order_relaxed);
    }
}

void ResonatorCore::run(const float* const* inputs, float* const* outputs, std::uint32_t frames,
                        CoreEventSource* events) noexcept {
    applyKeptValues();
    // Renders [from, to): the notes taken so far sound from their frames in it.
    const bool buffers = inputs != nullptr && outputs != nullptr && inputs[0] != nullptr &&
                         inputs[1] != nullptr && outputs[0] != nullptr && outputs[1] != nullptr;
    auto render = [&](std::uint32_t from, std::uint32_t to) {
        if (to <= from) return;
        if (!buffers) {
            // No audio to write: the settings and notes are taken all the same.
            processBlock(nullptr, nullptr, static_cast<int>(to - from), true);
            return;
        }
        // The engine reads each sample's inputs before it writes its outputs: the
        // host may hand the same buffers as input and output.
        float* in[2] = {const_cast<float*>(inputs[0]) + from, const_cast<float*>(inputs[1]) + from};
        float* out[2] = {outputs[0] + from, outputs[1] + from};
        processBlock(in, out, static_cast<int>(to - from), true);
    };
    std::uint32_t start = 0;
    CoreEvent event;
    while (events != nullptr && events->next(&event)) {
        // One out of order, or past the end, is taken where the block stands.
        const std::uint32_t last = frames > 0 ? frames - 1 : 0;
        const std::uint32_t at = std::max(std::min(event.frame, last), start);
        if (event.kind == CoreEvent::Kind::kParameter) {
            if (at > start) {
                render(start, at);
                start = at;
            }
            setParameterFromAudio(event.index, event.value);
        } else {
            takeEvent(event, static_cast<int>(at - start));
        }
    }
    applyKeptValues();
    render(start, frames);
}

void ResonatorCore::takeEvent(const CoreEvent& event, int frameOffset) noexcept {
    const int channel = event.channel;
    const int key = event.key;
    switch (event.kind) {
        case CoreEvent::Kind::kNoteOn:
            if (channel < 0 || channel > 15 || key < 0 || key > 127) return;
            noteOn(key, event.velocity, frameOffset, channel);
            return;
        case CoreEvent::Kind::kNoteOff:
        case CoreEvent::Kind::kChoke:
            if (channel > 15 || channel < -1 || key > 127 || key < -1) return;
            if (key < 0) {
                releaseAll(channel, frameOffset);
                return;
            }
            // -1 is every channel: the keys' channels share their voices.
            if (channel < 0 || channel != kFeedbackChannel) noteOff(key, 0, frameOffset);
            if (channel < 0 || channel == kFeedbackChannel) {
                noteOff(key, kFeedbackChannel, frameOffset);
            }
            return;
        case CoreEvent::Kind::kController: {
            if (key < 0 || key > 127 || key == kIgnoredController) return;
            // A knob waiting for its controller takes this one, in place of any other.
            int learning = learning_.load(std::memory_order_acquire);
            if (learning >= 0 && learning_.compare_exchange_strong(learning, -1)) {
                for (auto& target : controllerMap_) {
                    if (target.load(std::memory_order_relaxed) == learning) {
                        target.store(-1, std::memory_order_relaxed);
                    }
                }
                controllerMap_[key].store(static_cast<std::int8_t>(learning),
                                          std::memory_order_release);
                // The editor only records that the map changed (an atomic).
                if (editorView_ != nullptr) editorView_->controllersChanged();
                return;
            }
            // Controllers the map leaves unassigned are ignored.
            const int target = controllerMap_[key].load(std::memory_order_acquire);
            if (target < 0 || target >= kNumGlobals) return;
            setParameterFromAudio(target, event.velocity);
            // Each format tells its host in its own way (takeControlledParameters).
            controlled_.fetch_or(std::uint64_t{1} << target, std::memory_order_acq_rel);
            return;
        }
        case CoreEvent::Kind::kParameter:
            setParameterFromAudio(event.index, event.value);
            return;
    }
}

// Channel 2 plays the feedback voice, tuned to the note's key; every other
// channel the key of the note. Each note takes effect at its frame.
int ResonatorCore::voiceOf(int channel) noexcept {
    return channel == kFeedbackChannel ? kFeedbackVoice : -1;
}

void ResonatorCore::noteOn(int note, float velocity, int frameOffset, int channel) noexcept {
    const int key = keyOfNote(note);
    if (channel == kFeedbackChannel) feedbackNote_ = note;
    const int voice = voiceOf(channel);
    engine_.scheduleNoteOn(voice >= 0 ? voice : key, frameOffset, velocity, key);
}

void ResonatorCore::noteOff(int note, int channel, int frameOffset) noexcept {
    const int key = keyOfNote(note);
    if (channel == kFeedbackChannel) feedbackNote_ = note;
    const int voice = voiceOf(channel);
    engine_.scheduleNoteOff(voice >= 0 ? voice : key, frameOffset, key);
}

// The 88 voices of the keys end whatever the channel; the feedback voice at the
// key of its last note.
void ResonatorCore::releaseAll(int channel, int frameOffset) noexcept {
    if (channel != kFeedbackChannel) {
        for (int key = 0; key < kNumKeys; ++key) engine_.scheduleNoteOff(key, frameOffset, key);
    }
    if (channel < 0 || channel == kFeedbackChannel) {
        noteOff(feedbackNote_, kFeedbackChannel, frameOffset);
    }
}

void ResonatorCore::setParameterFromAudio(int index, float value) noexcept {
    if (!validParameter(index)) return;
    keptValue_[index].store(value, std::memory_order_relaxed);
    kept_.fetch_or(std::uint64_t{1} << index, std::memory_order_release);
    applyKeptValues();
}

void ResonatorCore::setParameterFromHost(int index, float value) {
    if (!validParameter(index)) return;
    // No audio thread holds a value of before that could follow this one.
    kept_.fetch_and(~(std::uint64_t{1} << index), std::memory_order_acq_rel);
    setParameter(index, value);
}

float ResonatorCore::hostValue(int index) noexcept {
    if (!validParameter(index)) return 0.0f;
    if (kept_.load(std::memory_order_acquire) & (std::uint64_t{1} << index)) {
        return keptValue_[index].load(std::memory_order_relaxed);
    }
    return parameterView_[index].load(std::memory_order_relaxed);
}

void ResonatorCore::applyKeptValues() noexcept {
    const std::uint64_t mask = kept_.load(std::memory_order_acquire);
    if (mask == 0) return;
    int indices[kNumGlobals];
    float values[kNumGlobals];
    int count = 0;
    for (int i = 0; i < kNumGlobals; ++i) {
        if ((mask & (std::uint64_t{1} << i)) == 0) continue;
        indices[count] = i;
        values[count] = keptValue_[i].load(std::memory_order_relaxed);
        ++count;
    }
    if (!setParametersFromAudio(indices, values, count)) return;
    kept_.fetch_and(~mask, std::memory_order_release);
}

void ResonatorCore::learnController(int index) {
    if (index < 0 || index >= kNumGlobals || !kGlobalParameters[index].isKnob()) return;
    learning_.store(index, std::memory_order_release);
    if (editorView_ != nullptr) editorView_->controllersChanged();
}

void ResonatorCore::forgetController(int index) {
    int learning = index;
    learning_.compare_exchange_strong(learning, -1);
    for (auto& target : controllerMap_) {
        if (target.load(std::memory_order_relaxed) == index) {
            target.store(-1, std::memory_order_release);
        }
    }
    if (editorView_ != nullptr) editorView_->controllersChanged();
}

int ResonatorCore::controllerOf(int index) {
    if (index < 0) return -1;
    for (int c = 0; c < kNumControllers; ++c) {
        if (controllerMap_[c].load(std::memory_order_acquire) == index) return c;
    }
    return -1;
}

ResonatorCore::ControllerMap ResonatorCore::controllerMap() const {
    ControllerMap map;
    for (int c = 0; c < kNumControllers; ++c) {
        map[c] = controllerMap_[c].load(std::memory_order_acquire);
    }
    return map;
}

void ResonatorCore::setControllerMap(const ControllerMap& map) {
    learning_.store(-1, std::memory_order_release);
    for (int c = 0; c < kNumControllers; ++c) {
        const int target = map[c];
        const bool knob = c != kIgnoredController && target >= 0 && target < kNumGlobals &&
                          kGlobalParameters[target].isKnob();
        controllerMap_[c].store(knob ? static_cast<std::int8_t>(target) : std::int8_t{-1},
                                std::memory_order_release);
    }
    if (editorView_ != nullptr) editorView_->controllersChanged();
}

bool ResonatorCore::hasControllers() const {
    for (const auto& target : controllerMap_) {
        if (target.load(std::memory_order_acquire) >= 0) return true;
    }
    return false;
}

const float* ResonatorCore::envelopeLevels() {
    for (int k = 0; k < kNumKeys; ++k) {
        envelopeLevels_[k] = envelopeView_[k].load(std::memory_order_relaxed);
    }
    return envelopeLevels_;
}

}  // namespace korvelin
