// The CLAP plug-in: the resonator core driven through CLAP's calls. Notes of
// both dialects and parameter values become the core's events (the core splits
// the block at each value), the state is the core's versioned container, and
// the editor is the core's, opened in the host's window (X11 on Linux, Win32 on
// Windows). The adapter is the core's host: knob edits become the host's
// parameter events, a new editor size its request_resize.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <vector>

#include "effect/clap/clap_presets.h"
#include "effect/core/midi_message.h"
#include "effect/core/parameter_facts.h"
#include "effect/core/plugin_identity.h"
#include "effect/core/state_container.h"
#include "effect/core_with_editor.h"
#include "platform/clap/clap_abi.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/os/module_handle.h"
#endif

#ifndef KORVELIN_VERSION
#error "KORVELIN_VERSION names the project's version"
#endif

namespace korvelin::clapfmt {

namespace {

constexpr const char* kPluginId = clap_presets::kPluginId;
constexpr const char* const kFeatures[] = {"audio-effect", "filter", "stereo", nullptr};
constexpr std::uint32_t kIdlePeriodMs = 30;

// The one window system the editor embeds in: the host's window is the parent.
#ifdef _WIN32
constexpr const char* kWindowApi = clap::kWindowApiWin32;
void* parentHandle(const clap::Window& window) { return window.win32; }
#else
constexpr const char* kWindowApi = clap::kWindowApiX11;
void* parentHandle(const clap::Window& window) { return reinterpret_cast<void*>(window.x11); }
#endif

const clap::PluginDescriptor kDescriptor = {
    clap::kVersion,   kPluginId,          kPluginName, kVendorName, "", "", "",
    KORVELIN_VERSION, kPluginDescription, kFeatures,
};

// An edit of the editor's knobs, waiting for the next process or flush to reach the host.
struct EditorEdit {
    std::uint16_t type;  // gesture begin, value, gesture end
    std::uint16_t index;
    float value;
};

// One producer (the main thread's editor), one consumer (process or flush).
class EditQueue {
public:
    bool push(const EditorEdit& e) {
        const std::uint32_t head = head_.load(std::memory_order_relaxed);
        if (head - tail_.load(std::memory_order_acquire) == kSize) return false;
        items_[head % kSize] = e;
        head_.store(head + 1, std::memory_order_release);
        return true;
    }
    bool pop(EditorEdit* e) {
        const std::uint32_t tail = tail_.load(std::memory_order_relaxed);
        if (tail == head_.load(std::memory_order_acquire)) return false;
        *e = items_[tail % kSize];
        tail_.store(tail + 1, std::memory_order_release);
        return true;
    }

private:
    static constexpr std::uint32_t kSize = 256;
    EditorEdit items_[kSize] = {};
    std::atomic<std::uint32_t> head_{0};
    std::atomic<std::uint32_t> tail_{0};
};

// A block's CLAP events as the core's, read one at a time: nothing is gathered,
// so nothing is dropped however many come. A reset's release of every note
// comes first.
class BlockEvents final : public CoreEventSource {
public:
    BlockEvents(const clap::InputEvents* list, bool releaseFirst)
        : list_(list), count_(list != nullptr ? list->size(list) : 0), release_(releaseFirst) {}

