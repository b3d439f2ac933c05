// The effect behind the VST 3 adapter's seam: the effect object with its
// editor (the one the VST 2 entry creates), its MIDI list, the state container
// the CLAP plug-in saves, and the hand-over of host values from the audio thread.
#include "effect/vst3/effect_seam.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include "effect/clap/clap_state.h"
#include "effect/comb_resonator_edit.h"
#include "effect/midi_event_list.h"
#include "platform/vstgui/aeff_gui_editor.h"

namespace korvelin::vst3fmt {

namespace {

constexpr int kMaxSegmentEvents = 512;  // MIDI events handed to the effect per segment
constexpr int kFeedbackChannel = 1;     // MIDI channel 2

// Owns the effect and plays the VST 2 host for it through callback. Values set on the audio thread
// wait in pendingValue_, each marked by a bit in pending_, until retryPending can hand them to the
// effect, either at once or in a later render. Methods use effect_ without a test, so they rely on
// init having succeeded, which create sees to.
class Seam final : public EffectSeam {
public:
    explicit Seam(Host* host) : host_(host) {}

    bool init() {
        try {
            effect_.reset(new (std::nothrow) CombResonatorEdit(&Seam::callback));
            if (!effect_ || effect_->outOfMemory()) return false;
        } catch (...) {
            return false;  // memory for the programs or the engine could not be had
        }
        // The callback finds the seam through this field. Calls made while the effect is being
        // constructed come before it is set, so the callback has to manage without a seam.
        effect_->getAeffect()->user = this;
        return events_.ready();
    }

    bool prepare(double rate, int maxFrames) override {
        // The negated range refuses NaN as well, since comparisons with NaN are false.
        if (!(rate >= 1.0 && rate <= 1.0e7) || maxFrames <= 0) return false;
        rate_ = rate;
        // A new rate re-tunes the keys and their envelope lengths.
        effect_->setSampleRate(static_cast<float>(rate));
        effect_->setBlockSize(maxFrames);
        // Comes last, so the effect resumes with the new rate and block size in place.
        effect_->resume();
        return true;
    }

    void resume() noexcept override { effect_->resume(); }

    float parameter(int index) const override {
        if (index < 0 || index >= kNumGlobals) return 0.0f;
        // A waiting value is answered ahead of the effect's older one. The acquire pairs with the
        // release in setParameterFromAudio: whoever sees the bit also sees the value stored before
        // it.
        if (pending_.load(std::memory_order_acquire) & (std::uint64_t{1} << index)) {
            return pendingValue_[index].load(std::memory_order_relaxed);
        }
        return effect_->getParameter(index);
    }

    void setParameter(int index, float value) override {
        if (index < 0 || index >= kNumGlobals) return;
        // Values still waiting from the audio thread are older than this one.
        pending_.fetch_and(~(std::uint64_t{1} << index), std::memory_order_acq_rel);
        // Stored after the bit is cleared; the other way round, a render in between could lay the
        // older waiting value over this one.
        effect_->setParameter(index, value);
    }

    void setParameterFromAudio(int index, float value) noexcept override {
        if (index < 0 || index >= kNumGlobals) return;
        pendingValue_[index].store(value, std::memory_order_relaxed);
        // Raised after the value is stored, never before. Index 5 raises bit 5, mask 32. A second
        // value for the same index replaces one still waiting, so only the newest reaches the
        // effect.
        pending_.fetch_or(std::uint64_t{1} << index, std::memory_order_release);
        retryPending();
    }

    bool midi(int frame, std::uint8_t status, std::uint8_t data1,
              std::uint8_t data2) noexcept override {
        // Refused before feedbackNote_ changes, so that field follows only messages that were
        // queued.
        if (events_.room() == 0) return false;
        // The feedback voice sounds at the key of its last note message.
        const int kind = status & 0xF0;
        // Status 0x91 with data 60 is a note on for channel index 1 and makes 60 the feedback
        // note.
        if ((status & 0x0F) == kFeedbackChannel && (kind == 0x80 || kind == 0x90)) {
            feedbackNote_ = data1 & 0x7F;
        }
        const std::uint8_t bytes[3] = {status, data1, data2};
        events_.add(frame, bytes, sizeof bytes);
        return true;
    }

    // The 88 voices of the keys are notes 0 to 87 whatever the channel; the
    // feedback voice ends at its own key.
    void releaseAll(int frame) noexcept override {
        // All 89 note offs go in or none do, so a full list never holds half a release.
        if (events_.room() < kNumKeys + 1) return;
        for (int n = 0; n < kNumKeys; ++n) midi(frame, 0x80, static_cast<std::uint8_t>(n), 0);
        midi(frame, 0x80 | kFeedbackChannel, static_cast<std::uint8_t>(feedbackNote_), 0);
    }

    void render(const float* const* in, float* const* out, int from, int to) noexcept override {
        // Events go first because they belong to the block about to be processed. An empty segment
        // still delivers them and the waiting values.
        if (vst2::VstEvents* list = events_.take()) effect_->processEvents(list);
        retryPending();
        if (to <= from) return;
        // The effect sees the segment as a block of its own: from 64 to 128 it gets 64 frames, and
        // event frames count from 64.
        float* inputs[2] = {const_cast<float*>(in[0]) + from, const_cast<float*>(in[1]) + from};
        float* outputs[2] = {out[0] + from, out[1] + from};
        effect_->processReplacing(inputs, outputs, to - from);
    }

    int program() const override { return effect_->getProgram(); }
    void setProgram(int program) override {
        if (program < 0 || program >= kPrograms) return;
        // Waiting values were meant for the program being left; kept, the next render would write
        // them into the new one.
        pending_.store(0, std::memory_order_release);
        effect_->setProgram(program);
    }
    std::string programName(int program) const override {
        // The extra zero byte ends a name that fills all 24 bytes.
        char name[kProgramNameBytes + 1] = {};
        if (!effect_->getProgramNameIndexed(0, program, name)) return {};
        return name;
    }

