// A VST 3 bundle seen through the VST 2 effect record, so that everything the
// host library's Plugin drives (the render tool above all) drives a .vst3 bundle
// too: parameters are the controller's list in its order, normalized as the
// format has them and shown in the controller's texts; MIDI notes go into the
// event list at their frames; the chunk is the component's state; effMainsChanged
// sets up, activates and starts processing at the rate and block size set before.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/vst3_host.h"
#include "platform/vst2/vst2_abi.h"

namespace korvelin::host {

class Vst3Bridge {
public:
    // Null with *error set when the bundle does not load as a VST 3 effect.
    static std::unique_ptr<Vst3Bridge> load(const std::string& path, std::string* error);
    ~Vst3Bridge();
    Vst3Bridge(const Vst3Bridge&) = delete;
    Vst3Bridge& operator=(const Vst3Bridge&) = delete;

    vst2::AEffect* effect() { return &effect_; }
    Vst3Plugin& plugin() { return *plugin_; }

private:
    Vst3Bridge() = default;
    static Vst3Bridge* of(vst2::AEffect* effect) {
        return static_cast<Vst3Bridge*>(effect->object);
    }
    vst2::intptr dispatch(vst2::int32 opcode, vst2::int32 index, vst2::intptr value, void* ptr,
                          float opt);
    void setParameter(int index, float value);
    float getParameter(int index);
    void process(float** inputs, float** outputs, int frames);
    bool paramInfo(int index, vst3::ParameterInfo* info) const;
    void start();
    void stop();

    std::unique_ptr<Vst3Module> module_;  // outlives the plug-in
    std::unique_ptr<Vst3Plugin> plugin_;
    vst2::AEffect effect_{};
    double rate_ = 44100.0;
    int blockSize_ = 512;
    bool running_ = false;
    Vst3ParameterChanges pending_;  // for the next block, at its start
    Vst3EventList events_;          // for the next block
    std::vector<std::uint8_t> chunk_;
};

}  // namespace korvelin::host