    bool next(CoreEvent* event) noexcept KORVELIN_NONBLOCKING override {
        if (release_) {
            release_ = false;
            *event = CoreEvent::noteOff(0, -1, -1);
            return true;
        }
        while (at_ < count_) {
            const clap::EventHeader* e = list_->get(list_, at_++);
            if (e != nullptr && e->spaceId == clap::kCoreEventSpace && translate(e, event)) {
                return true;
            }
        }
        return false;
    }

private:
    // Channel 2 plays the feedback voice, every other channel the keys (the core's rule).
    static bool translate(const clap::EventHeader* e, CoreEvent* event) noexcept {
        switch (e->type) {
            case clap::kEventNoteOn: {
                if (e->size < sizeof(clap::EventNote)) return false;
                const auto* note = reinterpret_cast<const clap::EventNote*>(e);
                if (note->portIndex != 0) return false;
                // In MIDI's 127 steps, as the other formats give it, so that the same
                // notes sound the same in each. Velocity 0 is still a note-on; a
                // velocity that is not a number is the softest.
                const double v = note->velocity;
                const long m = std::isnan(v) ? 1 : std::lround(std::clamp(v, 0.0, 1.0) * 127.0);
                *event = CoreEvent::noteOn(e->time, note->channel, note->key,
                                           velocityOfMidi(static_cast<int>(std::max(1L, m))));
                return true;
            }
            case clap::kEventNoteOff:
            case clap::kEventNoteChoke: {
                if (e->size < sizeof(clap::EventNote)) return false;
                const auto* note = reinterpret_cast<const clap::EventNote*>(e);
                if (note->portIndex > 0 || note->portIndex < -1) return false;
                *event = CoreEvent::noteOff(e->time, note->channel, note->key);
                if (e->type == clap::kEventNoteChoke) event->kind = CoreEvent::Kind::kChoke;
                return true;
            }
            case clap::kEventMidi: {
                if (e->size < sizeof(clap::EventMidi)) return false;
                const auto* midi = reinterpret_cast<const clap::EventMidi*>(e);
                if (midi->portIndex != 0) return false;
                return coreEventOfMidi(e->time, midi->data, event);
            }
            case clap::kEventParamValue: {
                if (e->size < sizeof(clap::EventParamValue)) return false;
                const auto* pv = reinterpret_cast<const clap::EventParamValue*>(e);
                if (!parameter_facts::isListed(pv->paramId)) return false;
                const std::optional<float> value = parameter_facts::storedValue(pv->value);
                if (!value) return false;
                *event = CoreEvent::parameter(e->time, static_cast<int>(pv->paramId), *value);
                return true;
            }
            default:
                return false;  // expressions, modulation, transport, system exclusive: no use here
        }
    }

    const clap::InputEvents* list_;
    std::uint32_t count_;
    std::uint32_t at_ = 0;
    bool release_;
};

class Instance final : public HostServices {
public:
    explicit Instance(const clap::Host* host) : host_(host) {
        plugin_.desc = &kDescriptor;
        plugin_.pluginData = this;
        plugin_.init = [](const clap::Plugin* p) { return self(p)->init(); };
        plugin_.destroy = [](const clap::Plugin* p) { delete self(p); };
        plugin_.activate = [](const clap::Plugin* p, double rate, std::uint32_t minFrames,
                              std::uint32_t maxFrames) {
            return self(p)->activate(rate, minFrames, maxFrames);
        };
        plugin_.deactivate = [](const clap::Plugin* p) { self(p)->deactivate(); };
        plugin_.startProcessing = [](const clap::Plugin* p) {
            self(p)->processing_ = true;
            return true;
        };
        plugin_.stopProcessing = [](const clap::Plugin* p) { self(p)->processing_ = false; };
        plugin_.reset = [](const clap::Plugin* p) {
            // The rings and envelopes clear before the next block, whose first
            // events end every note still held.
            self(p)->core_->resume();
            self(p)->releaseOnNextBlock_ = true;
        };
        plugin_.process = [](const clap::Plugin* p, const clap::Process* process) {
            return self(p)->process(process);
        };
        plugin_.getExtension = [](const clap::Plugin* p, const char* id) {
            return self(p)->extension(id);
        };
        plugin_.onMainThread = [](const clap::Plugin*) {};
    }

    ~Instance() { closeEditor(); }

    const clap::Plugin* plugin() const { return &plugin_; }
    static Instance* self(const clap::Plugin* p) { return static_cast<Instance*>(p->pluginData); }

private:
    // Lifecycle ----------------------------------------------------------------

    bool init() {
        hostParams_ = hostExtension<clap::HostParams>(clap::kExtParams);
        hostThreadCheck_ = hostExtension<clap::HostThreadCheck>(clap::kExtThreadCheck);
        hostTimer_ = hostExtension<clap::HostTimerSupport>(clap::kExtTimerSupport);
        hostGui_ = hostExtension<clap::HostGui>(clap::kExtGui);
        hostState_ = hostExtension<clap::HostState>(clap::kExtState);
        hostPresetLoad_ = hostExtension<clap::HostPresetLoad>(clap::kExtPresetLoad);
        try {
            core_.reset(new (std::nothrow) CoreWithEditor(this));
            return core_ && !core_->outOfMemory();
        } catch (...) {
            return false;  // memory for the programs or the engine could not be had
        }
    }

