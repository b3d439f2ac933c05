#include "effect/comb_resonator_edit.h"

#include <new>

#include "editor/resonator_editor.h"

namespace korvelin {

CombResonatorEdit::CombResonatorEdit(vst2::HostCallback host) : CombResonator(host) {
    setUniqueID(kUniqueId);
    // The editor registers itself as the effect's editor, which sets the has-editor flag.
    resonatorEditor_ = new (std::nothrow) ResonatorEditor(this);
    if (resonatorEditor_ == nullptr) {
        outOfMemory_ = true;
        return;
    }
    setKeyPageView(resonatorEditor_);
}

CombResonatorEdit::~CombResonatorEdit() {
    // The base deletes the editor after this class is gone: nothing may call it back.
    setKeyPageView(nullptr);
    resonatorEditor_ = nullptr;
}

void CombResonatorEdit::setParameter(int32 index, float value) {
    CombResonator::setParameter(index, value);
    if (resonatorEditor_ != nullptr) resonatorEditor_->setParameter(index, value);
}

bool CombResonatorEdit::setParametersFromAudio(const int32* indices, const float* values,
                                               int count) noexcept {
    if (!CombResonator::setParametersFromAudio(indices, values, count)) return false;
    // The editor only records which indices changed (atomics): fit for the audio thread.
    if (resonatorEditor_ != nullptr) {
        for (int i = 0; i < count; ++i) resonatorEditor_->setParameter(indices[i], values[i]);
    }
    return true;
}

}  // namespace korvelin
