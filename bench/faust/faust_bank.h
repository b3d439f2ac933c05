// The Faust peer of the resonator bank (comb_bank.dsp), compiled to C++ by
// faust at build time in several modes and with several sets of compiler
// flags; each build is one FaustBank factory.
#pragma once

#include <memory>
#include <string>

namespace korvelin::bench {

class FaustBank {
public:
    virtual ~FaustBank() = default;
    virtual void init(int sampleRate) = 0;
    // Sets a number entry by its label ("d 12", "fbg", ...); false when there is none.
    virtual bool set(const std::string& label, float value) = 0;
    // Two channels in, two out; the buffers may not overlap.
    virtual void compute(int frames, float** inputs, float** outputs) = 0;
};

}  // namespace korvelin::bench
