// The settings store: the values of the control side and their hand-over to
// the audio thread, the per-key values, the programs and the bank, the chunks
// and the sample rate.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

#include "effect/core/parameter_facts.h"
#include "effect/core/resonator_core.h"
#include "effect/core/text_field.h"
#include "effect/parameter_text.h"
#include "engine/rate.h"
#include "tuning/key_frequency.h"

namespace korvelin {

namespace {

bool validParameter(int index) { return index >= 0 && index < kNumGlobals; }

// Where the live copy keeps the sample count of an envelope time.
std::int32_t* envelopeLengths(EngineSettings& live, KeySlot samplesSlot) {
    switch (samplesSlot) {
        case kSlotEnvAttackSamples:
            return live.attackSamples;
        case kSlotEnvDecaySamples:
            return live.decaySamples;
        default:
            return live.releaseSamples;
    }
}

}  // namespace

void ResonatorCore::HandOverLock::lock() {
    mutex_.lock();
    if (depth_++ == 0) claimForControl();
}

void ResonatorCore::HandOverLock::claimForControl() {
    // The audio thread holds its claim only while it copies the settings.
    int expected = kFree;
    while (!state_.compare_exchange_weak(expected, kControl, std::memory_order_acquire)) {
        expected = kFree;
        std::this_thread::yield();
    }
}

int ResonatorCore::HandOverLock::releaseForModal() {
    const int depth = depth_;
    // Counted before the claim is given up, so the audio thread cannot take a
    // half-made change in between.
    modalWaits_.fetch_add(1, std::memory_order_acq_rel);
    depth_ = 0;
    state_.store(kFree, std::memory_order_release);
    for (int i = 0; i < depth; ++i) mutex_.unlock();
    return depth;
}

void ResonatorCore::HandOverLock::reacquireAfterModal(int depth) {
    for (int i = 0; i < depth; ++i) mutex_.lock();
    claimForControl();
    depth_ = depth;
    modalWaits_.fetch_sub(1, std::memory_order_acq_rel);
}

void ResonatorCore::HandOverLock::unlock() {
    if (--depth_ == 0) state_.store(kFree, std::memory_order_release);
    mutex_.unlock();
}

bool ResonatorCore::HandOverLock::tryClaim() noexcept {
    int expected = kFree;
    if (!state_.compare_exchange_strong(expected, kAudio, std::memory_order_acq_rel)) return false;
    if (modalWaits_.load(std::memory_order_acquire) != 0) {
        release();
        return false;
    }
    return true;
}

void ResonatorCore::HandOverLock::release() noexcept {
    state_.store(kFree, std::memory_order_release);
}

ResonatorCore::ResonatorCore(HostServices* host)
    : host_(host), fileDialog_(&platform::systemFileDialog()) {
    for (auto& v : parameterView_) v.store(0.0f, std::memory_order_relaxed);
    for (auto& v : envelopeView_) v.store(0.0f, std::memory_order_relaxed);

    programs_ = std::make_unique<ProgramRecord[]>(kNumPrograms);
    for (int p = 0; p < kNumPrograms; ++p) makeDefaultProgram(programs_[p]);

    ControlLock lock(control_);
    initEngine();
    setProgram(0);
    // No audio runs yet: the engine starts from the state just built.
    engine_.take(live_);
    noteTail();
    engineGeneration_ = generation_;
    audioSampleRate_ = sampleRate_;
    for (int k = 0; k < kNumKeys; ++k) {
        programTap_[k] = live_.comb[k];
        programLength_[k] = live_.keys[k].slot[kSlotDelayLength];
    }
}

ResonatorCore::~ResonatorCore() = default;

void ResonatorCore::initEngine() {
    for (auto& target : controllerMap_) target.store(-1, std::memory_order_relaxed);
    const float rate = sampleRate_ / 16.0f;
    lfoTickRate_ = rate > 0.0f ? rate : 44100.0f;
    engine_.init(lfoTickRate_);
    // The key values, pitches and LFO rates come with program 0, which construction selects next.
    markChanged();
}

// The delay length slot holds the key's period in samples; the ring's delay is
// shorter by the rest of the loop at the key's fundamental.
void ResonatorCore::tuneKey(int key, double frequency) {
    // The key keeps the frequency asked for; the comb rings at what the rate allows of it, and
    // a new rate derives its delay from the request again.
    keyFrequency_[key] = frequency;
    const double rate = static_cast<double>(sampleRate_);
    const float length = static_cast<float>(rate / playableKeyFrequency(frequency, rate));
    live_.keys[key].slot[kSlotDelayLength] = length;
    live_.comb[key] = combTap(rate / playableKeyFrequency(frequency, rate),
                              meanLoopCoef(live_.keys[key], rate), ringSize_);
}

void ResonatorCore::setEnvelopeLength(int key, const KeyPage& page) {
    float* live = live_.keys[key].slot;
    std::int32_t* lengths = envelopeLengths(live_, page.samplesSlot);
    lengths[key] = envelopeSamples(live[page.slot], sampleRate_);
    live[page.samplesSlot] = static_cast<float>(lengths[key]);
}

void ResonatorCore::setParameter(int index, float value) {
    if (index == kTuningCommand) {
        // The host's way to the tuning: whatever the value, the editor refreshes
        // its tuning texts (a load tells it itself).
        if (value == 0.0f) {
            loadTuning(true);
        } else if (value == -1.0f) {
            loadTuning(false);
        } else if (editorView_ != nullptr) {
            editorView_->tuningChanged();
        }
        return;
    }
    if (!validParameter(index)) return;
    {
        ControlLock lock(control_);
        current().globals[index] = value;
        live_.globals[index] = value;
        parameterView_[index].store(value, std::memory_order_relaxed);
        markChanged();
    }
    // Every change reaches the editor, whatever its source.
    if (editorView_ != nullptr) editorView_->parameterChanged(index);
}

float ResonatorCore::getParameter(int index) {
    if (!validParameter(index)) return 0.0f;
    return parameterView_[index].load(std::memory_order_relaxed);
}

void ResonatorCore::setKeyParam(int key, int kind, float value) {
    if (key < 0 || key >= kNumKeys || !validKind(kind)) return;
    ControlLock lock(control_);
    const KeyPage& page = kKeyPages[pageOfKind(kind)];
    if (page.clamped) {
        value = value > page.high ? page.high : (value >= page.low ? value : page.low);
    }
    current().keys[key].slot[page.slot] = value;
    float* live = live_.keys[key].slot;
    live[page.slot] = value;
    switch (page.scale) {
        case KeyScale::kPitch:
            tuneKey(key, pitchFrequency(value));
            break;
        case KeyScale::kSamples:
            setEnvelopeLength(key, page);
            break;
        case KeyScale::kLfoRate:
            live_.lfoIncrement[key] = rateIncrement(value, lfoTickRate_);
            break;
        case KeyScale::kPlain:
            // The loop filter's delay at the fundamental is part of the key's tuning.
            if ((page.slot == kSlotBrightness || page.slot == kSlotLfoToBrightness ||
                 page.slot == kSlotLfoToPan) &&
                keyFrequency_[key] > 0.0) {
                tuneKey(key, keyFrequency_[key]);
            }
            break;
    }
    markChanged();
}

void ResonatorCore::setParameterFromKnob(int index, float value) {
    setParameter(index, value);
    if (host_ != nullptr) host_->performEdit(index, value);
}

void ResonatorCore::parameterDisplay(int index, char* text) {
    text[0] = '\0';
    if (!validParameter(index)) return;
    // The value in its unit, as every format's host shows it ("4410 samples").
    char buffer[kDisplayBytes];
    if (!parameter_facts::storedText(index, getParameter(index), buffer, sizeof buffer)) return;
    copyText(text, buffer, kDisplayBytes);
}

bool ResonatorCore::parameterText(int index, float value, char* text, std::size_t size) {
    return korvelin::parameterReadout(index, value, text, size);
}

bool ResonatorCore::parameterFromText(int index, const char* text, float* value) {
    return korvelin::parameterFromText(index, text, value);
}

void ResonatorCore::programState(std::vector<unsigned char>& bytes) {
    ControlLock lock(control_);
    void* data = nullptr;
    const int size = getChunk(&data, true);
    const auto* from = static_cast<const unsigned char*>(data);
    if (size > 0 && from != nullptr) bytes.assign(from, from + size);
}

void ResonatorCore::restoreProgramState(const std::vector<unsigned char>& bytes) {
    if (bytes.size() != kProgramChunkSize) return;
    std::vector<unsigned char> copy(bytes);
    setChunk(copy.data(), static_cast<int>(copy.size()), true);
}

void ResonatorCore::currentProgramName(char* out, std::size_t size) {
    if (out == nullptr || size == 0) return;
    char name[kProgramNameBytes + 1] = {};
    getProgramName(name);
    copyText(out, name, size);
}

void ResonatorCore::chooseProgram(int program) {
    if (program < 0 || program >= kNumPrograms || program == getProgram()) return;
    setProgram(program);
    // The host shows the program and the values anew.
    if (host_ != nullptr) host_->parametersChanged(HostServices::Changed::kValues);
}

void ResonatorCore::keyValues(int kind, float* values) {
    if (!validKind(kind)) return;
    const KeySlot slot = kKeyPages[pageOfKind(kind)].slot;
    const KeyParams* keys = keyParams();
    for (int k = 0; k < kNumKeys; ++k) values[k] = keys[k].slot[slot];
}

void ResonatorCore::setProgram(int program) {
    if (program < 0 || program >= kNumPrograms) return;
    ControlLock lock(control_);
    program_ = program;
    ProgramRecord& record = programs_[program];
    for (int i = 0; i < kProgramParams; ++i) setParameter(i, record.globals[i]);
    std::memcpy(live_.keys, record.keys, sizeof live_.keys);
    for (int k = 0; k < kNumKeys; ++k) {
        const float* s = live_.keys[k].slot;
        // The program's LFO rates; each LFO goes on from its phase, so nothing jumps.
        live_.lfoIncrement[k] = rateIncrement(s[kSlotLfoRate], lfoTickRate_);
        const float attack = s[kSlotEnvAttack];
        const float decay = s[kSlotEnvDecay];
        const float sustain = s[kSlotEnvSustain];
        const float release = s[kSlotEnvRelease];
        setKeyParam(k, kindOfSlot(kSlotEnvAttack), attack);
        setKeyParam(k, kindOfSlot(kSlotEnvDecay), decay);
        setKeyParam(k, kindOfSlot(kSlotEnvSustain), sustain);
        setKeyParam(k, kindOfSlot(kSlotEnvRelease), release);
    }
    loadTuning(false);
    markChanged();
    if (editorView_ != nullptr) editorView_->loadPage(kPitchKind);
}

int ResonatorCore::getProgram() {
    ControlLock lock(control_);
    return program_;
}

const KeyParams* ResonatorCore::keyParams() {
    ControlLock lock(control_);
    std::memcpy(keyParamsView_, live_.keys, sizeof keyParamsView_);
    return keyParamsView_;
}

void ResonatorCore::setFileDialog(platform::FileDialog* dialog) {
    ControlLock lock(control_);
    fileDialog_ = dialog;
}

bool ResonatorCore::setParametersFromAudio(const int* indices, const float* values,
                                           int count) noexcept {
    if (!control_.tryClaim()) return false;
    for (int i = 0; i < count; ++i) {
        const int index = indices[i];
        if (!validParameter(index)) continue;
        current().globals[index] = values[i];
        live_.globals[index] = values[i];
        parameterView_[index].store(values[i], std::memory_order_relaxed);
    }
    markChanged();
    control_.release();
    // The editor only records which indices changed (atomics): fit for the audio thread.
    if (editorView_ != nullptr) {
        for (int i = 0; i < count; ++i) {
            if (validParameter(indices[i])) editorView_->parameterChanged(indices[i]);
        }
    }
    return true;
}

int ResonatorCore::copyBank(ProgramRecord* destination) {
    ControlLock lock(control_);
    std::memcpy(destination, programs_.get(), kBankChunkSize);
    return program_;
}

void ResonatorCore::restoreBank(const ProgramRecord* bank, int program) {
    if (program < 0 || program >= kNumPrograms) return;
    ControlLock lock(control_);
    std::memcpy(programs_.get(), bank, kBankChunkSize);
    setProgram(program);
}

void ResonatorCore::setProgramName(const char* name) {
    ControlLock lock(control_);
    ProgramRecord& record = current();
    std::memset(record.programName, 0, sizeof record.programName);
    copyText(record.programName, name, sizeof record.programName);
}

void ResonatorCore::getProgramName(char* name) {
    ControlLock lock(control_);
    copyField(name, kProgramNameBytes, current().programName, kProgramNameBytes);
}

bool ResonatorCore::getProgramNameIndexed(int /*category*/, int index, char* text) {
    if (index < 0 || index >= kNumPrograms) return false;
    ControlLock lock(control_);
    copyField(text, kProgramNameBytes, programs_[index].programName, kProgramNameBytes);
    return true;
}

bool ResonatorCore::copyProgram(int destination) {
    if (destination < 0 || destination >= kNumPrograms) return false;
    ControlLock lock(control_);
    if (destination != program_) programs_[destination] = programs_[program_];
    return true;
}

int ResonatorCore::getChunk(void** data, bool isPreset) {
    // The chunk is the records themselves: no copy, no conversion.
    if (isPreset) {
        *data = &programs_[getProgram()];
        return static_cast<int>(kProgramChunkSize);
    }
    *data = programs_.get();
    return static_cast<int>(kBankChunkSize);
}

int ResonatorCore::setChunk(void* data, int byteSize, bool isPreset) {
    if (data == nullptr) return 0;
    const std::size_t expected = isPreset ? kProgramChunkSize : kBankChunkSize;
    if (byteSize < 0 || static_cast<std::size_t>(byteSize) != expected) return 0;
    ControlLock lock(control_);
    if (isPreset) {
        std::memcpy(&programs_[program_], data, kProgramChunkSize);
    } else {
        std::memcpy(programs_.get(), data, kBankChunkSize);
    }
    setProgram(program_);
    return 1;
}

void ResonatorCore::setSampleRate(float rate) {
    // A rate that is not a positive number gives no delay: the one in force stays.
    if (!(rate > 0.0f) || !std::isfinite(rate)) return;
    ControlLock lock(control_);
    if (rate == sampleRate_) return;
    sampleRate_ = rate;
    live_.sampleRate = rate;
    retiredRings_ = ResonatorEngine::Rings{};
    const int size = ringSizeFor(rate);
    if (size != ringSize_) {
        ringSize_ = size;
        toAudioRings_ = ResonatorEngine::Rings::make(size);
    }
    // The LFOs tick once per 16 samples at every rate and keep their rates in hertz.
    lfoTickRate_ = rate / 16.0f;
    for (int k = 0; k < kNumKeys; ++k) {
        live_.lfoIncrement[k] = rateIncrement(live_.keys[k].slot[kSlotLfoRate], lfoTickRate_);
    }
    retuneAtSampleRate();
}

// Every key keeps its frequency (the tuning map's, or the pitch set on its bar)
// and gets the delay and envelope lengths of the new rate; the engine takes them
// whole before its next block, with the rate, from which it makes its filters'
// coefficients and the feedback voice's counts. Envelopes, LFO phases and the
// glide go on as they are.
void ResonatorCore::retuneAtSampleRate() {
    for (int k = 0; k < kNumKeys; ++k) {
        tuneKey(k, keyFrequency_[k]);
        for (const KeyPage& page : kKeyPages) {
            if (page.scale == KeyScale::kSamples) setEnvelopeLength(k, page);
        }
    }
    markChanged();
}

void ResonatorCore::setBlockSize(int frames) {
    ControlLock lock(control_);
    blockSize_ = frames;
}

namespace {

// A tail as a host takes it: 1 says "no tail", 0 "not said", so a ring that
// falls at once has one sample; one that rings for ever the most there are.
std::int32_t tailForHost(double samples) noexcept {
    if (samples < 0.0 || samples >= 2147483646.0) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(samples) + 1;
}

}  // namespace

std::int32_t ResonatorCore::liveTailSamples() {
    ControlLock lock(control_);
    return tailForHost(ringTailSamples(live_));
}

void ResonatorCore::noteTail() noexcept {
    tail_.store(tailForHost(engine_.ringTailSamples()), std::memory_order_relaxed);
}

}  // namespace korvelin
