/*
 * Builds the editor along with the core and puts it behind the EditorWindow interface, whose calls
 * are forwarded to it. The core keeps the window, the window owns the editor, and the editor holds
 * a pointer back to the core, which decides the order of construction and teardown.
 */
#include "effect/core_with_editor.h"

#include <new>

#include "editor/resonator_editor.h"

namespace korvelin {

namespace {

class ToolkitWindow final : public EditorWindow {
public:
    explicit ToolkitWindow(ResonatorEditor* editor) : editor_(editor) {}
    ~ToolkitWindow() override { delete editor_; }

    bool open(void* parent) override { return editor_->open(parent); }
    void close() override { editor_->close(); }
    void idle() override { editor_->idle(); }
    // The outputs are written only on success; a rectangle from 10 to 650 across gives a width of
    // 640.
    bool size(int* width, int* height) override {
        vst2::ERect* rect = nullptr;
        if (width == nullptr || height == nullptr || !editor_->getRect(&rect) || rect == nullptr) {
            return false;
        }
        *width = rect->right - rect->left;
        *height = rect->bottom - rect->top;
        return true;
    }
    std::uintptr_t nativeHandle() const override {
        const vstgui::CFrame* frame = editor_->getFrame();
        const vstgui::WindowBackend* backend = frame != nullptr ? frame->getBackend() : nullptr;
        return backend != nullptr ? static_cast<std::uintptr_t>(backend->nativeHandle()) : 0;
    }
    void showValue(int index, float value) override { editor_->setParameter(index, value); }

    ResonatorEditor* editor() const { return editor_; }

private:
    ResonatorEditor* editor_;
};

}  // namespace

CoreWithEditor::CoreWithEditor(HostServices* host) : ResonatorCore(host) {
    auto* editor = new (std::nothrow) ResonatorEditor(host, this);
    if (editor == nullptr) return;
    auto* window = new (std::nothrow) ToolkitWindow(editor);
    if (window == nullptr) {
        // No window has taken ownership yet, so the editor must be freed here. window_ stays null,
        // which outOfMemory() reports.
        delete editor;
        return;
    }
    window_.reset(window);
    setEditorView(editor);
}

CoreWithEditor::~CoreWithEditor() {
    // The editor goes first: nothing may call it back afterwards.
    setEditorView(nullptr);
    // Reset here rather than left to the base destructor's time, so the editor is deleted while
    // the core it points to still exists.
    window_.reset();
}

}  // namespace korvelin