    bool activate(double rate, std::uint32_t /*minFrames*/, std::uint32_t maxFrames) {
        if (!(rate >= 1.0 && rate <= 1.0e7) || maxFrames == 0) return false;
        try {
            silence_.assign(maxFrames, 0.0f);
            scratch_[0].assign(maxFrames, 0.0f);
            scratch_[1].assign(maxFrames, 0.0f);
        } catch (...) {
            return false;
        }
        maxFrames_ = maxFrames;
        // A new rate re-tunes the keys and their envelope lengths.
        core_->setSampleRate(static_cast<float>(rate));
        core_->setBlockSize(static_cast<int>(std::min<std::uint32_t>(maxFrames, INT32_MAX)));
        core_->resume();
        asleep_ = false;
        releaseOnNextBlock_ = true;
        active_ = true;
        return true;
    }

    void deactivate() { active_ = false; }

    // Processing --------------------------------------------------------------

    clap::ProcessStatus process(const clap::Process* process) KORVELIN_NONBLOCKING {
        const std::uint32_t frames = process->framesCount;
        if (frames == 0) return clap::kProcessContinue;
        if (frames > maxFrames_) return clap::kProcessError;
        const std::uint32_t blocksBefore = core_->blocksRun();

        float* out[2] = {nullptr, nullptr};
        if (process->audioOutputsCount >= 1 && process->audioOutputs != nullptr) {
            const clap::AudioBuffer& b = process->audioOutputs[0];
            if (b.data32 != nullptr && b.channelCount >= 2 && b.data32[0] != nullptr &&
                b.data32[1] != nullptr) {
                out[0] = b.data32[0];
                out[1] = b.data32[1];
            }
            process->audioOutputs[0].constantMask = 0;
        }
        const float* in[2] = {silence_.data(), silence_.data()};
        if (process->audioInputsCount >= 1 && process->audioInputs != nullptr) {
            const clap::AudioBuffer& b = process->audioInputs[0];
            if (b.data32 != nullptr && b.channelCount >= 1) {
                in[0] = b.data32[0] != nullptr ? b.data32[0] : silence_.data();
                in[1] = b.channelCount >= 2 && b.data32[1] != nullptr ? b.data32[1] : in[0];
            }
        }
        // Without outputs the core still runs, into a buffer of its own, so that
        // notes and values keep their time.
        if (out[0] == nullptr || out[1] == nullptr) {
            out[0] = scratch_[0].data();
            out[1] = scratch_[1].data();
        }

        sendEditorEdits(process->outEvents);
        BlockEvents events(process->inEvents, releaseOnNextBlock_);
        releaseOnNextBlock_ = false;
        core_->run(in, out, frames, &events);
        sendControlledValues(process->outEvents);
        // A call that rested throughout wrote exact zeros. A resting engine
        // needs no call until an event or an input sample comes.
        const bool resting = core_->resting();
        if (resting && core_->blocksRun() == blocksBefore && process->audioOutputsCount >= 1 &&
            process->audioOutputs != nullptr) {
            process->audioOutputs[0].constantMask = 0x3;
        }
        asleep_.store(resting, std::memory_order_relaxed);
        return resting ? clap::kProcessSleep : clap::kProcessContinue;
    }

    // Parameters ---------------------------------------------------------------

    std::uint32_t paramCount() const { return parameter_facts::kNumListed; }

    bool paramInfo(std::uint32_t n, clap::ParamInfo* info) const {
        const int index = parameter_facts::listedIndex(static_cast<int>(n));
        if (index < 0 || info == nullptr) return false;
        const GlobalParameter& p = kGlobalParameters[index];
        std::memset(info, 0, sizeof *info);
        info->id = static_cast<clap::Id>(index);
        info->flags = clap::kParamIsAutomatable;
        info->cookie = nullptr;
        std::strncpy(info->name, p.name, sizeof info->name - 1);
        std::strncpy(info->module, parameter_facts::modulePath(index), sizeof info->module - 1);
        info->minValue = 0.0;
        info->maxValue = 1.0;
        info->defaultValue = p.defaultValue;
        return true;
    }

