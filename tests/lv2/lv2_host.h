// A small LV2 host for the tests: loads the bundle's binary by path, maps
// URIs, builds MIDI event sequences, connects ports, runs the plug-in, and
// saves and restores its state through its state interface.
#pragma once

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/state/state.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "host/dynamic_library.h"

namespace korvelin::testing {

class UridMap {
public:
    UridMap();
    LV2_URID map(const std::string& uri);
    const LV2_Feature* feature() const { return &feature_; }

private:
    static LV2_URID mapCallback(LV2_URID_Map_Handle handle, const char* uri);
    std::map<std::string, LV2_URID> ids_;
    LV2_URID_Map map_{};
    LV2_Feature feature_{};
};

// One short MIDI message at a frame of the coming run() call.
struct TimedMidi {
    std::int64_t frame;
    std::uint8_t status, data1, data2;
};

// A saved state: key, type, flags and bytes of each value.
struct StateValue {
    std::uint32_t type = 0;
    std::uint32_t flags = 0;
    std::vector<std::uint8_t> bytes;
};
using SavedState = std::map<std::string, StateValue>;  // by key URI

class Lv2Plugin {
public:
    // Loads the binary and instantiates the plug-in at `rate` with urid:map and
    // the given maximum block (0: no options feature). Check ok() afterwards.
    Lv2Plugin(const std::string& binary, double rate, int maxBlock = 4096,
              std::vector<const LV2_Feature*> extraFeatures = {});
    ~Lv2Plugin();
    Lv2Plugin(const Lv2Plugin&) = delete;
    Lv2Plugin& operator=(const Lv2Plugin&) = delete;

    bool ok() const { return handle_ != nullptr; }
    const std::string& error() const { return error_; }
    const LV2_Descriptor* descriptor() const { return descriptor_; }
    LV2_Handle handle() const { return handle_; }
    const host::DynamicLibrary& library() const { return library_; }
    UridMap& urids() { return urids_; }

    // Control port values by port index; they stay connected across runs.
    void setControl(int port, float value);
    float control(int port) const;

    // One run() call over `frames` samples; with inPlace the outputs are the
    // input buffers themselves.
    void run(const float* left, const float* right, float* outLeft, float* outRight, int frames,
             const std::vector<TimedMidi>& midi = {}, bool inPlace = false);
    // What the notify port held after the last run.
    const LV2_Atom_Sequence* notify() const;
    void setNotifyCapacity(std::uint32_t bytes) { notifyCapacity_ = bytes; }

    // State through the plug-in's state interface (null features: none).
    bool hasStateInterface() const { return state_ != nullptr; }
    LV2_State_Status save(SavedState* state, const LV2_Feature* const* features = nullptr);
    LV2_State_Status restore(const SavedState& state, const LV2_Feature* const* features = nullptr);

private:
    std::string error_;
    host::DynamicLibrary library_;
    const LV2_Descriptor* descriptor_ = nullptr;
    LV2_Handle handle_ = nullptr;
    const LV2_State_Interface* state_ = nullptr;
    UridMap urids_;
    std::vector<float> controls_;
    std::vector<std::uint64_t> events_;  // 8-byte aligned atom storage
    std::vector<std::uint64_t> notify_;
    std::uint32_t notifyCapacity_ = 8192;
    std::vector<float> scratch_[2];
};

}  // namespace korvelin::testing
