// The host library: loads a plug-in binary, answers and records its callback,
// and wraps the dispatcher and the descriptor's direct entries.
#include "host/plugin_host.h"

#include <algorithm>
#include <cstddef>
#include <new>
#include <utility>

#include "host/text.h"

namespace korvelin::host {

namespace {

// Text buffers handed to the plug-in are much larger than the nominal sizes, so
// that a plug-in which forgets to cut its texts shows it in the result.
constexpr std::size_t kTextBufferSize = 256;

constexpr char kHostVendor[] = "Korvelin";
constexpr char kHostProduct[] = "Korvelin test host";

// The plug-in being created on this thread. Calls made from inside the entry
// function come before the host knows the effect pointer (the effect is often
// null in them), so they are routed here; afterwards effect->user leads back.
thread_local Plugin* tLoadingPlugin = nullptr;

// The text up to the first zero, or the whole buffer if it holds none.
std::string textUpToZero(const std::vector<char>& buffer) {
    return std::string(buffer.begin(), std::find(buffer.begin(), buffer.end(), '\0'));
}

void setError(std::string* error, std::string text) {
    if (error != nullptr) *error = std::move(text);
}

}  // namespace

// ---------------------------------------------------------------------------
// EventList

EventList::EventList(const std::vector<MidiMessage>& messages) {
    events_.reserve(messages.size());
    for (const MidiMessage& message : messages) add(message);
}

void EventList::add(const MidiMessage& message) {
    vst2::VstMidiEvent event{};
    event.type = vst2::kEventMidi;
    // byteSize counts what follows the type and byteSize fields.
    event.byteSize = static_cast<vst2::int32>(sizeof(vst2::VstMidiEvent) - 2 * sizeof(vst2::int32));
    event.deltaFrames = message.deltaFrames;
    event.midiData[0] = static_cast<char>(message.status);
    event.midiData[1] = static_cast<char>(message.data1);
    event.midiData[2] = static_cast<char>(message.data2);
    events_.push_back(event);
}

void EventList::addRaw(vst2::int32 type, int deltaFrames) {
    // Same 32-byte record with zero contents: a reader that only knows MIDI
    // must look at the type and pass over it.
    vst2::VstMidiEvent event{};
    event.type = type;
    event.byteSize = static_cast<vst2::int32>(sizeof(vst2::VstMidiEvent) - 2 * sizeof(vst2::int32));
    event.deltaFrames = deltaFrames;
    events_.push_back(event);
}

vst2::VstEvents* EventList::get() {
    // The record declares two pointer slots but carries as many as numEvents.
    const std::size_t slots = events_.size() < 2 ? 2 : events_.size();
    const std::size_t bytes = offsetof(vst2::VstEvents, events) + slots * sizeof(vst2::VstEvent*);
    header_.assign(bytes, 0);  // operator new storage: aligned for the record
    auto* record = new (header_.data()) vst2::VstEvents{};
    record->numEvents = static_cast<vst2::int32>(events_.size());
    record->reserved = 0;
    auto** pointers =
        reinterpret_cast<vst2::VstEvent**>(header_.data() + offsetof(vst2::VstEvents, events));
    for (std::size_t i = 0; i < events_.size(); ++i) {
        pointers[i] = reinterpret_cast<vst2::VstEvent*>(&events_[i]);
    }
    return record;
}

// ---------------------------------------------------------------------------
// Loading and lifetime

std::unique_ptr<Plugin> Plugin::load(const std::string& path, std::string* error,
                                     const LoadOptions& options) {
    if (path.size() > 5 && path.compare(path.size() - 5, 5, ".clap") == 0) {
        std::unique_ptr<ClapBridge> bridge = ClapBridge::load(path, error);
        if (!bridge) return nullptr;
        std::unique_ptr<Plugin> plugin(new Plugin());
        plugin->options_ = options;
        plugin->transport_.setSampleRate(options.sampleRate);
        plugin->effect_ = bridge->effect();
        plugin->effect_->user = plugin.get();
        plugin->clapBridge_ = std::move(bridge);
        return plugin;
    }
#ifdef KORVELIN_HOST_VST3
    // A VST 3 bundle is a folder named *.vst3 (a trailing separator allowed).
    std::string stem = path;
    while (stem.size() > 1 && (stem.back() == '/' || stem.back() == '\\')) stem.pop_back();
    if (stem.size() > 5 && stem.compare(stem.size() - 5, 5, ".vst3") == 0) {
        std::unique_ptr<Vst3Bridge> bridge = Vst3Bridge::load(path, error);
        if (!bridge) return nullptr;
        std::unique_ptr<Plugin> plugin(new Plugin());
        plugin->options_ = options;
        plugin->transport_.setSampleRate(options.sampleRate);
        plugin->effect_ = bridge->effect();
        plugin->effect_->user = plugin.get();
        plugin->vst3Bridge_ = std::move(bridge);
        return plugin;
    }
#endif
    DynamicLibrary library(path, error);
    if (!library.loaded()) return nullptr;
    const vst2::EntryProc entry = library.entry();
    if (entry == nullptr) {
        setError(error, path + " has no entry function (VSTPluginMain or main)");
        return nullptr;
    }

    std::unique_ptr<Plugin> plugin(new Plugin());
    plugin->library_ = std::move(library);
    plugin->options_ = options;
    plugin->transport_.setSampleRate(options.sampleRate);

    Plugin* const outer = tLoadingPlugin;
    tLoadingPlugin = plugin.get();
    vst2::AEffect* effect = entry(&Plugin::hostCallback);
    tLoadingPlugin = outer;

    if (effect == nullptr) {
        setError(error, path + ": the entry function gave no effect");
        return nullptr;  // the destructor unloads the library
    }
    if (effect->magic != vst2::kEffectMagic) {
        // Not a VST 2 effect record: nothing in it can be trusted, not even its
        // dispatcher, so it is not closed; the library is unloaded.
        setError(error, path + ": the entry function gave a record without the effect magic");
        return nullptr;
    }
    effect->user = plugin.get();
    plugin->effect_ = effect;
    return plugin;
}

Plugin::~Plugin() {
    close();  // the library is unloaded after, as the last member to go
}

void Plugin::close() {
    if (effect_ == nullptr) return;
    dispatch(vst2::effClose);
    effect_ = nullptr;  // the plug-in destroyed it
}

vst2::intptr Plugin::open() { return dispatch(vst2::effOpen); }

vst2::intptr Plugin::dispatch(vst2::int32 opcode, vst2::int32 index, vst2::intptr value, void* ptr,
                              float opt) {
    if (effect_ == nullptr || effect_->dispatcher == nullptr) return 0;
    return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
}

// ---------------------------------------------------------------------------
// Host callback

vst2::intptr VST2_CALL Plugin::hostCallback(vst2::AEffect* effect, vst2::int32 opcode,
                                            vst2::int32 index, vst2::intptr value, void* ptr,
                                            float opt) {
    // Inside the entry function the effect's user field is not ours yet.
    Plugin* plugin = tLoadingPlugin;
    if (plugin == nullptr && effect != nullptr) plugin = static_cast<Plugin*>(effect->user);
    if (plugin != nullptr) return plugin->answer(opcode, index, value, ptr, opt);

    // A call that belongs to no plug-in of ours (for example from a thread the
    // plug-in started during its entry): answer as a default host, unrecorded.
    const LoadOptions defaults;
    switch (opcode) {
        case vst2::audioMasterVersion:
            return defaults.versionAnswer;
        case vst2::audioMasterGetSampleRate:
            return static_cast<vst2::intptr>(defaults.sampleRate);
        case vst2::audioMasterGetBlockSize:
            return defaults.blockSize;
        default:
            return 0;
    }
}

vst2::intptr Plugin::answer(vst2::int32 opcode, vst2::int32 index, vst2::intptr value, void* ptr,
                            float opt) {
    {
        std::lock_guard<std::mutex> lock(callsMutex_);
        calls_.push_back(HostCall{opcode, index, value, opt});
    }
    switch (opcode) {
        case vst2::audioMasterVersion:
            return options_.versionAnswer;
        case vst2::audioMasterGetSampleRate:
            return static_cast<vst2::intptr>(options_.sampleRate);
        case vst2::audioMasterGetBlockSize:
            return options_.blockSize;
        case vst2::audioMasterGetTime:
            // `value` holds the validity flags the plug-in wants.
            transport_.fill(static_cast<vst2::int32>(value), &timeInfo_);
            return reinterpret_cast<vst2::intptr>(&timeInfo_);
        case vst2::audioMasterGetCurrentProcessLevel:
            return 0;
        case vst2::audioMasterCanDo:
            return 0;
        case vst2::audioMasterGetVendorString:
            copyText(ptr, kHostVendor, vst2::kVendorStringSize);
            return ptr != nullptr ? 1 : 0;
        case vst2::audioMasterGetProductString:
            copyText(ptr, kHostProduct, vst2::kProductStringSize);
            return ptr != nullptr ? 1 : 0;
        default:
            return 0;
    }
}

std::vector<HostCall> Plugin::calls() const {
    std::lock_guard<std::mutex> lock(callsMutex_);
    return calls_;
}

std::vector<HostCall> Plugin::callsWithOpcode(vst2::int32 opcode) const {
    std::lock_guard<std::mutex> lock(callsMutex_);
    std::vector<HostCall> matching;
    for (const HostCall& call : calls_) {
        if (call.opcode == opcode) matching.push_back(call);
    }
    return matching;
}

void Plugin::clearCalls() {
    std::lock_guard<std::mutex> lock(callsMutex_);
    calls_.clear();
}

// ---------------------------------------------------------------------------
// Texts, identity and capabilities

std::string Plugin::textCall(vst2::int32 opcode, vst2::int32 index, std::size_t bufferSize) {
    std::vector<char> buffer(bufferSize, '\0');
    dispatch(opcode, index, 0, buffer.data());
    return textUpToZero(buffer);
}

std::string Plugin::effectName() { return textCall(vst2::effGetEffectName, 0, kTextBufferSize); }

std::string Plugin::vendorString() {
    return textCall(vst2::effGetVendorString, 0, kTextBufferSize);
}

std::string Plugin::productString() {
    return textCall(vst2::effGetProductString, 0, kTextBufferSize);
}

vst2::intptr Plugin::vendorVersion() { return dispatch(vst2::effGetVendorVersion); }

vst2::intptr Plugin::vstVersion() { return dispatch(vst2::effGetVstVersion); }

vst2::intptr Plugin::canDo(const std::string& text) {
    // A writable copy: the interface passes the text as a plain pointer.
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');
    return dispatch(vst2::effCanDo, 0, 0, buffer.data());
}

vst2::intptr Plugin::plugCategory() { return dispatch(vst2::effGetPlugCategory); }

// ---------------------------------------------------------------------------
// Parameters

void Plugin::setParameter(int index, float value) {
    if (effect_ == nullptr || effect_->setParameter == nullptr) return;
    effect_->setParameter(effect_, index, value);
}

float Plugin::getParameter(int index) {
    if (effect_ == nullptr || effect_->getParameter == nullptr) return 0.0f;
    return effect_->getParameter(effect_, index);
}

std::string Plugin::parameterName(int index) {
    return textCall(vst2::effGetParamName, index, kTextBufferSize);
}

std::string Plugin::parameterDisplay(int index) {
    return textCall(vst2::effGetParamDisplay, index, kTextBufferSize);
}

std::string Plugin::parameterLabel(int index) {
    return textCall(vst2::effGetParamLabel, index, kTextBufferSize);
}

// ---------------------------------------------------------------------------
// Programs

void Plugin::setProgram(int program) { dispatch(vst2::effSetProgram, 0, program); }

int Plugin::getProgram() { return static_cast<int>(dispatch(vst2::effGetProgram)); }

void Plugin::setProgramName(const std::string& name) {
    std::vector<char> buffer(name.begin(), name.end());
    buffer.push_back('\0');
    dispatch(vst2::effSetProgramName, 0, 0, buffer.data());
}

std::string Plugin::programName() { return textCall(vst2::effGetProgramName, 0, kTextBufferSize); }

bool Plugin::programNameIndexed(int index, std::string* name) {
    std::vector<char> buffer(kTextBufferSize, '\0');
    const bool given = dispatch(vst2::effGetProgramNameIndexed, index, 0, buffer.data()) != 0;
    if (name != nullptr) *name = textUpToZero(buffer);
    return given;
}

bool Plugin::copyProgram(int destination) {
    return dispatch(vst2::effCopyProgram, destination) != 0;
}

// ---------------------------------------------------------------------------
// Chunks

std::vector<std::uint8_t> Plugin::getChunk(bool preset) {
    vst2::intptr size = 0;
    const void* data = chunkAddress(preset, &size);
    if (data == nullptr || size <= 0) return {};
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    return std::vector<std::uint8_t>(bytes, bytes + size);
}

const void* Plugin::chunkAddress(bool preset, vst2::intptr* size) {
    void* data = nullptr;
    const vst2::intptr count = dispatch(vst2::effGetChunk, preset ? 1 : 0, 0, &data);
    if (size != nullptr) *size = count;
    return data;
}

vst2::intptr Plugin::setChunk(const void* data, std::size_t size, bool preset) {
    return dispatch(vst2::effSetChunk, preset ? 1 : 0, static_cast<vst2::intptr>(size),
                    const_cast<void*>(data));
}

// ---------------------------------------------------------------------------
// Processing

void Plugin::setSampleRate(float rate) {
    transport_.setSampleRate(rate);
    dispatch(vst2::effSetSampleRate, 0, 0, nullptr, rate);
}

void Plugin::setBlockSize(int frames) { dispatch(vst2::effSetBlockSize, 0, frames); }

void Plugin::resume() { dispatch(vst2::effMainsChanged, 0, 1); }

void Plugin::suspend() { dispatch(vst2::effMainsChanged, 0, 0); }

vst2::intptr Plugin::processEvents(EventList& events) {
    return dispatch(vst2::effProcessEvents, 0, 0, events.get());
}

vst2::intptr Plugin::processEvents(const std::vector<MidiMessage>& messages) {
    EventList events(messages);
    return processEvents(events);
}

void Plugin::process(float** inputs, float** outputs, int frames) {
    if (effect_ == nullptr || effect_->process == nullptr) return;
    effect_->process(effect_, inputs, outputs, frames);
    transport_.advance(frames);
}

void Plugin::processReplacing(float** inputs, float** outputs, int frames) {
    if (effect_ == nullptr || effect_->processReplacing == nullptr) return;
    effect_->processReplacing(effect_, inputs, outputs, frames);
    transport_.advance(frames);
}

void Plugin::processAudio(float** inputs, float** outputs, int frames) {
    if (effect_ == nullptr) return;
    const bool replacing =
        (effect_->flags & vst2::kFlagCanReplacing) != 0 && effect_->processReplacing != nullptr;
    if (replacing) {
        processReplacing(inputs, outputs, frames);
        return;
    }
    for (int c = 0; c < effect_->numOutputs; ++c) {
        std::fill(outputs[c], outputs[c] + frames, 0.0f);
    }
    process(inputs, outputs, frames);
}

// ---------------------------------------------------------------------------
// Editor

bool Plugin::editorRect(vst2::ERect* rect) {
    vst2::ERect* given = nullptr;
    dispatch(vst2::effEditGetRect, 0, 0, &given);
    if (given == nullptr) return false;
    if (rect != nullptr) *rect = *given;
    return true;
}

vst2::intptr Plugin::editorOpen(void* parent) { return dispatch(vst2::effEditOpen, 0, 0, parent); }

void Plugin::editorIdle() { dispatch(vst2::effEditIdle); }

void Plugin::editorClose() { dispatch(vst2::effEditClose); }

}  // namespace korvelin::host
