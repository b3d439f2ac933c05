// The host side of the VST 2 interface: loads a plug-in binary by path through
// its entry symbol, answers and records the host callback, and drives the
// dispatcher, parameters, processing, events, chunks and editor calls.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/clap_bridge.h"
#include "host/dynamic_library.h"
#include "host/transport.h"
#ifdef KORVELIN_HOST_VST3
#include "host/vst3_bridge.h"
#endif
#include "platform/vst2/vst2_abi.h"

namespace korvelin::host {

// One call the plug-in made to the host callback.
struct HostCall {
    vst2::int32 opcode;
    vst2::int32 index;
    vst2::intptr value;
    float opt;
};

// One short MIDI message placed in the coming block.
struct MidiMessage {
    int deltaFrames = 0;
    std::uint8_t status = 0;
    std::uint8_t data1 = 0;
    std::uint8_t data2 = 0;
};

// Builds the VstEvents record for a list of messages; owns the storage.
class EventList {
public:
    EventList() = default;
    explicit EventList(const std::vector<MidiMessage>& messages);
    void add(const MidiMessage& message);
    // Adds an event of another type (e.g. system exclusive) that a MIDI reader must skip.
    void addRaw(vst2::int32 type, int deltaFrames);
    vst2::VstEvents* get();  // valid until the list changes
    int size() const { return static_cast<int>(events_.size()); }

private:
    std::vector<vst2::VstMidiEvent> events_;
    std::vector<unsigned char> header_;
};

struct LoadOptions {
    vst2::intptr versionAnswer = 2400;  // what audioMasterVersion answers
    float sampleRate = 44100.0f;        // what audioMasterGetSampleRate answers
    vst2::intptr blockSize = 512;       // what audioMasterGetBlockSize answers
};

class Plugin {
public:
    // Loads the binary and calls its entry ("VSTPluginMain", then "main"); a path
    // ending in ".clap" loads a CLAP plug-in behind the same calls (host/clap_bridge.h), one
    // ending in ".vst3" a VST 3 bundle (host/vst3_bridge.h).
    // Returns null with *error set when the file does not load, has no entry,
    // or the entry gives no effect.
    static std::unique_ptr<Plugin> load(const std::string& path, std::string* error,
                                        const LoadOptions& options = {});

    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;
    ~Plugin();  // effClose (unless close() ran), then unloads the library

    vst2::AEffect* effect() const { return effect_; }
    // effOpen: a host sends it once, right after the entry returned, before any
    // other call; some plug-ins build their processing object only here.
    vst2::intptr open();
    vst2::intptr dispatch(vst2::int32 opcode, vst2::int32 index = 0, vst2::intptr value = 0,
                          void* ptr = nullptr, float opt = 0.0f);
    void close();  // effClose now; the effect is gone afterwards

    // The transport that audioMasterGetTime reports: stopped at frame 0, 120
    // quarter notes a minute and 4/4 until the caller sets it up. Every
    // process call advances it (when playing) by the block's frames;
    // setSampleRate sets its rate.
    Transport& transport() { return transport_; }

    // Recorded host callback calls, in order (thread safe).
    std::vector<HostCall> calls() const;
    std::vector<HostCall> callsWithOpcode(vst2::int32 opcode) const;
    void clearCalls();

    // Identity and capabilities.
    std::string effectName();
    std::string vendorString();
    std::string productString();
    vst2::intptr vendorVersion();
    vst2::intptr vstVersion();
    vst2::intptr canDo(const std::string& text);
    vst2::intptr plugCategory();  // effGetPlugCategory

    // Parameters.
    void setParameter(int index, float value);
    float getParameter(int index);
    std::string parameterName(int index);
    std::string parameterDisplay(int index);
    std::string parameterLabel(int index);

    // Programs.
    void setProgram(int program);
    int getProgram();
    void setProgramName(const std::string& name);
    std::string programName();
    bool programNameIndexed(int index, std::string* name);
    bool copyProgram(int destination);

    // Chunks: getChunk copies the bytes the plug-in hands out; chunkAddress gives
    // the address itself.
    std::vector<std::uint8_t> getChunk(bool preset);
    const void* chunkAddress(bool preset, vst2::intptr* size = nullptr);
    vst2::intptr setChunk(const void* data, std::size_t size, bool preset);
    vst2::intptr setChunk(const std::vector<std::uint8_t>& bytes, bool preset) {
        return setChunk(bytes.data(), bytes.size(), preset);
    }

    // Processing state.
    void setSampleRate(float rate);
    void setBlockSize(int frames);
    void resume();   // effMainsChanged 1
    void suspend();  // effMainsChanged 0

    // Audio: two-channel helpers over planar buffers; the general forms take
    // the plug-in's channel pointer arrays.
    vst2::intptr processEvents(EventList& events);
    vst2::intptr processEvents(const std::vector<MidiMessage>& messages);
    void process(float** inputs, float** outputs, int frames);
    void processReplacing(float** inputs, float** outputs, int frames);
    // Any channel count: processReplacing when the plug-in offers it, else the
    // accumulating process into outputs cleared first. `outputs` holds
    // numOutputs channels of `frames` samples.
    void processAudio(float** inputs, float** outputs, int frames);

    // Editor.
    bool editorRect(vst2::ERect* rect);  // effEditGetRect; false when no rectangle is given
    vst2::intptr editorOpen(void* parent);
    void editorIdle();
    void editorClose();

private:
    Plugin() = default;
    static vst2::intptr VST2_CALL hostCallback(vst2::AEffect* effect, vst2::int32 opcode,
                                               vst2::int32 index, vst2::intptr value, void* ptr,
                                               float opt);
    vst2::intptr answer(vst2::int32 opcode, vst2::int32 index, vst2::intptr value, void* ptr,
                        float opt);
    std::string textCall(vst2::int32 opcode, vst2::int32 index, std::size_t bufferSize);

    DynamicLibrary library_;  // first member, so the last to be destroyed
    // A .clap binary: the effect record is the bridge's.
    std::unique_ptr<ClapBridge> clapBridge_;
#ifdef KORVELIN_HOST_VST3
    // A .vst3 bundle: the effect record is this bridge's.
    std::unique_ptr<Vst3Bridge> vst3Bridge_;
#endif
    vst2::AEffect* effect_ = nullptr;
    LoadOptions options_;
    mutable std::mutex callsMutex_;
    std::vector<HostCall> calls_;
    Transport transport_;
    vst2::VstTimeInfo timeInfo_{};  // what the last time request was answered with
};

}  // namespace korvelin::host
