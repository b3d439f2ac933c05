#include "effect/vst2/comb_resonator_edit.h"

#include <new>

#include "editor/resonator_editor.h"

namespace korvelin {

CombResonatorEdit::CombResonatorEdit(vst2::HostCallback host) : CombResonator(host) {
    auto* editor = new (std::nothrow) ResonatorEditor(ResonatorCore::host(), this);
    if (editor == nullptr) {
        outOfMemory_ = true;
        return;
    }
    // The effect owns its editor from now on and reports that it has one.
    setEditor(editor);
    setEditorView(editor);
}

CombResonatorEdit::~CombResonatorEdit() {
    // The base deletes the editor after this class is gone: nothing may call it back.
    setEditorView(nullptr);
}

}  // namespace korvelin
