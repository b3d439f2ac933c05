// What the frame needs from the window system: a place to show its picture,
// the events of that place, the pointer, and a clock. One backend per platform
// (X11 on Linux, Win32 on Windows) plus a headless one that tests script.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/vstgui/cgeometry.h"
#include "platform/vstgui/pixel_image.h"
#include "platform/vstgui/vst_keycode.h"

namespace vstgui {

// The pointer in frame coordinates, with button and modifier bits (CButton).
struct MouseState {
    CPoint where;
    long buttons = 0;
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
    // The system's id of the window (an X11 window id), for hosts that embed
    // it by id; 0 where there is none.
    virtual std::uintptr_t nativeHandle() const { return 0; }
};

// The platform's window inside the host's parent window; null when the window
// system cannot be reached or refuses the window.
std::unique_ptr<WindowBackend> createPlatformWindow(void* parent, int width, int height);

}  // namespace vstgui
