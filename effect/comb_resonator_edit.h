// The effect as the entry function creates it: the resonator plus its editor.
#pragma once

#include "effect/comb_resonator.h"

namespace korvelin {

class ResonatorEditor;

class CombResonatorEdit : public CombResonator {
public:
    explicit CombResonatorEdit(vst2::HostCallback host);
    ~CombResonatorEdit() override;

    // Every parameter change, whatever its source, also reaches the editor.
    void setParameter(int32 index, float value) override;
    bool setParametersFromAudio(const int32* indices, const float* values,
                                int count) noexcept KORVELIN_NONBLOCKING override;

    // Raised when construction could not complete; the entry function then
    // destroys the effect and gives the host nothing.
    bool outOfMemory() const { return outOfMemory_; }

private:
    ResonatorEditor* resonatorEditor_ = nullptr;  // owned by the base, as its editor
    bool outOfMemory_ = false;
};

}  // namespace korvelin
