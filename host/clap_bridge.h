// A CLAP plug-in seen through the VST 2 effect record, so that everything the
// host library's Plugin drives (the render tool above all) drives a .clap binary
// too: parameters are the CLAP list in its order, normalized to 0..1 from their
// ranges and shown in the plug-in's own texts; MIDI events go in the MIDI
// dialect at their frames; the chunk is the CLAP state; effMainsChanged
// activates and starts processing at the rate and block size set before.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/clap_host.h"
#include "platform/vst2/vst2_abi.h"

namespace korvelin::host {

class ClapBridge {
public:
    // Null with *error set when the binary does not load as a CLAP plug-in.
    static std::unique_ptr<ClapBridge> load(const std::string& path, std::string* error);
    ~ClapBridge();
    ClapBridge(const ClapBridge&) = delete;
    ClapBridge& operator=(const ClapBridge&) = delete;

    vst2::AEffect* effect() { return &effect_; }
    ClapPlugin& clap() { return *clap_; }

private:
    ClapBridge() = default;
    static ClapBridge* of(vst2::AEffect* effect) {
        return static_cast<ClapBridge*>(effect->object);
    }
    vst2::intptr dispatch(vst2::int32 opcode, vst2::int32 index, vst2::intptr value, void* ptr,
                          float opt);
    void setParameter(int index, float value);
    float getParameter(int index);
    void process(float** inputs, float** outputs, int frames);
    bool paramInfo(int index, clap::ParamInfo* info) const;
    void start();
    void stop();

    std::unique_ptr<ClapPlugin> clap_;
    vst2::AEffect effect_{};
    double rate_ = 44100.0;
    int blockSize_ = 512;
    bool running_ = false;
    ClapEventList pending_;  // for the next block: MIDI and parameter values
    std::vector<std::uint8_t> chunk_;
};

}  // namespace korvelin::host