    bool paramValue(clap::Id id, double* value) {
        if (!parameter_facts::isListed(id) || value == nullptr) return false;
        *value = core_->hostValue(static_cast<int>(id));
        return true;
    }

    void flush(const clap::InputEvents* in, const clap::OutputEvents* out) {
        // While active this is the audio thread's call; else the main thread's.
        const bool audioThread = active_;
        BlockEvents events(in, false);
        CoreEvent e;
        while (events.next(&e)) {
            if (e.kind != CoreEvent::Kind::kParameter) continue;
            if (audioThread) {
                core_->setParameterFromAudio(e.index, e.value);
            } else {
                core_->setParameterFromHost(e.index, e.value);
            }
        }
        sendEditorEdits(out);
    }

    // Values controllers set (MIDI Learn), as the plug-in's own value events.
    void sendControlledValues(const clap::OutputEvents* out) noexcept {
        const std::uint64_t moved = core_->takeControlledParameters();
        if (moved == 0 || out == nullptr) return;
        for (int index = 0; index < kNumGlobals; ++index) {
            if ((moved & (std::uint64_t{1} << index)) == 0 ||
                !parameter_facts::isListed(static_cast<std::uint32_t>(index))) {
                continue;
            }
            clap::EventParamValue e{};
            e.header = {sizeof e, 0, clap::kCoreEventSpace, clap::kEventParamValue, 0};
            e.paramId = static_cast<clap::Id>(index);
            e.noteId = -1;
            e.portIndex = e.channel = e.key = -1;
            e.value = core_->hostValue(index);
            out->tryPush(out, &e.header);
        }
    }

    // The editor's knob edits, as the host's value events wrapped in gestures.
    void sendEditorEdits(const clap::OutputEvents* out) {
        EditorEdit edit;
        while (edits_.pop(&edit)) {
            if (out == nullptr) continue;
            if (edit.type == clap::kEventParamValue) {
                clap::EventParamValue e{};
                e.header = {sizeof e, 0, clap::kCoreEventSpace, clap::kEventParamValue, 0};
                e.paramId = edit.index;
                e.noteId = -1;
                e.portIndex = e.channel = e.key = -1;
                e.value = edit.value;
                out->tryPush(out, &e.header);
            } else {
                clap::EventParamGesture e{};
                e.header = {sizeof e, 0, clap::kCoreEventSpace, edit.type, 0};
                e.paramId = edit.index;
                out->tryPush(out, &e.header);
            }
        }
    }

    // The core's host --------------------------------------------------------------

    void beginEdit(int index) override { queueEdit(clap::kEventParamGestureBegin, index, 0.0f); }
    void performEdit(int index, float value) override {
        queueEdit(clap::kEventParamValue, index, value);
    }
    void endEdit(int index) override { queueEdit(clap::kEventParamGestureEnd, index, 0.0f); }

    void queueEdit(std::uint16_t type, int index, float value) {
        if (!parameter_facts::isListed(static_cast<std::uint32_t>(index))) return;
        edits_.push({type, static_cast<std::uint16_t>(index), value});
        if (!processing_ && hostParams_ != nullptr && hostParams_->requestFlush != nullptr) {
            hostParams_->requestFlush(host_);
        } else if (asleep_.load(std::memory_order_relaxed) && host_->requestProcess != nullptr) {
            host_->requestProcess(host_);  // a sleeping plug-in's edits wait for a call
        }
    }

    // The editor's window took a new size (its menu's editor size): the host fits its own.
    bool requestEditorSize(int width, int height) override {
        if (!editorOpen_ || hostGui_ == nullptr || hostGui_->requestResize == nullptr ||
            width <= 0 || height <= 0) {
            return false;
        }
        return hostGui_->requestResize(host_, static_cast<std::uint32_t>(width),
                                       static_cast<std::uint32_t>(height));
    }

    // The editor chose a program: the host reads every value anew, and the state changed.
    void parametersChanged(Changed what) override {
        // Only the main thread may ask for a rescan.
        if (!onMainThread()) return;
        if (hostParams_ != nullptr && hostParams_->rescan != nullptr) {
            hostParams_->rescan(
                host_, what == Changed::kNames ? clap::kParamRescanAll : clap::kParamRescanValues);
        }
        if (hostState_ != nullptr && hostState_->markDirty != nullptr) hostState_->markDirty(host_);
    }

