// The host side of the effect inside another format's wrapper (LV2, CLAP):
// only what the effect and its editor ask of a host. effect->user leads to the
// wrapper, which takes the editor's knob edits (automate, and the begin and end
// of a gesture, on the user-interface thread) and answers the sample rate.
#pragma once

#include "platform/vst2/vst2_abi.h"

namespace korvelin {

// Wrapper has editorChangedParameter(opcode, index, value), sampleRate(),
// effectChangedProgram() (the editor chose a program: the host is to read the
// values anew) and editorAsksSize(width, height) (the editor's window took a
// new size in pixels: the host's window is to fit it; true when asked).
template <class Wrapper>
struct WrapperHost {
    static vst2::intptr VST2_CALL callback(vst2::AEffect* effect, vst2::int32 opcode,
                                           vst2::int32 index, vst2::intptr value, void* /*ptr*/,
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
            case vst2::audioMasterUpdateDisplay:
                if (wrapper != nullptr) wrapper->effectChangedProgram();
                return 1;
            case vst2::audioMasterSizeWindow:
                return wrapper != nullptr && index > 0 && value > 0 &&
                               wrapper->editorAsksSize(index, static_cast<int>(value))
                           ? 1
                           : 0;
            case vst2::audioMasterGetSampleRate:
                return wrapper != nullptr ? static_cast<vst2::intptr>(wrapper->sampleRate()) : 0;
            default:
                return 0;
        }
    }
};

}  // namespace korvelin
