// The host side of the VST 3 interface: opens a .vst3 bundle (its binary for
// this system, the module's entry, the factory), creates a processor class's
// component and its controller (the same object, or a second class connected
// to the first), and drives them as a host does: buses and arrangements,
// setup, activation, processing with parameter queues and events, state
// through streams that move a limited number of bytes per call, and the
// editor with a run loop of ours. Records what the plug-in asks of the host.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/dynamic_library.h"
#include "platform/vst3/vst3_abi.h"

namespace korvelin::host {

// UTF-16 to UTF-8 and back, for the interface's texts.
std::string fromUtf16(const vst3::char16* text, std::size_t capacity);
void toUtf16(const std::string& text, vst3::char16* out, std::size_t capacity);
// The 32 hex digits of an id, the four words in order (every system alike).
std::string uidText(const char* bytes);

// A bundle's binary for this system: <bundle>/Contents/<arch>/<bundle stem><suffix>.
// Empty with *error set when the bundle's layout is not that.
std::string vst3BinaryPath(const std::string& bundle, std::string* error);

// The host's parameter changes for one block: a queue per parameter, its points
// in time order. Also the output list a processor adds to.
class Vst3ParameterChanges {
public:
    Vst3ParameterChanges();
    Vst3ParameterChanges(const Vst3ParameterChanges&) = delete;
    Vst3ParameterChanges& operator=(const Vst3ParameterChanges&) = delete;

    void add(vst3::ParamID id, std::int32_t offset, double value);
    void clear() { queues_.clear(); }
    int queueCount() const { return static_cast<int>(queues_.size()); }
    vst3::IParameterChanges* list() {
        return reinterpret_cast<vst3::IParameterChanges*>(&changes_);
    }
    // The last point of the queue of `id`; false when there is none.
    bool lastValue(vst3::ParamID id, double* value) const;

private:
    struct Queue {
        const vst3::IParamValueQueueVtbl* vtbl;
        vst3::ParamID id;
        std::vector<std::pair<std::int32_t, double>> points;
    };
    static Queue* queue(void* self) { return static_cast<Queue*>(self); }
    static Vst3ParameterChanges* of(void* self);
    static const vst3::IParameterChangesVtbl kChangesVtbl;
    static const vst3::IParamValueQueueVtbl kQueueVtbl;

    struct Face {
        const vst3::IParameterChangesVtbl* vtbl;
        Vst3ParameterChanges* owner;
    } changes_{&kChangesVtbl, this};
    std::vector<std::unique_ptr<Queue>> queues_;
};

// Events for one block, in time order as added; also the output list.
class Vst3EventList {
public:
    Vst3EventList();
    Vst3EventList(const Vst3EventList&) = delete;
    Vst3EventList& operator=(const Vst3EventList&) = delete;

    void noteOn(std::int32_t offset, int pitch, float velocity, int channel = 0, int noteId = -1);
    void noteOff(std::int32_t offset, int pitch, int channel = 0, int noteId = -1);
    void add(const vst3::Event& e) { events_.push_back(e); }
    void clear() { events_.clear(); }
    int size() const { return static_cast<int>(events_.size()); }
    vst3::IEventList* list() { return reinterpret_cast<vst3::IEventList*>(&list_); }

private:
    static Vst3EventList* of(void* self);
    static const vst3::IEventListVtbl kVtbl;
    struct Face {
        const vst3::IEventListVtbl* vtbl;
        Vst3EventList* owner;
    } list_{&kVtbl, this};
    std::vector<vst3::Event> events_;
};

// A stream over bytes in memory that moves at most `chunk` bytes per read or
// write call (0: any number), as hosts' streams may. `start` bytes of the host's
// own come before what the plug-in writes, so a plug-in that seeks to 0 or takes
// the position for 0 is caught.
class Vst3Stream {
public:
    explicit Vst3Stream(std::size_t chunk = 0, std::size_t start = 0);
    Vst3Stream(const std::vector<std::uint8_t>& bytes, std::size_t chunk, std::size_t start);
    Vst3Stream(const Vst3Stream&) = delete;
    Vst3Stream& operator=(const Vst3Stream&) = delete;

