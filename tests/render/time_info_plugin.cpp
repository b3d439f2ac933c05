// A test plug-in that asks the host for the time info at every block and
// writes what it got, one line per block, to the file named by
// KORVELIN_TIME_LOG. KORVELIN_TIME_MASK (decimal) sets the validity flags it
// asks for; by default all of them. Two inputs, two outputs, silence out.
#include <cstdio>
#include <cstdlib>

#include "platform/vst2/vst2_abi.h"

namespace {

// Set by VSTPluginMain and called through in every block, so the entry function has to run before
// any audio.
vst2::HostCallback gHost = nullptr;
// The one effect of the library: a second call of VSTPluginMain resets it and returns the same
// address, so a loaded copy serves one instance at a time.
vst2::AEffect gEffect{};

constexpr vst2::int32 kAllValidity =
    vst2::kVstNanosValid | vst2::kVstPpqPosValid | vst2::kVstTempoValid | vst2::kVstBarsValid |
    vst2::kVstCyclePosValid | vst2::kVstTimeSigValid | vst2::kVstSmpteValid | vst2::kVstClockValid;

vst2::intptr VST2_CALL dispatcher(vst2::AEffect*, vst2::int32 opcode, vst2::int32, vst2::intptr,
                                  void*, float) {
    // Every other opcode, opening and closing included, gets 0 and does nothing, as there is
    // nothing to set up or release.
    return opcode == vst2::effGetVstVersion ? 2400 : 0;
}

void VST2_CALL processReplacing(vst2::AEffect* effect, float**, float** outputs,
                                vst2::int32 frames) {
    const char* mask = std::getenv("KORVELIN_TIME_MASK");
    // Read anew at each block, so a test in the same process can change the mask between blocks. A
    // mask of -1 sets every bit.
    const vst2::int32 requested = mask != nullptr ? std::atoi(mask) : kAllValidity;
    const auto* info = reinterpret_cast<const vst2::VstTimeInfo*>(
        gHost(effect, vst2::audioMasterGetTime, 0, requested, nullptr, 0.0f));
    if (const char* path = std::getenv("KORVELIN_TIME_LOG")) {
        // Opened for appending and closed again at each block, so the lines are in the file once
        // the call returns, and the record grows over several runs until the file is removed.
        if (std::FILE* log = std::fopen(path, "a")) {
            if (info == nullptr) {
                // The word in place of a number makes readRecord in transport_test.cpp fail on the
                // line, so a host that returns no time info is noticed.
                std::fprintf(log, "none %d\n", frames);
            } else {
                // Seventeen significant digits bring a double back exactly, which lets the tests
                // compare positions for equality. The order of the fields has to match the one
                // readRecord reads.
                std::fprintf(log, "%d %d %.17g %.17g %.17g %.17g %.17g %.17g %d %d %d %d %d\n",
                             frames, info->flags, info->samplePos, info->sampleRate,
                             info->nanoSeconds, info->ppqPos, info->tempo, info->barStartPos,
                             info->timeSigNumerator, info->timeSigDenominator, info->smpteOffset,
                             info->smpteFrameRate, info->samplesToNextClock);
            }
            std::fclose(log);
        }
    }
    for (int c = 0; c < 2; ++c) {
        for (int i = 0; i < frames; ++i) outputs[c][i] = 0.0f;
    }
}

void VST2_CALL process(vst2::AEffect* effect, float** inputs, float** outputs, vst2::int32 frames) {
    processReplacing(effect, inputs, outputs, frames);
}

void VST2_CALL setParameter(vst2::AEffect*, vst2::int32, float) {}
float VST2_CALL getParameter(vst2::AEffect*, vst2::int32) { return 0.0f; }

}  // namespace

// C linkage keeps the name unmangled and the attribute keeps it exported, so a host can look it up
// by name.
extern "C" __attribute__((visibility("default"))) vst2::AEffect* VSTPluginMain(
    vst2::HostCallback host) {
    gHost = host;
    gEffect = vst2::AEffect{};
    gEffect.magic = vst2::kEffectMagic;
    gEffect.dispatcher = dispatcher;
    gEffect.process = process;
    gEffect.setParameter = setParameter;
    gEffect.getParameter = getParameter;
    gEffect.numInputs = 2;
    gEffect.numOutputs = 2;
    gEffect.flags = vst2::kFlagCanReplacing;
    gEffect.ioRatio = 1.0f;
    gEffect.uniqueID = vst2::fourCC('K', 't', 'i', 'm');
    gEffect.processReplacing = processReplacing;
    // Points at static storage, valid as long as the library stays loaded; the host must not free
    // it.
    return &gEffect;
}
