// The core with its editor, as the formats whose adapters hold the core itself
// make it (LV2, CLAP). The editor's window is seen here only as EditorWindow:
// open inside a parent window of the system, idle, close, its size. The one
// other place that knows both the core and the editor is the VST 2 face's
// (comb_resonator_edit.h).
#pragma once

#include <cstdint>
#include <memory>

#include "effect/core/resonator_core.h"

namespace korvelin {

// The editor's window. User-interface thread.
class EditorWindow {
public:
    virtual ~EditorWindow() = default;
    // Opens inside the system's parent window (an X11 window id, a Win32 HWND).
    virtual bool open(void* parent) = 0;
    virtual void close() = 0;
    virtual void idle() = 0;
    // The window's size in pixels: the one in use while open, else the one an
    // open would choose now.
    virtual bool size(int* width, int* height) = 0;
    // The open window's own handle, for hosts that embed it themselves; 0 when closed.
    virtual std::uintptr_t nativeHandle() const = 0;
    // The host moved a value: the editor shows it at its next idle.
    virtual void showValue(int index, float value) = 0;
};

class CoreWithEditor : public ResonatorCore {
public:
    explicit CoreWithEditor(HostServices* host);
    ~CoreWithEditor() override;

    // Raised when construction could not complete; the adapter then gives the host nothing.
    bool outOfMemory() const { return window_ == nullptr; }
    EditorWindow* editor() const { return window_.get(); }

private:
    std::unique_ptr<EditorWindow> window_;
};

}  // namespace korvelin