    vst3::IBStream* stream() { return reinterpret_cast<vst3::IBStream*>(&stream_); }
    // What follows the host's own bytes.
    std::vector<std::uint8_t> written() const;
    std::size_t start() const { return start_; }
    std::int64_t position() const { return position_; }
    void rewind() { position_ = static_cast<std::int64_t>(start_); }

private:
    static Vst3Stream* of(void* self);
    static const vst3::IBStreamVtbl kVtbl;
    struct Face {
        const vst3::IBStreamVtbl* vtbl;
        Vst3Stream* owner;
    } stream_{&kVtbl, this};
    std::vector<std::uint8_t> bytes_;
    std::int64_t position_ = 0;
    std::size_t chunk_;
    std::size_t start_;
};

// The module: the bundle's binary mapped, its entry called, its factory.
class Vst3Module {
public:
    struct ClassInfo {
        std::string cid;  // the 16 bytes
        std::string category;
        std::string name;
        std::string subCategories;
        std::string vendor;
        std::string version;
        std::string sdkVersion;
        std::uint32_t classFlags = 0;
        int cardinality = 0;
    };

    // Null with *error set when the bundle, its exports or its factory fail.
    static std::unique_ptr<Vst3Module> open(const std::string& bundle, std::string* error);
    ~Vst3Module();  // releases the factory, calls the module's exit, unmaps it
    Vst3Module(const Vst3Module&) = delete;
    Vst3Module& operator=(const Vst3Module&) = delete;

    vst3::IPluginFactory* factory() const { return factory_; }
    vst3::IPluginFactory2* factory2() const { return factory2_; }
    vst3::IPluginFactory3* factory3() const { return factory3_; }
    const vst3::PFactoryInfo& factoryInfo() const { return factoryInfo_; }
    const std::vector<ClassInfo>& classes() const { return classes_; }
    // The first class of the audio effect category, or null.
    const ClassInfo* firstEffect() const;
    const DynamicLibrary& library() const { return library_; }
    const std::string& binaryPath() const { return binary_; }

private:
    Vst3Module() = default;
    DynamicLibrary library_;  // first member, so the last to be destroyed
    std::string binary_;
    bool entered_ = false;
    vst3::IPluginFactory* factory_ = nullptr;
    vst3::IPluginFactory2* factory2_ = nullptr;
    vst3::IPluginFactory3* factory3_ = nullptr;
    vst3::PFactoryInfo factoryInfo_{};
    std::vector<ClassInfo> classes_;
};

// Casts through queryInterface; null when the object does not answer the id.
// The pointer carries one reference for the caller.
template <class I>
I* queryAs(void* object, const vst3::Uid& iid) {
    if (object == nullptr) return nullptr;
    void* result = nullptr;
    auto* unknown = static_cast<vst3::FUnknown*>(object);
    if (unknown->vtbl->queryInterface(object, iid.bytes, &result) != vst3::kResultOk) {
        return nullptr;
    }
    return static_cast<I*>(result);
}
inline void releaseObject(void* object) {
    if (object != nullptr) static_cast<vst3::FUnknown*>(object)->vtbl->release(object);
}

// What a controller asked of the host through its component handler.
struct Vst3Edit {
    enum Kind { kBegin, kPerform, kEnd } kind;
    vst3::ParamID id;
    double value;
};

// One instance of a processor class, with its controller.
class Vst3Plugin {
public:
    // Creates and initializes the component of `cid` (empty: the module's first
    // effect class), finds its controller (the component itself, or the class it
    // names, initialized and connected), sets the component handler, and reads the
    // buses. Null with *error set on failure.
    static std::unique_ptr<Vst3Plugin> create(Vst3Module& module, std::string* error,
                                              const std::string& cid = "");
    ~Vst3Plugin();  // stops, deactivates, disconnects, terminates and releases
    Vst3Plugin(const Vst3Plugin&) = delete;
    Vst3Plugin& operator=(const Vst3Plugin&) = delete;

    vst3::IComponent* component() const { return component_; }
    vst3::IAudioProcessor* processor() const { return processor_; }
    vst3::IEditController* controller() const { return controller_; }
    bool singleComponent() const { return single_; }
    vst3::FUnknown* hostContext() { return reinterpret_cast<vst3::FUnknown*>(&context_); }

