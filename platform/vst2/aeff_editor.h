// Base of an effect's editor window: the host reaches it through the editor
// opcodes of the dispatcher. The toolkit's editor derives from it.
#pragma once

#include "platform/vst2/vst2_abi.h"

namespace vst2 {

class AudioEffect;

class AEffEditor {
public:
    explicit AEffEditor(AudioEffect* effect) : effect_(effect) {}
    virtual ~AEffEditor() = default;

    // User-interface thread.
    virtual bool getRect(ERect** rect) {
        *rect = nullptr;
        return false;
    }
    virtual bool open(void* parent) {
        systemWindow_ = parent;
        return false;
    }
    virtual void close() { systemWindow_ = nullptr; }
    virtual void idle() {}
    virtual bool onKeyDown(int /*character*/, int /*virtualKey*/, int /*modifiers*/) {
        return false;
    }
    virtual bool onKeyUp(int /*character*/, int /*virtualKey*/, int /*modifiers*/) { return false; }
    virtual bool setKnobMode(int /*mode*/) { return false; }

    AudioEffect* effect() const { return effect_; }
    void* systemWindow() const { return systemWindow_; }

protected:
    AudioEffect* effect_;
    void* systemWindow_ = nullptr;
};

}  // namespace vst2
