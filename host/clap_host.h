// The host side of the CLAP interface: loads a .clap binary by path through its
// clap_entry, creates its plug-in with a host record of ours, records what the
// plug-in asks of the host, and drives the lifecycle, processing with events,
// parameters, state through streams that move a limited number of bytes per
// call, and the editor's timer.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "host/dynamic_library.h"
#include "platform/clap/clap_abi.h"

namespace korvelin::host {

// Events for one process or flush call, in time order as added; owns the bytes.
class ClapEventList {
public:
    ClapEventList();
    ClapEventList(const ClapEventList&) = delete;
    ClapEventList& operator=(const ClapEventList&) = delete;

    void add(const clap::EventHeader& event);  // copies event.size bytes
    void noteOn(std::uint32_t time, int key, double velocity, int channel = 0, int noteId = -1,
                int port = 0);
    void noteOff(std::uint32_t time, int key, int channel = 0, int noteId = -1, int port = 0,
                 double velocity = 0.0);
    void choke(std::uint32_t time, int key, int channel = 0, int noteId = -1, int port = 0);
    void midi(std::uint32_t time, std::uint8_t status, std::uint8_t data1, std::uint8_t data2,
              int port = 0);
    void paramValue(std::uint32_t time, clap::Id id, double value, void* cookie = nullptr,
                    std::uint16_t space = clap::kCoreEventSpace);
    void clear();
    std::uint32_t size() const { return static_cast<std::uint32_t>(offsets_.size()); }
    const clap::EventHeader* at(std::uint32_t index) const;
    const clap::InputEvents* list() const { return &list_; }

private:
    std::vector<std::uint64_t> bytes_;  // 8-byte aligned storage
    std::vector<std::size_t> offsets_;  // in bytes
    clap::InputEvents list_{};
};

// What the plug-in pushed to the host in one call.
class ClapOutputEvents {
public:
    ClapOutputEvents();
    std::vector<std::vector<std::uint8_t>> events;  // each event's bytes
    std::uint32_t lastTime = 0;
    bool outOfOrder = false;
    const clap::OutputEvents* list() const { return &list_; }

private:
    clap::OutputEvents list_{};
};

// One preset a provider of the preset-discovery factory described.
struct ClapPreset {
    std::string provider;  // the provider's id
    std::uint32_t kind = clap::kPresetLocationPlugin;
    std::string location;  // a file's path; empty for the plug-in itself
    std::string name;
    std::string loadKey;  // empty for a single-preset file
    bool hasLoadKey = false;
    std::vector<std::string> pluginIds;  // "abi:id"
    std::uint32_t flags = 0;
};

// What the plug-in told the host after a preset load.
struct ClapPresetLoadReport {
    bool loaded = false;  // loaded() was called, else on_error()
    std::uint32_t kind = 0;
    bool hasLocation = false;
    std::string loadKey;
    std::string message;
};

class ClapPlugin {
public:
    // Loads the binary, checks and inits its entry, finds the plug-in factory and
    // creates the plug-in of `pluginId` (empty: the factory's first) and calls its
    // init. Null with *error set on any failure.
    static std::unique_ptr<ClapPlugin> load(const std::string& path, std::string* error,
                                            const std::string& pluginId = "");
    ~ClapPlugin();  // deactivates and destroys the plug-in, deinits the entry
    ClapPlugin(const ClapPlugin&) = delete;
    ClapPlugin& operator=(const ClapPlugin&) = delete;

    const clap::PluginEntry* entry() const { return entry_; }
    const clap::PluginFactory* factory() const { return factory_; }
    const clap::Plugin* plugin() const { return plugin_; }
    const clap::Host* host() const { return &host_; }
    template <typename T>
    const T* extension(const char* id) const {
        return static_cast<const T*>(plugin_->getExtension(plugin_, id));
    }

    // Lifecycle.
    bool activate(double rate, std::uint32_t minFrames, std::uint32_t maxFrames);
    void deactivate();
    bool startProcessing();
    void stopProcessing();
    void reset();
    bool active() const { return active_; }