    // State ------------------------------------------------------------------

    bool onMainThread() const {
        return hostThreadCheck_ == nullptr || hostThreadCheck_->isMainThread == nullptr ||
               hostThreadCheck_->isMainThread(host_);
    }

    bool save(const clap::OutputStream* stream) {
        if (stream == nullptr || !onMainThread()) return false;
        try {
            state_container::State state;
            state.bank.resize(kNumPrograms);
            state.program = core_->copyBank(state.bank.data());
            state.tunings = state_container::readTuningMaps(state.bank.data());
            if (core_->hasControllers()) {
                const ResonatorCore::ControllerMap map = core_->controllerMap();
                state.controllers.assign(map.begin(), map.end());
            }
            const std::vector<std::uint8_t> bytes = state_container::write(state);
            std::size_t at = 0;
            while (at < bytes.size()) {
                const std::int64_t n = stream->write(stream, bytes.data() + at, bytes.size() - at);
                if (n <= 0 || static_cast<std::uint64_t>(n) > bytes.size() - at) return false;
                at += static_cast<std::size_t>(n);
            }
            return true;
        } catch (...) {
            return false;
        }
    }

    bool load(const clap::InputStream* stream) {
        if (stream == nullptr || !onMainThread()) return false;
        try {
            std::vector<std::uint8_t> bytes;
            std::uint8_t chunk[65536];
            for (;;) {
                const std::int64_t n = stream->read(stream, chunk, sizeof chunk);
                if (n == 0) break;
                if (n < 0 || static_cast<std::uint64_t>(n) > sizeof chunk) return false;
                if (bytes.size() + static_cast<std::size_t>(n) > state_container::kMaxStateBytes) {
                    return false;
                }
                bytes.insert(bytes.end(), chunk, chunk + n);
            }
            state_container::State state;
            if (!state_container::read(bytes.data(), bytes.size(), &state)) return false;
            restore(state, true);
        } catch (...) {
            return false;
        }
        if (hostParams_ != nullptr && hostParams_->rescan != nullptr) {
            hostParams_->rescan(host_, clap::kParamRescanValues);
        }
        return true;
    }

    // A session's state brings its assignments of MIDI Learn (none when it has
    // none); a preset leaves them as they are.
    void restore(state_container::State& state, bool withControllers) {
        state_container::placeMissingMaps(state);
        // Values still waiting from before the load are older than it; those the
        // audio thread takes while it runs wait for it and follow it.
        core_->dropKeptValues();
        core_->restoreBank(state.bank.data(), state.program);
        if (!withControllers) return;
        ResonatorCore::ControllerMap map;
        map.fill(-1);
        if (state.controllers.size() == map.size()) {
            std::copy(state.controllers.begin(), state.controllers.end(), map.begin());
        }
        core_->setControllerMap(map);
    }

    // A factory program, chosen in the host's preset browser: it takes its own
    // slot of the bank and becomes current, as the LV2 factory presets do.
    bool loadPreset(std::uint32_t kind, const char* location, const char* key) {
        if (!onMainThread()) return false;
        const int program = kind == clap::kPresetLocationPlugin && location == nullptr
                                ? clap_presets::programOfKey(key)
                                : -1;
        bool loaded = false;
        if (program >= 0) {
            try {
                state_container::State state;
                state.bank.resize(kNumPrograms);
                core_->copyBank(state.bank.data());
                clap_presets::applyFactoryProgram(program, &state);
                restore(state, false);
                loaded = true;
            } catch (...) {
                loaded = false;  // memory for the copy could not be had
            }
        }
        const bool report = hostPresetLoad_ != nullptr && hostPresetLoad_->onError != nullptr &&
                            hostPresetLoad_->loaded != nullptr;
        if (!loaded) {
            if (report) {
                hostPresetLoad_->onError(host_, kind, location, key, 0,
                                         program < 0 ? "no such factory program" : "out of memory");
            }
            return false;
        }
        if (hostParams_ != nullptr && hostParams_->rescan != nullptr) {
            hostParams_->rescan(host_, clap::kParamRescanValues);
        }
        if (report) hostPresetLoad_->loaded(host_, kind, location, key);
        return true;
    }

