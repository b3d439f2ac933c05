#include "effect/comb_resonator_edit.h"

namespace korvelin {

CombResonatorEdit::CombResonatorEdit(vst2::HostCallback host) : CombResonator(host) {
    setUniqueID(kUniqueId);
}

CombResonatorEdit::~CombResonatorEdit() = default;

void CombResonatorEdit::setParameter(int32 index, float value) {
    CombResonator::setParameter(index, value);
}

}  // namespace korvelin