    // One block of stereo audio. `inputs` may equal `outputs` (in place).
    clap::ProcessStatus process(float* const* inputs, float* const* outputs, std::uint32_t frames,
                                const ClapEventList* events = nullptr,
                                ClapOutputEvents* out = nullptr,
                                const clap::EventTransport* transport = nullptr);
    // The output's constant-channel mask as the last process call left it.
    std::uint64_t constantMask() const { return constantMask_; }

    // Parameters, through the params extension.
    std::uint32_t paramCount() const;
    bool paramInfo(std::uint32_t index, clap::ParamInfo* info) const;
    // The id of the parameter called `name`, or kInvalidId.
    clap::Id paramIdByName(const std::string& name) const;
    bool paramValue(clap::Id id, double* value) const;
    bool valueToText(clap::Id id, double value, std::string* text) const;
    bool textToValue(clap::Id id, const std::string& text, double* value) const;
    void flush(const ClapEventList& events, ClapOutputEvents* out = nullptr);

    // State through streams that move at most `chunk` bytes per call (0: any).
    bool saveState(std::vector<std::uint8_t>* bytes, std::size_t chunk = 0);
    bool loadState(const std::vector<std::uint8_t>& bytes, std::size_t chunk = 0);

    // Every preset the binary's preset-discovery factory lists, as a host indexes
    // them: each provider created with our indexer and initialised, each location it
    // declares crawled (a folder's files with a declared extension, a file, or the
    // plug-in itself). False with *error set where the binary breaks the format's
    // rules (the validator's checks); true with no presets when it has no such factory.
    bool discoverPresets(std::vector<ClapPreset>* presets, std::string* error) const;
    // Loads a preset through the preset-load extension (main thread).
    bool loadPreset(const ClapPreset& preset);
    std::vector<ClapPresetLoadReport> presetLoadReports() const;

    // What the plug-in asked of the host.
    std::vector<std::uint32_t> rescans() const;
    int flushRequests() const { return flushRequests_.load(); }
    int restartRequests() const { return restartRequests_.load(); }
    std::vector<clap::Id> timers() const;
    void fireTimers();  // calls on_timer for each registered timer (main thread)
    // The editor's window sizes the plug-in asked for (gui's request_resize), in order.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> resizeRequests() const;
    int dirtyMarks() const { return dirtyMarks_.load(); }
    // The thread the plug-in is driven from for main-thread calls, and the one
    // processing; the host's thread-check answers from them.
    void setAudioThread(std::thread::id id) { audioThread_ = id; }

private:
    ClapPlugin() = default;
    static ClapPlugin* of(const clap::Host* host) {
        return static_cast<ClapPlugin*>(host->hostData);
    }
    static const void* hostExtension(const clap::Host* host, const char* id);

    DynamicLibrary library_;  // first member, so the last to be destroyed
    const clap::PluginEntry* entry_ = nullptr;
    bool entryInited_ = false;
    const clap::PluginFactory* factory_ = nullptr;
    const clap::Plugin* plugin_ = nullptr;
    clap::Host host_{};
    bool active_ = false;
    bool processing_ = false;
    std::int64_t steadyTime_ = 0;
    std::uint64_t constantMask_ = 0;
    std::thread::id mainThread_;
    std::thread::id audioThread_;

    mutable std::mutex mutex_;
    std::vector<std::uint32_t> rescans_;
    std::vector<clap::Id> timers_;
    clap::Id nextTimer_ = 1;
    std::atomic<int> flushRequests_{0};
    std::atomic<int> restartRequests_{0};
    std::atomic<int> dirtyMarks_{0};
    std::vector<std::pair<std::uint32_t, std::uint32_t>> resizeRequests_;

    clap::HostParams hostParams_{};
    clap::HostThreadCheck hostThreadCheck_{};
    clap::HostTimerSupport hostTimer_{};
    clap::HostLog hostLog_{};
    clap::HostState hostState_{};
    clap::HostGui hostGui_{};
    clap::HostPresetLoad hostPresetLoad_{};
    std::vector<ClapPresetLoadReport> presetLoadReports_;
};

}  // namespace korvelin::host