    // Editor -------------------------------------------------------------------

    EditorWindow* editor() const { return core_->editor(); }

    // The editor's size in pixels: the layout's at the scale in use, or the scale
    // the window will open at (the user's setting, or the display's).
    bool editorSize(std::uint32_t* w, std::uint32_t* h) const {
        int width = 0, height = 0;
        if (w == nullptr || h == nullptr || editor() == nullptr ||
            !editor()->size(&width, &height)) {
            return false;
        }
        *w = static_cast<std::uint32_t>(width);
        *h = static_cast<std::uint32_t>(height);
        return true;
    }

    bool guiCreate(const char* api, bool floating) {
        if (api == nullptr || std::strcmp(api, kWindowApi) != 0 || floating) return false;
        if (guiCreated_ || !onMainThread() || editor() == nullptr) return false;
        // The editor's idle runs from the host's timer on the main thread.
        if (hostTimer_ == nullptr || hostTimer_->registerTimer == nullptr) return false;
        if (!hostTimer_->registerTimer(host_, kIdlePeriodMs, &timerId_)) return false;
        guiCreated_ = true;
        return true;
    }

    bool guiSetParent(const clap::Window* window) {
        if (!guiCreated_ || window == nullptr || editorOpen_) return false;
        if (window->api != nullptr && std::strcmp(window->api, kWindowApi) != 0) return false;
        // The editor's window takes the host's window as its parent.
        if (!editor()->open(parentHandle(*window))) return false;
        editorOpen_ = true;
        return true;
    }

    void closeEditor() {
        if (editorOpen_) {
            editor()->close();
            editorOpen_ = false;
        }
        if (guiCreated_) {
            if (hostTimer_ != nullptr && hostTimer_->unregisterTimer != nullptr) {
                hostTimer_->unregisterTimer(host_, timerId_);
            }
            guiCreated_ = false;
        }
    }

    void onTimer(clap::Id id) {
        if (editorOpen_ && id == timerId_) editor()->idle();
    }

    // Extensions ---------------------------------------------------------------

    template <typename T>
    const T* hostExtension(const char* id) const {
        if (host_ == nullptr || host_->getExtension == nullptr) return nullptr;
        return static_cast<const T*>(host_->getExtension(host_, id));
    }

    const void* extension(const char* id) const;

    static const clap::PluginAudioPorts kAudioPorts;
    static const clap::PluginNotePorts kNotePorts;
    static const clap::PluginParams kParams;
    static const clap::PluginState kState;
    static const clap::PluginLatency kLatency;
    static const clap::PluginTail kTail;
    static const clap::PluginRender kRender;
    static const clap::PluginGui kGui;
    static const clap::PluginTimerSupport kTimer;
    static const clap::PluginPresetLoad kPresetLoad;

    clap::Plugin plugin_{};
    const clap::Host* host_;
    const clap::HostParams* hostParams_ = nullptr;
    const clap::HostThreadCheck* hostThreadCheck_ = nullptr;
    const clap::HostTimerSupport* hostTimer_ = nullptr;
    const clap::HostGui* hostGui_ = nullptr;
    const clap::HostState* hostState_ = nullptr;
    const clap::HostPresetLoad* hostPresetLoad_ = nullptr;
    std::unique_ptr<CoreWithEditor> core_;

    std::uint32_t maxFrames_ = 0;
    std::atomic<bool> active_{false};
    std::atomic<bool> processing_{false};
    std::atomic<bool> asleep_{false};  // the last process call returned the sleep status
    std::vector<float> silence_;
    std::vector<float> scratch_[2];

    bool releaseOnNextBlock_ = false;  // a reset ends the notes that sound

