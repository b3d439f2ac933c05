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

}  // namespace korvelin
