// What the frame needs from the window system: a place to show its picture,
// the events of that place, the pointer, and a clock. One backend per platform
// (X11 on Linux, Win32 on Windows) plus a headless one that tests script.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/vstgui/cdraw_context.h"
#include "platform/vstgui/cgeometry.h"
#include "platform/vstgui/pixel_image.h"
#include "platform/vstgui/vst_keycode.h"

namespace vstgui {

// The pointer in frame coordinates, with button and modifier bits (CButton).
struct MouseState {
    CPoint where;
    long buttons = 0;
};

// Tells the second press of a double click from a new press, for backends whose
// window system reports single presses only: the same button again within
// kWithinMs and kNear pixels. The press after a double click starts anew.
class DoubleClicks {
public:
    static constexpr std::uint64_t kWithinMs = 400;
    static constexpr int kNear = 4;
    // The press's buttons, with kDoubleClick added when it completes a double click.
    long press(std::uint64_t milliseconds, CPoint where, long buttons) {
        const long button = buttons & (kLButton | kMButton | kRButton);
        const bool second = pending_ && button == button_ && milliseconds - time_ <= kWithinMs &&
                            closeBy(where.x - where_.x) && closeBy(where.y - where_.y);
        pending_ = !second;
        button_ = button;
        time_ = milliseconds;
        where_ = where;
        return second ? buttons | kDoubleClick : buttons;
    }

private:
    static bool closeBy(int d) { return d >= -kNear && d <= kNear; }
    bool pending_ = false;
    long button_ = 0;
    std::uint64_t time_ = 0;
    CPoint where_;
};

// Where a backend delivers the window's events; the frame implements it.
class WindowEvents {
public:
    virtual ~WindowEvents() = default;
    virtual void windowMouseDown(const MouseState& state) = 0;
    virtual void windowMouseMoved(const CPoint& where) = 0;
    virtual void windowWheel(const CPoint& where, float distance) = 0;
    virtual bool windowKeyDown(VstKeyCode key) = 0;
    virtual bool windowKeyUp(VstKeyCode key) = 0;
    // Part of the window lost its contents and must be shown again.
    virtual void windowExposed(const CRect& area) = 0;
};

class WindowBackend {
public:
    virtual ~WindowBackend() = default;
    // Shows area of the picture (frame coordinates) in the window.
    virtual void present(const PixelImage& picture, const CRect& area) = 0;
    // Delivers the events that arrived since the last call. With input false
    // only exposures are delivered: a drag loop is running and polls the mouse.
    virtual void pumpEvents(WindowEvents& events, bool input) = 0;
    virtual MouseState mouseState() = 0;
    virtual void sleep(int milliseconds) = 0;
    virtual std::uint64_t milliseconds() = 0;
    // The keys typed go to this window from now on (a text entry opened).
    virtual void takeKeyFocus() {}
    // The system's id of the window (an X11 window id), for hosts that embed
    // it by id; 0 where there is none.
    virtual std::uintptr_t nativeHandle() const { return 0; }
};

// The platform's window inside the host's parent window; null when the window
// system cannot be reached or refuses the window.
std::unique_ptr<WindowBackend> createPlatformWindow(void* parent, int width, int height);

}  // namespace vstgui
