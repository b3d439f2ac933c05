// A VST 2 host callback for tests that make the effect object directly: it
// answers the version the entry asks for and nothing else.
#pragma once

#include "platform/vst2/vst2_abi.h"

namespace korvelin::testing {

inline vst2::intptr VST2_CALL quietHost(vst2::AEffect*, vst2::int32 opcode, vst2::int32,
                                        vst2::intptr, void*, float) {
    return opcode == vst2::audioMasterVersion ? 2400 : 0;
}

}  // namespace korvelin::testing