    // Every bus on or off, audio and event.
    bool activateAllBuses(bool on);
    // setupProcessing with the given values; true on kResultOk.
    bool setup(double rate, int maxBlock, int sampleSize = vst3::kSample32,
               int mode = vst3::kRealtime);
    bool setActive(bool on);
    bool setProcessing(bool on);
    // Setup, buses on, stereo arrangement, active and processing: a host's start.
    bool start(double rate, int maxBlock);
    void stop();  // processing off, inactive
    int mainInputChannels() const { return inChannels_; }
    int mainOutputChannels() const { return outChannels_; }

    // One block of 32-bit audio on the first input and output bus (channels as the
    // buses have them); in may equal out. Events and changes may be null.
    vst3::tresult process(float* const* in, float* const* out, int frames,
                          Vst3ParameterChanges* changes = nullptr, Vst3EventList* events = nullptr,
                          vst3::ProcessContext* context = nullptr,
                          Vst3ParameterChanges* outChanges = nullptr, int mode = vst3::kRealtime);
    // The same in 64-bit samples.
    vst3::tresult process64(double* const* in, double* const* out, int frames,
                            Vst3ParameterChanges* changes = nullptr,
                            Vst3EventList* events = nullptr);
    // A raw call with the data as given.
    vst3::tresult processRaw(vst3::ProcessData* data) {
        return processor_->vtbl->process(processor_, data);
    }

    // Parameters through the controller.
    int paramCount() const;
    bool paramInfo(int index, vst3::ParameterInfo* info) const;
    // The id of the parameter titled `title`, or kNoParamId.
    vst3::ParamID paramIdByTitle(const std::string& title) const;
    std::string paramText(vst3::ParamID id, double normalized) const;

    // The component's and then the controller's state, as hosts save them, through
    // streams of `chunk` bytes per call that start after a header of the host's.
    bool saveState(std::vector<std::uint8_t>* component, std::vector<std::uint8_t>* controller,
                   std::size_t chunk = 0);
    // The component's state, then the same bytes to the controller's setComponentState,
    // then the controller's own.
    bool loadState(const std::vector<std::uint8_t>& component,
                   const std::vector<std::uint8_t>& controller, std::size_t chunk = 0);

    // What the controller asked of the host.
    std::vector<Vst3Edit> edits() const;
    std::vector<std::int32_t> restarts() const;

    // The editor: the run loop's timers and file descriptors of the view (Linux).
    struct RunLoopEntry {
        void* handler;
        std::uint64_t interval;  // timers
        int fd;                  // event handlers; -1 for timers
    };
    std::vector<RunLoopEntry> runLoopEntries() const;
    void fireTimers();  // each registered timer's onTimer, on this thread
    void fireFds();     // each registered handler's onFDIsSet
    vst3::FUnknown* frame() { return reinterpret_cast<vst3::FUnknown*>(&frame_); }
    std::vector<vst3::ViewRect> resizeRequests() const;

private:
    Vst3Plugin() = default;

    // Host objects: each a table pointer and what it needs to reach us.
    struct HostObject {
        const void* vtbl;
        Vst3Plugin* owner;
    };
    static Vst3Plugin* owner(void* self) { return static_cast<HostObject*>(self)->owner; }
    static const vst3::IHostApplicationVtbl kContextVtbl;
    static const vst3::IComponentHandlerVtbl kHandlerVtbl;
    static const vst3::IPlugFrameVtbl kFrameVtbl;
    static const vst3::IRunLoopVtbl kRunLoopVtbl;

    vst3::IComponent* component_ = nullptr;
    vst3::IAudioProcessor* processor_ = nullptr;
    vst3::IEditController* controller_ = nullptr;
    vst3::IConnectionPoint* componentPoint_ = nullptr;
    vst3::IConnectionPoint* controllerPoint_ = nullptr;
    bool single_ = false;
    bool componentInitialized_ = false;
    bool controllerInitialized_ = false;
    bool active_ = false;
    bool processing_ = false;
    int inChannels_ = 0;
    int outChannels_ = 0;
    int symbolicSize_ = vst3::kSample32;

    HostObject context_{&kContextVtbl, this};
    HostObject handler_{&kHandlerVtbl, this};
    HostObject frame_{&kFrameVtbl, this};
    HostObject runLoop_{&kRunLoopVtbl, this};

    mutable std::mutex mutex_;
    std::vector<Vst3Edit> edits_;
    std::vector<std::int32_t> restarts_;
    std::vector<RunLoopEntry> runLoopEntries_;
    std::vector<vst3::ViewRect> resizes_;
};

}  // namespace korvelin::host