    std::vector<std::uint8_t> save() override {
        clap_state::State state;
        state.bank.resize(kNumPrograms);
        // Needs the 32 records sized beforehand. The files are then read from this copy of the
        // bank, so state and files match.
        state.program = effect_->copyBank(state.bank.data());
        state.tunings = clap_state::readTuningMaps(state.bank.data());
        return clap_state::write(state);
    }

    bool load(const std::uint8_t* data, std::size_t size) override {
        clap_state::State state;
        // A state that cannot be read returns here, with the effect and the waiting values
        // untouched.
        if (!clap_state::read(data, size, &state)) return false;
        // Runs before restoreBank, so the effect receives paths already pointed at the copies.
        clap_state::placeMissingMaps(state);
        // Values still waiting from before the load are older than it.
        pending_.store(0, std::memory_order_release);
        effect_->restoreBank(state.bank.data(), state.program);
        return true;
    }

    bool editorSize(int* width, int* height) override {
        vst2::ERect* rect = nullptr;
        if (editor() == nullptr || !editor()->getRect(&rect) || rect == nullptr) return false;
        *width = rect->right - rect->left;
        *height = rect->bottom - rect->top;
        return true;
    }
    bool openEditor(void* parent) override {
        if (editor() == nullptr || editorOpen_) return false;
        // A failed open leaves the flag down, so opening can be tried again.
        editorOpen_ = editor()->open(parent);
        return editorOpen_;
    }
    void closeEditor() override {
        if (!editorOpen_) return;
        editor()->close();
        editorOpen_ = false;
    }
    void idleEditor() override {
        if (editorOpen_) editor()->idle();
    }

    // The editor has to close while effect_ still exists; members are destroyed after this body.
    // After a failed init the flag is down and effect_ is not touched.
    ~Seam() override { closeEditor(); }

private:
    vstgui::AEffGUIEditor* editor() const {
        return static_cast<vstgui::AEffGUIEditor*>(effect_->getEditor());
    }

    // Packs the marked values and offers them in one call: bits 1 and 4, mask 18, give indices 1
    // and 4 with a count of 2. If the effect declines, the bits stay up for the next try.
    void retryPending() noexcept {
        std::uint64_t mask = pending_.load(std::memory_order_acquire);
        if (mask == 0) return;
        vst2::int32 indices[kNumGlobals];
        float values[kNumGlobals];
        int count = 0;
        for (int i = 0; i < kNumGlobals; ++i) {
            if ((mask & (std::uint64_t{1} << i)) == 0) continue;
            indices[count] = i;
            values[count] = pendingValue_[i].load(std::memory_order_relaxed);
            ++count;
        }
        if (!effect_->setParametersFromAudio(indices, values, count)) return;
        // Clears the bits read at the start and no others.
        pending_.fetch_and(~mask, std::memory_order_release);
    }

    // What the effect and its editor ask of a host.
    static vst2::intptr VST2_CALL callback(vst2::AEffect* effect, vst2::int32 opcode,
                                           vst2::int32 index, vst2::intptr value, void*,
                                           float opt) {
        auto* seam = effect != nullptr ? static_cast<Seam*>(effect->user) : nullptr;
        switch (opcode) {
            case vst2::audioMasterVersion:
                // VST 2.4; the VST 2 entry, too, takes 0 here as a host without support.
                return 2400;
            case vst2::audioMasterAutomate:
            case vst2::audioMasterBeginEdit:
            case vst2::audioMasterEndEdit:
                if (seam != nullptr) {
                    const Host::Edit kind = opcode == vst2::audioMasterAutomate ? Host::Edit::kValue
                                            : opcode == vst2::audioMasterBeginEdit
                                                ? Host::Edit::kBegin
                                                : Host::Edit::kEnd;
                    seam->host_->editorEdit(kind, index, opt);
                }
                return 1;
            case vst2::audioMasterSizeWindow:
                if (seam == nullptr) return 0;
                // Width travels in index and height in value, as requestEditorSize sends them.
                seam->host_->editorResized(index, static_cast<int>(value));
                return 1;
            case vst2::audioMasterGetSampleRate:
                return seam != nullptr ? static_cast<vst2::intptr>(seam->rate_) : 0;
            default:
                return 0;
        }
    }

    // Not owned; it has to outlive the seam, since editor calls reach it through callback.
    Host* host_;
    std::unique_ptr<CombResonatorEdit> effect_;
    double rate_ = 44100.0;
    MidiEventList<kMaxSegmentEvents> events_;
    int feedbackNote_ = 0;
    bool editorOpen_ = false;
    std::atomic<std::uint64_t> pending_{0};  // bit i: pendingValue_[i] waits for the effect
    std::atomic<float> pendingValue_[kNumGlobals] = {};
    // One bit per parameter in a 64-bit mask; a shift by 64 or more would be undefined.
    static_assert(kNumGlobals <= 64);
    // setProgram checks against one constant while save sizes the bank with the other.
    static_assert(kPrograms == kNumPrograms);
};

}  // namespace

std::unique_ptr<EffectSeam> EffectSeam::create(Host* host) {
    std::unique_ptr<Seam> seam(new (std::nothrow) Seam(host));
    // On failure the unique_ptr destroys the half-built seam.
    if (!seam || !seam->init()) return nullptr;
    return seam;
}

std::size_t EffectSeam::maxStateBytes() { return clap_state::kMaxStateBytes; }

}  // namespace korvelin::vst3fmt
