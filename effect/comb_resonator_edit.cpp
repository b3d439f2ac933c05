#include "effect/comb_resonator_edit.h"

#include <new>

#include "editor/resonator_editor.h"

namespace korvelin {

CombResonatorEdit::CombResonatorEdit(vst2::HostCallback host) : CombResonator(host) {
    // The editor registers itself as the effect's editor, which sets the has-editor flag.
    auto* editor = new (std::nothrow) ResonatorEditor(this, this);
    if (editor == nullptr) {
        outOfMemory_ = true;
        return;
    }
    setEditorView(editor);
}

CombResonatorEdit::~CombResonatorEdit() {
    // The base deletes the editor after this class is gone: nothing may call it back.
    setEditorView(nullptr);
}

}  // namespace korvelin
