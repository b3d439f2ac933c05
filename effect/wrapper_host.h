// The host side of the effect inside another format's wrapper (LV2, CLAP):
// only what the effect and its editor ask of a host. effect->user leads to the
// wrapper, which takes the editor's knob edits (automate, and the begin and end
// of a gesture, on the user-interface thread) and answers the sample rate.
#pragma once

#include "platform/vst2/vst2_abi.h"

namespace korvelin {

// Wrapper has editorChangedParameter(opcode, index, value) and sampleRate().
template <class Wrapper>
struct WrapperHost {
    static vst2::intptr VST2_CALL callback(vst2::AEffect* effect, vst2::int32 opcode,
                                           vst2::int32 index, vst2::intptr /*value*/, void* /*ptr*/,
                                           float opt) {
        auto* wrapper = effect != nullptr ? static_cast<Wrapper*>(effect->user) : nullptr;
        switch (opcode) {
            case vst2::audioMasterVersion:
                return 2400;
            case vst2::audioMasterAutomate:
            case vst2::audioMasterBeginEdit:
            case vst2::audioMasterEndEdit:
                if (wrapper != nullptr) wrapper->editorChangedParameter(opcode, index, opt);
                return 1;
            case vst2::audioMasterGetSampleRate:
                return wrapper != nullptr ? static_cast<vst2::intptr>(wrapper->sampleRate()) : 0;
            default:
                return 0;
        }
    }
};

}  // namespace korvelin
