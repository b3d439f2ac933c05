// A test effect whose output is known exactly, for the render tool's tails,
// levels and batches: one input, one output,
//   s[n] = x[n] + 0.5 x[n - D] + g s[n - 1],   y[n] = gain s[n]
// with g = parameter 0 ("feedback"), D = parameter 1 seconds ("echo", 0 for
// none) and gain = parameter 2 ("gain", taken as given, even beyond 1).
#include <cstring>
#include <new>
#include <vector>

#include "platform/vst2/vst2_abi.h"

namespace {

// Runs a one-pole feedback filter with an optional echo as a complete VST2 effect. The entry
// function allocates one instance, clears it and fills in the callback table; the host then
// reaches everything through those callbacks, which recover the instance from the effect's object
// pointer. Both audio callbacks share one sample loop and differ only in whether they add to the
// output. Filter state and input history carry over from block to block until a reset, which
// leaves the parameters alone.
struct Decay {
    vst2::AEffect effect{};
    float parameters[3] = {0.0f, 0.0f, 1.0f};
    float rate = 44100.0f;
    float state = 0.0f;
    std::vector<float> history;  // the input, for the echo
    std::size_t at = 0;

    // Must run before any processing, because the sample loop takes indices modulo the history
    // size and an empty history would divide by zero.
    void reset() {
        state = 0.0f;
        history.assign(static_cast<std::size_t>(rate) + 1, 0.0f);  // echoes up to 1 s
        at = 0;
    }

    void process(const float* in, float* out, int frames, bool accumulate) {
        // Rounds to the nearest frame, once per block: 0.5 s at 44100 Hz gives 22050. A delay
        // beyond the history gives no echo.
        const auto delay = static_cast<std::size_t>(parameters[1] * rate + 0.5f);
        for (int n = 0; n < frames; ++n) {
            const float x = in[n];
            float echo = 0.0f;
            if (delay > 0 && delay < history.size()) {
                // Adding the size first keeps the unsigned index from wrapping below zero: at 0,
                // size 44101 and delay 22050 read slot 22051.
                echo = history[(at + history.size() - delay) % history.size()];
            }
            history[at] = x;
            at = (at + 1) % history.size();
            // Gain stays outside the recursion, so it scales the output without changing the
            // decay: feedback 0.5 turns an impulse into 1, 0.5, 0.25.
            state = x + 0.5f * echo + parameters[0] * state;
            out[n] = (accumulate ? out[n] : 0.0f) + parameters[2] * state;
        }
    }
};

Decay* of(vst2::AEffect* effect) { return static_cast<Decay*>(effect->object); }

void copy(void* to, const char* text) { std::strcpy(static_cast<char*>(to), text); }

vst2::intptr VST2_CALL dispatch(vst2::AEffect* effect, vst2::int32 opcode, vst2::int32 index,
                                vst2::intptr, void* ptr, float opt) {
    static const char* const kNames[] = {"feedback", "echo", "gain"};
    Decay* decay = of(effect);
    switch (opcode) {
        case vst2::effClose:
            // The effect struct lives inside this object, so the host's pointer dies here too.
            delete decay;
            return 1;
        case vst2::effSetSampleRate:
            decay->rate = opt;
            // The history length depends on the rate, so it is rebuilt.
            decay->reset();
            return 0;
        case vst2::effMainsChanged:
            decay->reset();
            return 0;
        case vst2::effGetParamName:
        case vst2::effGetParamLabel:
        case vst2::effGetParamDisplay:
            if (index < 0 || index > 2 || ptr == nullptr) return 0;
            copy(ptr, opcode == vst2::effGetParamName ? kNames[index] : "");
            return 0;
        case vst2::effGetEffectName:
            copy(ptr, "Test Decay");
            return 1;
        default:
            return 0;
    }
}

void VST2_CALL processReplacing(vst2::AEffect* effect, float** inputs, float** outputs,
                                vst2::int32 frames) {
    of(effect)->process(inputs[0], outputs[0], frames, false);
}

void VST2_CALL processAccumulating(vst2::AEffect* effect, float** inputs, float** outputs,
                                   vst2::int32 frames) {
    of(effect)->process(inputs[0], outputs[0], frames, true);
}

void VST2_CALL setParameter(vst2::AEffect* effect, vst2::int32 index, float value) {
    if (index >= 0 && index < 3) of(effect)->parameters[index] = value;
}

float VST2_CALL getParameter(vst2::AEffect* effect, vst2::int32 index) {
    return index >= 0 && index < 3 ? of(effect)->parameters[index] : 0.0f;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) vst2::AEffect* VSTPluginMain(vst2::HostCallback) {
    auto* decay = new (std::nothrow) Decay;
    if (decay == nullptr) return nullptr;
    decay->reset();
    vst2::AEffect& e = decay->effect;
    e.magic = vst2::kEffectMagic;
    e.dispatcher = dispatch;
    e.process = processAccumulating;
    e.setParameter = setParameter;
    e.getParameter = getParameter;
    e.processReplacing = processReplacing;
    e.numPrograms = 0;
    e.numParams = 3;
    e.numInputs = 1;
    e.numOutputs = 1;
    e.flags = vst2::kFlagCanReplacing;
    e.uniqueID = vst2::fourCC('T', 'D', 'c', 'y');
    e.version = 1;
    // The callbacks find their instance through this pointer.
    e.object = decay;
    return &e;
}