    EditQueue edits_;
    bool guiCreated_ = false;
    bool editorOpen_ = false;
    clap::Id timerId_ = clap::kInvalidId;
};

const clap::PluginAudioPorts Instance::kAudioPorts = {
    [](const clap::Plugin*, bool) -> std::uint32_t { return 1; },
    [](const clap::Plugin*, std::uint32_t index, bool /*isInput*/, clap::AudioPortInfo* info) {
        if (index != 0 || info == nullptr) return false;
        std::memset(info, 0, sizeof *info);
        info->id = 0;
        std::strcpy(info->name, "Main");
        info->flags = clap::kAudioPortIsMain;
        info->channelCount = 2;
        info->portType = "stereo";
        info->inPlacePair = 0;  // the input and output of the same id may share buffers
        return true;
    },
};

const clap::PluginNotePorts Instance::kNotePorts = {
    [](const clap::Plugin*, bool isInput) -> std::uint32_t { return isInput ? 1 : 0; },
    [](const clap::Plugin*, std::uint32_t index, bool isInput, clap::NotePortInfo* info) {
        if (index != 0 || !isInput || info == nullptr) return false;
        std::memset(info, 0, sizeof *info);
        info->id = 0;
        info->supportedDialects = clap::kNoteDialectClap | clap::kNoteDialectMidi;
        info->preferredDialect = clap::kNoteDialectClap;
        std::strcpy(info->name, "Notes");
        return true;
    },
};

const clap::PluginParams Instance::kParams = {
    [](const clap::Plugin* p) { return self(p)->paramCount(); },
    [](const clap::Plugin* p, std::uint32_t n, clap::ParamInfo* info) {
        return self(p)->paramInfo(n, info);
    },
    [](const clap::Plugin* p, clap::Id id, double* value) {
        return self(p)->paramValue(id, value);
    },
    [](const clap::Plugin*, clap::Id id, double value, char* buffer, std::uint32_t capacity) {
        return parameter_facts::isListed(id) &&
               parameter_facts::valueToText(static_cast<int>(id), value, buffer, capacity);
    },
    [](const clap::Plugin*, clap::Id id, const char* text, double* value) {
        return parameter_facts::isListed(id) &&
               parameter_facts::textToValue(static_cast<int>(id), text, value);
    },
    [](const clap::Plugin* p, const clap::InputEvents* in, const clap::OutputEvents* out) {
        self(p)->flush(in, out);
    },
};

const clap::PluginState Instance::kState = {
    [](const clap::Plugin* p, const clap::OutputStream* s) { return self(p)->save(s); },
    [](const clap::Plugin* p, const clap::InputStream* s) { return self(p)->load(s); },
};

const clap::PluginLatency Instance::kLatency = {
    [](const clap::Plugin*) -> std::uint32_t { return 0; }};

// The longest ring's time to the rest level at the settings the audio thread
// took last (infinite where a decay of 1 or more rings for ever).
const clap::PluginTail Instance::kTail = {[](const clap::Plugin* p) -> std::uint32_t {
    const CoreWithEditor* core = self(p)->core_.get();
    if (core == nullptr) return 0;
    return static_cast<std::uint32_t>(core->tailSamples());
}};

// Offline rendering computes the same samples; the effect never needs the real time.
const clap::PluginRender Instance::kRender = {
    [](const clap::Plugin*) { return false; },
    [](const clap::Plugin*, std::int32_t mode) {
        return mode == clap::kRenderRealtime || mode == clap::kRenderOffline;
    },
};

const clap::PluginGui Instance::kGui = {
    [](const clap::Plugin*, const char* api, bool floating) {
        return api != nullptr && std::strcmp(api, kWindowApi) == 0 && !floating;
    },
    [](const clap::Plugin*, const char** api, bool* floating) {
        if (api == nullptr || floating == nullptr) return false;
        *api = kWindowApi;
        *floating = false;
        return true;
    },
    [](const clap::Plugin* p, const char* api, bool floating) {
        return self(p)->guiCreate(api, floating);
    },
    [](const clap::Plugin* p) { self(p)->closeEditor(); },
    [](const clap::Plugin*, double) { return false; },
    [](const clap::Plugin* p, std::uint32_t* w, std::uint32_t* h) {
        if (!self(p)->guiCreated_) return false;
        return self(p)->editorSize(w, h);
    },
    [](const clap::Plugin*) { return false; },
    [](const clap::Plugin*, clap::GuiResizeHints*) { return false; },
    // Fixed size: whatever the host asks, the size in use.
    [](const clap::Plugin* p, std::uint32_t* w, std::uint32_t* h) {
        return self(p)->editorSize(w, h);
    },
    [](const clap::Plugin* p, std::uint32_t w, std::uint32_t h) {
        std::uint32_t width = 0, height = 0;
        return self(p)->editorSize(&width, &height) && w == width && h == height;
    },
    [](const clap::Plugin* p, const clap::Window* window) { return self(p)->guiSetParent(window); },
    [](const clap::Plugin*, const clap::Window*) { return false; },
    [](const clap::Plugin*, const char*) {},
    // The window is mapped with its parent; showing and hiding follow the host's window.
    [](const clap::Plugin* p) { return self(p)->editorOpen_; },
    [](const clap::Plugin* p) { return self(p)->editorOpen_; },
};

const clap::PluginTimerSupport Instance::kTimer = {
    [](const clap::Plugin* p, clap::Id id) { self(p)->onTimer(id); }};

const clap::PluginPresetLoad Instance::kPresetLoad = {
    [](const clap::Plugin* p, std::uint32_t kind, const char* location, const char* key) {
        return self(p)->loadPreset(kind, location, key);
    }};

const void* Instance::extension(const char* id) const {
    if (id == nullptr) return nullptr;
    // The factory programs' loader, under its id and its draft's.
    if (std::strcmp(id, clap::kExtPresetLoad) == 0 ||
        std::strcmp(id, clap::kExtPresetLoadCompat) == 0) {
        return &kPresetLoad;
    }
    struct Entry {
        const char* id;
        const void* extension;
    };
    const Entry entries[] = {
        {clap::kExtAudioPorts, &kAudioPorts}, {clap::kExtNotePorts, &kNotePorts},
        {clap::kExtParams, &kParams},         {clap::kExtState, &kState},
        {clap::kExtLatency, &kLatency},       {clap::kExtTail, &kTail},
        {clap::kExtRender, &kRender},         {clap::kExtGui, &kGui},
        {clap::kExtTimerSupport, &kTimer},
    };
    for (const Entry& e : entries) {
        if (std::strcmp(id, e.id) == 0) return e.extension;
    }
    return nullptr;
}

// Factory and entry -------------------------------------------------------------

std::mutex initMutex;
int initCount = 0;

const clap::PluginFactory kFactory = {
    [](const clap::PluginFactory*) -> std::uint32_t { return 1; },
    [](const clap::PluginFactory*, std::uint32_t index) -> const clap::PluginDescriptor* {
        return index == 0 ? &kDescriptor : nullptr;
    },
    [](const clap::PluginFactory*, const clap::Host* host, const char* id) -> const clap::Plugin* {
        if (host == nullptr || id == nullptr || std::strcmp(id, kPluginId) != 0) return nullptr;
        if (!clap::versionIsCompatible(host->clapVersion)) return nullptr;
        auto* instance = new (std::nothrow) Instance(host);
        return instance != nullptr ? instance->plugin() : nullptr;
    },
};

bool entryInit(const char* /*path*/) {
    const std::lock_guard<std::mutex> lock(initMutex);
    ++initCount;
    return true;
}

void entryDeinit() {
    const std::lock_guard<std::mutex> lock(initMutex);
    if (initCount > 0) --initCount;
}

const void* entryFactory(const char* id) {
    if (id == nullptr) return nullptr;
    if (std::strcmp(id, clap::kPluginFactoryId) == 0) return &kFactory;
    if (std::strcmp(id, clap::kPresetDiscoveryFactoryId) == 0 ||
        std::strcmp(id, clap::kPresetDiscoveryFactoryIdCompat) == 0) {
        return clap_presets::discoveryFactory();
    }
    return nullptr;
}

}  // namespace

}  // namespace korvelin::clapfmt

#ifdef _WIN32
// Exported by the module definition file (korvelin_clap.def).
extern "C" const clap::PluginEntry clap_entry;

// The system calls this when it maps the library; the toolkit loads the bitmap
// resources from the handle recorded here.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
    if (reason == DLL_PROCESS_ATTACH) platform::setModuleHandle(instance);
    return TRUE;
}
#define KORVELIN_CLAP_EXPORT
#else
#define KORVELIN_CLAP_EXPORT __attribute__((visibility("default")))
#endif

extern "C" KORVELIN_CLAP_EXPORT const clap::PluginEntry clap_entry = {
    clap::kVersion,
    korvelin::clapfmt::entryInit,
    korvelin::clapfmt::entryDeinit,
    korvelin::clapfmt::entryFactory,
};
