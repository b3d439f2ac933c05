// The toolkit's editor base: holds the window rectangle and the frame, runs the
// frame's idle work and paces drag loops. It reaches the host only through the
// core's host services (a knob's gesture, an idle during a drag, a new size);
// whoever makes it owns it.
#pragma once

#include <atomic>
#include <cstdint>

#include "effect/core/host_services.h"
#include "platform/vst2/aeff_editor.h"
#include "platform/vstgui/cframe.h"

namespace vstgui {

// How a knob follows the mouse (the host's effSetEditKnobMode).
enum KnobMode : int { kCircularMode = 0, kRelativeCircularMode = 1, kLinearMode = 2 };

class AEffGUIEditor : public vst2::AEffEditor {
public:
    // host may be null: the editor then tells no host of anything.
    explicit AEffGUIEditor(korvelin::HostServices* host);
    ~AEffGUIEditor() override;

    // User-interface thread.
    bool getRect(vst2::ERect** rect) override;
    bool open(void* ptr) override;
    void close() override;
    void idle() override;
    virtual void update();
    // Any thread: asks for update() at the next idle.
    virtual void postUpdate() { updateFlag_.store(true, std::memory_order_release); }
    bool onKeyDown(int character, int virtualKey, int modifiers) override;
    bool onKeyUp(int character, int virtualKey, int modifiers) override;
    bool setKnobMode(int mode) override;
    int getKnobMode() const { return knobMode_; }
    virtual bool onWheel(float distance);
    // Any thread: a parameter of the effect changed.
    virtual void setParameter(long index, float value);
    // Redraws the whole window now.
    virtual void draw(vst2::ERect* area);
    // One step of a drag loop: shows what was drawn, sleeps 4 ms, and every
    // 50 ms or so runs the editor's idle and gives the host an idle call.
    virtual void doIdleStuff();
    virtual void beginEdit(long index);
    virtual void endEdit(long index);

    CFrame* getFrame() const { return frame; }
    korvelin::HostServices* host() const { return host_; }

protected:
    vst2::ERect rect{};
    CFrame* frame = nullptr;

private:
    korvelin::HostServices* host_;
    std::atomic<bool> updateFlag_{false};
    // A knob follows a vertical drag unless a host asks for another mode: formats
    // other than VST 2 have no way to ask.
    int knobMode_ = kLinearMode;
    std::uint64_t lastIdle_ = 0;
};

}  // namespace vstgui
