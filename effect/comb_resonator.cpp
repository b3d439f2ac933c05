#include "effect/comb_resonator.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <thread>

#include "effect/parameter_text.h"
#include "tuning/key_frequency.h"
#include "tuning/map_search.h"

namespace korvelin {

namespace {

constexpr const char* kEffectName = "Korvelin Comb Resonator";
constexpr const char* kProductName = "Korvelin";
constexpr const char* kVendorName = "Korvelin Audio";
constexpr float kVelocityScale = 0.007874016f;  // 1/127

bool validParameter(int32 index) { return index >= 0 && index < kNumGlobals; }

// Copies a record's text field, which may hold no zero: read as if its last byte were one.
void copyField(char* destination, std::size_t destinationSize, const char* field,
               std::size_t fieldSize) {
    vst2::copyText(destination, field, std::min(destinationSize, fieldSize));
}

bool usableFrequency(double f) { return f > 0.0 && std::isfinite(f); }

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

void CombResonator::HandOverLock::lock() {
    mutex_.lock();
    if (depth_++ == 0) claimForControl();
}

void CombResonator::HandOverLock::claimForControl() {
    // The audio thread holds its claim only while it copies the settings.
    int expected = kFree;
    while (!state_.compare_exchange_weak(expected, kControl, std::memory_order_acquire)) {
        expected = kFree;
        std::this_thread::yield();
    }
}

int CombResonator::HandOverLock::releaseForModal() {
    const int depth = depth_;
    // Counted before the claim is given up, so the audio thread cannot take a
    // half-made change in between.
    modalWaits_.fetch_add(1, std::memory_order_acq_rel);
    depth_ = 0;
    state_.store(kFree, std::memory_order_release);
    for (int i = 0; i < depth; ++i) mutex_.unlock();
    return depth;
}

void CombResonator::HandOverLock::reacquireAfterModal(int depth) {
    for (int i = 0; i < depth; ++i) mutex_.lock();
    claimForControl();
    depth_ = depth;
    modalWaits_.fetch_sub(1, std::memory_order_acq_rel);
}

void CombResonator::HandOverLock::unlock() {
    if (--depth_ == 0) state_.store(kFree, std::memory_order_release);
    mutex_.unlock();
}

bool CombResonator::HandOverLock::tryClaim() noexcept {
    int expected = kFree;
    if (!state_.compare_exchange_strong(expected, kAudio, std::memory_order_acq_rel)) return false;
    if (modalWaits_.load(std::memory_order_acquire) != 0) {
        release();
        return false;
    }
    return true;
}

void CombResonator::HandOverLock::release() noexcept {
    state_.store(kFree, std::memory_order_release);
}

CombResonator::CombResonator(vst2::HostCallback host)
    : AudioEffectX(host, kNumPrograms, kNumGlobals), fileDialog_(&platform::systemFileDialog()) {
    for (auto& v : parameterView_) v.store(0.0f, std::memory_order_relaxed);
    for (auto& v : envelopeView_) v.store(0.0f, std::memory_order_relaxed);

    programs_ = std::make_unique<ProgramRecord[]>(kNumPrograms);
    for (int p = 0; p < kNumPrograms; ++p) makeDefaultProgram(programs_[p]);

    if (host != nullptr) {
        setNumInputs(2);
        setNumOutputs(2);
        hasClip(false);
        hasVu(false);
        canProcessReplacing();
        needIdle();
    }
    setUniqueID(kUniqueId);
    programsAreChunks();

    ControlLock lock(control_);
    initEngine();
    setProgram(0);
    // No audio runs yet: the engine starts from the state just built.
    engine_.take(live_);
    noteTail();
    engineGeneration_ = generation_;
    audioSampleRate_ = sampleRate;
    for (int k = 0; k < kNumKeys; ++k) {
        programTap_[k] = live_.comb[k];
        programLength_[k] = live_.keys[k].slot[kSlotDelayLength];
    }
}

CombResonator::~CombResonator() = default;

void CombResonator::initEngine() {
    std::memset(controllerMap_, -1, sizeof controllerMap_);
    const float rate = sampleRate / 16.0f;
    lfoTickRate_ = rate > 0.0f ? rate : 44100.0f;
    engine_.init(lfoTickRate_);
    // The key values, pitches and LFO rates come with program 0, which construction selects next.
    markChanged();
}

void CombResonator::tuneKey(int key, double frequency) {
    // The key keeps the frequency asked for; the comb rings at what the rate allows of it, and
    // a new rate derives its delay from the request again.
    keyFrequency_[key] = frequency;
    const double rate = static_cast<double>(sampleRate);
    const float length = static_cast<float>(rate / playableKeyFrequency(frequency, rate));
    live_.keys[key].slot[kSlotDelayLength] = length;
    live_.comb[key] = lagrangeTap(length, kRingSize);
}

void CombResonator::setParameter(int32 index, float value) {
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

float CombResonator::getParameter(int32 index) {
    if (!validParameter(index)) return 0.0f;
    return parameterView_[index].load(std::memory_order_relaxed);
}

void CombResonator::setKeyParam(int key, int kind, float value) {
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
        case KeyScale::kSamples: {
            std::int32_t* lengths = envelopeLengths(live_, page.samplesSlot);
            lengths[key] = envelopeSamples(value, sampleRate);
            live[page.samplesSlot] = static_cast<float>(lengths[key]);
            break;
        }
        case KeyScale::kLfoRate:
            live_.lfoIncrement[key] = rateIncrement(value, lfoTickRate_);
            break;
        case KeyScale::kPlain:
            break;
    }
    markChanged();
}

void CombResonator::keyValues(int kind, float* values) {
    if (!validKind(kind)) return;
    const KeySlot slot = kKeyPages[pageOfKind(kind)].slot;
    const KeyParams* keys = keyParams();
    for (int k = 0; k < kNumKeys; ++k) values[k] = keys[k].slot[slot];
}

bool CombResonator::parameterText(int index, float value, char* text, std::size_t size) {
    return korvelin::parameterReadout(index, value, text, size);
}

bool CombResonator::parameterFromText(int index, const char* text, float* value) {
    return korvelin::parameterFromText(index, text, value);
}

void CombResonator::programState(std::vector<unsigned char>& bytes) {
    ControlLock lock(control_);
    void* data = nullptr;
    const int32 size = getChunk(&data, true);
    const auto* from = static_cast<const unsigned char*>(data);
    if (size > 0 && from != nullptr) bytes.assign(from, from + size);
}

void CombResonator::restoreProgramState(const std::vector<unsigned char>& bytes) {
    if (bytes.size() != kProgramChunkSize) return;
    std::vector<unsigned char> copy(bytes);
    setChunk(copy.data(), static_cast<int32>(copy.size()), true);
}

void CombResonator::currentProgramName(char* out, std::size_t size) {
    if (out == nullptr || size == 0) return;
    char name[kProgramNameBytes + 1] = {};
    getProgramName(name);
    vst2::copyText(out, name, size);
}

void CombResonator::chooseProgram(int program) {
    if (program < 0 || program >= kNumPrograms || program == getProgram()) return;
    setProgram(program);
    // The host shows the program and the values anew.
    updateDisplay();
}

float CombResonator::mapPitch(int key) {
    if (key < 0 || key >= kNumKeys) return 0.0f;
    ControlLock lock(control_);
    const int note = key + 12;
    double f = tuning_.noteFrequency(note);
    // As a tuning load gives the key: a frequency no delay can follow is the standard pitch.
    if (!usableFrequency(f) || !std::isfinite(static_cast<float>(sampleRate / f))) {
        f = TuningScale::kStandardBase * std::pow(2.0, note / 12.0);
    }
    return pitchValue(f);
}

void CombResonator::setProgram(int32 program) {
    if (program < 0 || program >= kNumPrograms) return;
    ControlLock lock(control_);
    curProgram = program;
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

int32 CombResonator::getProgram() {
    ControlLock lock(control_);
    return curProgram;
}

namespace {

const platform::FileDialogRequest kTunRequest{"Open a Scala .TUN File", "TUN files (*.tun)",
                                              "*.tun", ""};
const platform::FileDialogRequest kScaleRequest{"Open a Scala Scale", "Scala scales (*.scl)",
                                                "*.scl", ""};
const platform::FileDialogRequest kMappingRequest{"Open a Scala Keyboard Mapping",
                                                  "Scala keyboard mappings (*.kbm)", "*.kbm", ""};

platform::FileDialogRequest requestFrom(const platform::FileDialogRequest& kind,
                                        const char* initialPath) {
    platform::FileDialogRequest request = kind;
    request.initialPath = initialPath;
    return request;
}

// A file named by its bare name is read from where findMap finds it (a mapping
// that goes with a scale lies beside the scale, wherever that was found).
bool readTuning(TuningScale& scale, const TuningFiles& files) {
    const std::string path = files.path.empty() ? "" : findMap(files.path).path;
    if (files.kind == TuningFiles::Kind::kScala) {
        const std::string mapping = files.path.empty() && !files.mapping.empty()
                                        ? findMap(files.mapping).path
                                        : files.mapping;
        return scale.readScalaFiles(path.c_str(), mapping.c_str());
    }
    return scale.readTunFile(path.c_str());
}

}  // namespace

void CombResonator::loadTuning(bool withDialog) {
    ControlLock lock(control_);
    // However the load ends, even when another load or record wins, the editor
    // shows the tuning's texts anew.
    struct TellTheEditor {
        EditorView* view;
        ~TellTheEditor() {
            if (view != nullptr) view->tuningChanged();
        }
    } tellTheEditor{editorView_};
    const int program = curProgram;
    ProgramRecord& record = programs_[program];
    char path[kTuningPathBytes];
    copyField(path, sizeof path, record.tuningPath, sizeof record.tuningPath);
    char field[kTuningPathBytes];
    std::memcpy(field, record.tuningPath, sizeof field);
    const TuningFiles stored = decodeTuningField(field);

    // The scale is built aside and applied whole at the end. Reading a file and asking the
    // user both happen with the control lock let go, so that no other thread waits on a disk
    // or on the user meanwhile; the audio thread keeps the settings of before until it is back.
    // Loads of a program are numbered as they begin: only the latest one of a program writes
    // its keys, whichever finishes first.
    std::uint64_t load = ++tuningLoads_;
    tuningLoadBegun_[program] = load;
    TuningScale scale;
    bool asked = false;
    bool storedRead = false;
    char answer[kTuningPathBytes] = {};  // the field after a dialog; all zero when cancelled
    if (withDialog || stored.kind != TuningFiles::Kind::kStandard) {
        platform::FileDialog* dialog = fileDialog_;
        int depth = control_.releaseForModal();
        // The user's choice is the latest word on this program's map.
        auto beginChosenLoad = [&] {
            control_.reacquireAfterModal(depth);
            load = ++tuningLoads_;
            tuningLoadBegun_[program] = load;
            depth = control_.releaseForModal();
        };
        const bool storedReads =
            readTuning(scale, stored.kind == TuningFiles::Kind::kScala
                                  ? stored
                                  : TuningFiles{TuningFiles::Kind::kTun, path, ""});
        storedRead = storedReads;
        char chosen[kTuningPathBytes];
        if (!withDialog && stored.kind == TuningFiles::Kind::kScala) {
            if (!storedReads) {
                // The file of the pair that no longer reads is asked for, the other one kept.
                asked = true;
                TuningScale scaleAlone;
                const bool scaleReads =
                    stored.path.empty() || scaleAlone.readScalaFiles(stored.path.c_str(), "");
                TuningFiles replaced = stored;
                std::string& missing = scaleReads ? replaced.mapping : replaced.path;
                copyField(chosen, sizeof chosen, missing.c_str(), missing.size() + 1);
                const platform::FileDialogRequest request =
                    requestFrom(scaleReads ? kMappingRequest : kScaleRequest, missing.c_str());
                if (dialog != nullptr && dialog->chooseFile(request, chosen, sizeof chosen)) {
                    chosen[sizeof chosen - 1] = '\0';
                    missing = chosen;
                    if (encodeTuningField(replaced, answer)) {
                        beginChosenLoad();
                        readTuning(scale, replaced);
                    }
                }
            }
        } else if (!storedReads || withDialog) {
            asked = true;
            copyField(chosen, sizeof chosen, path, sizeof path);
            if (dialog != nullptr &&
                dialog->chooseFile(requestFrom(kTunRequest, path), chosen, sizeof chosen)) {
                chosen[sizeof chosen - 1] = '\0';
                copyField(answer, sizeof answer, chosen, sizeof chosen);
                beginChosenLoad();
                scale.readTunFile(chosen);
            }
            // A cancel keeps what the read of the stored path left in the scale.
        }
        control_.reacquireAfterModal(depth);
    }

    // A stored file found nowhere keeps its name: only a file the user chose, or a cancel of a
    // load the user asked for, replaces it, and the label says "not found".
    const bool replaced = asked && (withDialog || answer[0] != '\0');
    const bool missing = !replaced && stored.kind != TuningFiles::Kind::kStandard && !storedRead;
    if (replaced) {
        // The answer belongs to the program that asked, even if another one became current.
        std::memcpy(record.tuningPath, answer, sizeof record.tuningPath);
    } else if (std::memcmp(record.tuningPath, field, sizeof field) != 0) {
        return;  // the record was replaced meanwhile and names other files
    }
    if (tuningLoadBegun_[program] != load) return;  // a later load of this program writes it
    if (missing) {
        const std::string& named = stored.path.empty() ? stored.mapping : stored.path;
        // Cut to the name's size by setName.
        std::string label = scale.name();
        label.append(": ").append(findMap(named).found ? "cannot be read" : "not found");
        scale.setName(label.c_str());
        // The keys play what the failed read left (the standard tuning); the record keeps
        // the pitches it holds, so that saving writes back what was loaded.
        ProgramRecord kept = record;
        applyTuning(kept, scale, curProgram == program);
        return;
    }
    applyTuning(record, scale, curProgram == program);
}

void CombResonator::chooseScalaFile(ScalaFile which) {
    int program = 0;
    TuningFiles files;
    platform::FileDialog* dialog = nullptr;
    {
        ControlLock lock(control_);
        program = curProgram;
        files = decodeTuningField(current().tuningPath);
        dialog = fileDialog_;
    }
    if (dialog == nullptr) return;
    // A scale replaces a .tun map; a mapping alone goes with twelve equal steps.
    if (files.kind != TuningFiles::Kind::kScala) {
        files = TuningFiles{TuningFiles::Kind::kScala, "", ""};
    }
    std::string& slot = which == ScalaFile::kScale ? files.path : files.mapping;
    char chosen[kTuningPathBytes] = {};
    copyField(chosen, sizeof chosen, slot.c_str(), slot.size() + 1);
    const platform::FileDialogRequest request =
        requestFrom(which == ScalaFile::kScale ? kScaleRequest : kMappingRequest, slot.c_str());
    if (!dialog->chooseFile(request, chosen, sizeof chosen)) return;
    chosen[sizeof chosen - 1] = '\0';
    slot = chosen;

    TuningScale scale;
    if (!readTuning(scale, files)) return;
    ControlLock lock(control_);
    ProgramRecord& record = programs_[program];
    if (!encodeTuningField(files, record.tuningPath)) return;
    // The choice is the latest word on the program's tuning; a program that is no longer
    // current keeps it in its record and is tuned from it when it becomes current again.
    tuningLoadBegun_[program] = ++tuningLoads_;
    applyTuning(record, scale, curProgram == program);
    if (editorView_ != nullptr) editorView_->tuningChanged();
}

void CombResonator::useStandardTuning() {
    ControlLock lock(control_);
    ProgramRecord& record = current();
    std::memset(record.tuningPath, 0, sizeof record.tuningPath);
    tuningLoadBegun_[curProgram] = ++tuningLoads_;
    TuningScale standard;
    applyTuning(record, standard, true);
    if (editorView_ != nullptr) editorView_->tuningChanged();
}

void CombResonator::applyTuning(ProgramRecord& record, TuningScale& scale, bool live) {
    for (int k = 0; k < kNumKeys; ++k) {
        const int note = k + 12;
        double f = scale.noteFrequency(note);
        // A value that is no frequency keeps the key on its standard pitch; any other is held
        // to what the comb can ring at when it becomes a delay (tuneKey).
        if (!usableFrequency(f)) {
            f = TuningScale::kStandardBase * std::pow(2.0, note / 12.0);
        }
        const float pitch = pitchValue(f);
        record.keys[k].slot[kSlotPitch] = pitch;
        if (!live) continue;
        live_.keys[k].slot[kSlotPitch] = pitch;
        tuneKey(k, f);
    }
    if (!live) return;
    tuning_ = scale;
    markChanged();
    setParameter(kEditorPage, 0.0f);
    if (editorView_ != nullptr) editorView_->loadPage(kPitchKind);
}

const char* CombResonator::tuningName() {
    ControlLock lock(control_);
    // A copy a saved state brought along is named after its contents' hash, 16 hexadecimal
    // digits and '-', before the user's own name (tuning_files::copyName): the label shows
    // the user's name, before the " / " of a pair and after it.
    std::string name = tuning_.name();
    for (std::size_t at = 0; at != std::string::npos;) {
        const bool hashed =
            name.size() > at + 17 && name[at + 16] == '-' &&
            std::all_of(name.begin() + static_cast<std::ptrdiff_t>(at),
                        name.begin() + static_cast<std::ptrdiff_t>(at + 16),
                        [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
        if (hashed) name.erase(at, 17);
        at = name.find(" / ", at);
        if (at != std::string::npos) at += 3;
    }
    vst2::copyText(tuningNameView_, name.c_str(), sizeof tuningNameView_);
    return tuningNameView_;
}

const KeyParams* CombResonator::keyParams() {
    ControlLock lock(control_);
    std::memcpy(keyParamsView_, live_.keys, sizeof keyParamsView_);
    return keyParamsView_;
}

const float* CombResonator::envelopeLevels() {
    for (int k = 0; k < kNumKeys; ++k) {
        envelopeLevels_[k] = envelopeView_[k].load(std::memory_order_relaxed);
    }
    return envelopeLevels_;
}

void CombResonator::setFileDialog(platform::FileDialog* dialog) {
    ControlLock lock(control_);
    fileDialog_ = dialog;
}

bool CombResonator::setParametersFromAudio(const int32* indices, const float* values,
                                           int count) noexcept {
    if (!control_.tryClaim()) return false;
    for (int i = 0; i < count; ++i) {
        const int32 index = indices[i];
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

int32 CombResonator::copyBank(ProgramRecord* destination) {
    ControlLock lock(control_);
    std::memcpy(destination, programs_.get(), kBankChunkSize);
    return curProgram;
}

void CombResonator::restoreBank(const ProgramRecord* bank, int32 program) {
    if (program < 0 || program >= kNumPrograms) return;
    ControlLock lock(control_);
    std::memcpy(programs_.get(), bank, kBankChunkSize);
    setProgram(program);
}

void CombResonator::setProgramName(char* name) {
    ControlLock lock(control_);
    ProgramRecord& record = current();
    std::memset(record.programName, 0, sizeof record.programName);
    vst2::copyText(record.programName, name, sizeof record.programName);
}

void CombResonator::getProgramName(char* name) {
    ControlLock lock(control_);
    copyField(name, kProgramNameBytes, current().programName, kProgramNameBytes);
}

bool CombResonator::getProgramNameIndexed(int32 /*category*/, int32 index, char* text) {
    if (index < 0 || index >= kNumPrograms) return false;
    ControlLock lock(control_);
    copyField(text, kProgramNameBytes, programs_[index].programName, kProgramNameBytes);
    return true;
}

bool CombResonator::copyProgram(int32 destination) {
    if (destination < 0 || destination >= kNumPrograms) return false;
    ControlLock lock(control_);
    if (destination != curProgram) programs_[destination] = programs_[curProgram];
    return true;
}

void CombResonator::getParameterLabel(int32 /*index*/, char* label) {
    std::memcpy(label, "        ", 9);
}

void CombResonator::getParameterDisplay(int32 index, char* text) {
    text[0] = '\0';
    if (!validParameter(index)) return;
    // The decimal point is a point whatever locale the host runs in.
    char buffer[96];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer - 1, getParameter(index),
                                      std::chars_format::fixed, 4);
    const std::size_t n =
        result.ec == std::errc() ? static_cast<std::size_t>(result.ptr - buffer) : 0;
    buffer[n] = '\0';
    std::memcpy(text, buffer, n + 1);
}

void CombResonator::getParameterName(int32 index, char* text) {
    text[0] = '\0';
    if (!validParameter(index)) return;
    std::memcpy(text, "paramname", 10);
}

int32 CombResonator::getChunk(void** data, bool isPreset) {
    // The chunk is the records themselves: no copy, no conversion.
    if (isPreset) {
        *data = &programs_[getProgram()];
        return static_cast<int32>(kProgramChunkSize);
    }
    *data = programs_.get();
    return static_cast<int32>(kBankChunkSize);
}

int32 CombResonator::setChunk(void* data, int32 byteSize, bool isPreset) {
    if (data == nullptr) return 0;
    const std::size_t expected = isPreset ? kProgramChunkSize : kBankChunkSize;
    if (byteSize < 0 || static_cast<std::size_t>(byteSize) != expected) return 0;
    ControlLock lock(control_);
    if (isPreset) {
        std::memcpy(&programs_[curProgram], data, kProgramChunkSize);
    } else {
        std::memcpy(programs_.get(), data, kBankChunkSize);
    }
    setProgram(curProgram);
    return 1;
}

void CombResonator::setSampleRate(float rate) {
    // A rate that is not a positive number gives no delay: the one in force stays.
    if (!(rate > 0.0f) || !std::isfinite(rate)) return;
    ControlLock lock(control_);
    if (rate == sampleRate) return;
    sampleRate = rate;
    retuneAtSampleRate();
}

// Every key keeps its frequency (the tuning map's, or the pitch set on its bar)
// and gets the delay and envelope lengths of the new rate; the engine takes them
// whole before its next block. Rings, envelopes, LFOs and the feedback voice,
// whose times count 44100 per second, go on as they are.
void CombResonator::retuneAtSampleRate() {
    for (int k = 0; k < kNumKeys; ++k) {
        tuneKey(k, keyFrequency_[k]);
        float* live = live_.keys[k].slot;
        for (const KeyPage& page : kKeyPages) {
            if (page.scale != KeyScale::kSamples) continue;
            std::int32_t* lengths = envelopeLengths(live_, page.samplesSlot);
            lengths[k] = envelopeSamples(live[page.slot], sampleRate);
            live[page.samplesSlot] = static_cast<float>(lengths[k]);
        }
    }
    markChanged();
}

void CombResonator::setBlockSize(int32 frames) {
    ControlLock lock(control_);
    blockSize = frames;
}

void CombResonator::resume() {
    // The audio thread clears its own state before its next block.
    resumeRequested_.store(true, std::memory_order_release);
    wantEvents(1);
}

void CombResonator::process(float** inputs, float** outputs, int32 frames) {
    processBlock(inputs, outputs, frames, false);
}

void CombResonator::processReplacing(float** inputs, float** outputs, int32 frames) {
    processBlock(inputs, outputs, frames, true);
}

void CombResonator::processBlock(float** inputs, float** outputs, int32 frames, bool replace) {
    const DenormalsOffScope denormalsOff;
    // Take what the control side changed, if it is not busy right now; otherwise
    // this block keeps the settings of the last one.
    bool took = false;
    if (control_.tryClaim()) {
        if (engineGeneration_ != generation_) {
            engine_.take(live_);
            noteTail();
            engineGeneration_ = generation_;
            took = true;
        }
        audioSampleRate_ = sampleRate;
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

void CombResonator::followMaster(bool took) noexcept {
    // Without the library this is the whole cost.
    if (!master_.available()) return;
    const EngineSettings& taken = engine_.settings();
    if (took) {
        for (int k = 0; k < kNumKeys; ++k) {
            programTap_[k] = taken.comb[k];
            programLength_[k] = taken.keys[k].slot[kSlotDelayLength];
        }
    }
    if (toAudioFollowMaster_.load(std::memory_order_relaxed) && master_.hasMaster()) {
        // Each note is read once per block. The master may be half way through writing its
        // table: a value that is no frequency keeps the key where it was, and the rest is
        // held to what the comb can ring at, as a tuning file's is.
        const double rate = static_cast<double>(audioSampleRate_);
        for (int k = 0; k < kNumKeys; ++k) {
            double f = master_.frequency(k + 12);
            if (!(f > 0.0 && f <= 1.0e300)) f = masterFrequency_[k];
            if (f == 0.0) continue;
            f = playableKeyFrequency(f, rate);
            if (onMaster_ && !took && f == masterFrequency_[k]) continue;
            masterFrequency_[k] = f;
            const float length = static_cast<float>(rate / f);
            engine_.retuneKey(k, lagrangeTap(length, kRingSize), length);
        }
        onMaster_ = true;
    } else if (onMaster_) {
        for (int k = 0; k < kNumKeys; ++k) {
            engine_.retuneKey(k, programTap_[k], programLength_[k]);
            masterFrequency_[k] = 0.0;
        }
        onMaster_ = false;
    }
}

bool CombResonator::masterAvailable() { return master_.available(); }

bool CombResonator::followingMaster() {
    return toAudioFollowMaster_.load(std::memory_order_relaxed) && master_.hasMaster();
}

bool CombResonator::followsMaster() { return toAudioFollowMaster_.load(std::memory_order_relaxed); }

void CombResonator::setFollowsMaster(bool follow) {
    toAudioFollowMaster_.store(follow, std::memory_order_relaxed);
}

void CombResonator::masterScaleName(char* out, std::size_t size) {
    if (size == 0) return;
    out[0] = '\0';
    if (master_.hasMaster()) master_.scaleName(out, size);
}

int32 CombResonator::processEvents(vst2::VstEvents* events) {
    if (events == nullptr) return 0;
    // The record declares two slots, but the host's list runs on for numEvents:
    // index the list through a pointer, never through the two-slot array.
    vst2::VstEvent* const* list = events->events;
    for (int32 i = 0; i < events->numEvents; ++i) {
        const vst2::VstEvent* event = list[i];
        if (event == nullptr || event->type != vst2::kEventMidi) continue;
        const auto* midi = reinterpret_cast<const vst2::VstMidiEvent*>(event);
        const int status = static_cast<unsigned char>(midi->midiData[0]);
        const int channel = status & 0x0F;
        const int kind = status & 0xF0;
        const int data1 = static_cast<unsigned char>(midi->midiData[1]) & 0x7F;
        const int data2 = static_cast<unsigned char>(midi->midiData[2]) & 0x7F;
        if (kind == 0x90 && data2 > 0) {
            noteOn(data1, data2, midi->deltaFrames, channel);
        } else if (kind == 0x80 || kind == 0x90) {
            noteOff(data1, channel, midi->deltaFrames);
        } else if (kind == 0xB0) {
            // Controller 126 is ignored, like every controller the map leaves unassigned.
            const int target = controllerMap_[data1];
            if (data1 != 126 && target >= 0 && target < kNumGlobals) {
                setParameter(target, static_cast<float>(data2) / 127.0f);
                updateDisplay();
            }
        }
    }
    return 1;
}

// Each note takes effect at its frame, the feedback voice's key with it.
void CombResonator::noteOn(int note, int velocity, int frameOffset, int channel) {
    const int key = (note + 76) % kNumKeys;
    const int voice = channel == 1 ? kFeedbackVoice : key;
    engine_.scheduleNoteOn(voice, frameOffset, static_cast<float>(velocity) * kVelocityScale, key);
}

void CombResonator::noteOff(int note, int channel, int frameOffset) {
    const int key = (note + 76) % kNumKeys;
    const int voice = channel == 1 ? kFeedbackVoice : key;
    engine_.scheduleNoteOff(voice, frameOffset, key);
}

bool CombResonator::getOutputProperties(int32 index, vst2::VstPinProperties* properties) {
    if (index < 0 || index > 1) return false;
    std::snprintf(properties->label, sizeof properties->label, "Korvelin %1d", index + 1);
    properties->flags = vst2::kPinIsActive | vst2::kPinIsStereo;
    return true;
}

bool CombResonator::getEffectName(char* name) {
    std::strcpy(name, kEffectName);
    return true;
}

bool CombResonator::getVendorString(char* text) {
    std::strcpy(text, kVendorName);
    return true;
}

bool CombResonator::getProductString(char* text) {
    std::strcpy(text, kProductName);
    return true;
}

int32 CombResonator::getVendorVersion() { return 1; }

namespace {

// A tail as a host takes it: 1 says "no tail", 0 "not said", so a ring that
// falls at once has one sample; one that rings for ever the most there are.
std::int32_t tailForHost(double samples) noexcept {
    if (samples < 0.0 || samples >= 2147483646.0) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(samples) + 1;
}

}  // namespace

int32 CombResonator::getGetTailSize() {
    ControlLock lock(control_);
    return tailForHost(ringTailSamples(live_));
}

void CombResonator::noteTail() noexcept {
    tail_.store(tailForHost(engine_.ringTailSamples()), std::memory_order_relaxed);
}

int32 CombResonator::canDo(char* text) {
    if (std::strcmp(text, "receiveVstEvents") == 0 ||
        std::strcmp(text, "receiveVstMidiEvent") == 0) {
        return 1;
    }
    return -1;
}

}  // namespace korvelin
