// The effect as the entry function creates it: the resonator plus its editor.
// The one place that knows both; each of them knows the other only through
// the seam of effect/editor_seam.h.
#pragma once

#include "effect/vst2/comb_resonator.h"

namespace korvelin {

class CombResonatorEdit : public CombResonator {
public:
    explicit CombResonatorEdit(vst2::HostCallback host);
    ~CombResonatorEdit() override;

    // Raised when construction could not complete; the entry function then
    // destroys the effect and gives the host nothing.
    bool outOfMemory() const { return outOfMemory_; }

private:
    bool outOfMemory_ = false;
};

}  // namespace korvelin
