// The Linux window: a child of the host's X11 parent window on a connection of
// our own. Its events are handled when the editor idles; the frame's picture is
// put to it with XPutImage, only where it changed.
#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <thread>

#include "platform/vstgui/cdraw_context.h"
#include "platform/vstgui/display.h"
#include "platform/vstgui/window_backend.h"

namespace vstgui {

namespace {

// Xlib reports errors through one process-wide handler. While our connection
// works we catch its errors (a parent window that is gone must not end the
// host) and hand everyone else's to the handler that was there before.
Display* gTrapDisplay = nullptr;
// The first error code since the outermost trap was set. 0 means no error so far, as X error codes
// start at 1.
int gTrappedError = 0;
XErrorHandler gPreviousHandler = nullptr;

// Runs inside Xlib whenever it reads an error from a connection. Xlib ignores the returned value,
// so returning 0 simply lets the caller carry on.
int trapError(Display* display, XErrorEvent* error) {
    if (display == gTrapDisplay) {
        // Only the first error is kept, because later ones are often its consequences: a refused
        // window makes each following request on that window fail as well.
        if (gTrappedError == 0) gTrappedError = error->error_code;
        return 0;
    }
    return gPreviousHandler != nullptr ? gPreviousHandler(display, error) : 0;
}

// Scoped error catching that may be nested. Only the outermost trap installs and removes the
// handler. An inner one changes nothing and shares the error code, so its failed() also reports an
// error from before it was made.
class ErrorTrap {
public:
    explicit ErrorTrap(Display* display) : display_(display) {
        if (gTrapDisplay != nullptr) return;  // an outer trap is already in place
        owner_ = true;
        gTrappedError = 0;
        gTrapDisplay = display;
        gPreviousHandler = XSetErrorHandler(trapError);
    }
    ~ErrorTrap() {
        if (!owner_) return;
        // Requests are buffered and their errors come back later. The round trip brings them in
        // while trapError is still installed. Without it a late error would reach the previous
        // handler, and Xlib's default one ends the process.
        XSync(display_, False);
        XSetErrorHandler(gPreviousHandler);
        gPreviousHandler = nullptr;
        gTrapDisplay = nullptr;
    }
    bool failed() {
        // Waits until the server has handled every request sent so far, so a false result covers
        // all of them. It costs a round trip.
        XSync(display_, False);
        return gTrappedError != 0;
    }
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;

private:
    Display* display_;
    bool owner_ = false;
};

// Position of the lowest set bit, which is where a colour channel starts in a pixel: 0xf800 gives
// 11. An empty mask gives 0, and the test for it keeps the loop from running forever.
int shiftOf(unsigned long mask) {
    int shift = 0;
    while (mask != 0 && (mask & 1) == 0) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

// Counts the set bits, which is the channel's width because the bits of a colour mask are
// contiguous: 0x7e0 gives 6.
int bitsOf(unsigned long mask) {
    int bits = 0;
    for (; mask != 0; mask >>= 1) bits += static_cast<int>(mask & 1);
    return bits;
}

// Turns X state bits into CButton bits, for events and for the polled pointer alike. X numbers the
// middle button 2 and the right one 3.
long modifierButtons(unsigned int state) {
    long buttons = 0;
    if (state & Button1Mask) buttons |= kLButton;
    if (state & Button2Mask) buttons |= kMButton;
    if (state & Button3Mask) buttons |= kRButton;
    if (state & ShiftMask) buttons |= kShift;
    if (state & ControlMask) buttons |= kControl;
    if (state & Mod1Mask) buttons |= kAlt;
    return buttons;
}

// Returns 0 for keys without a virtual code, which tells keyCodeOf to use the typed character
// instead.
unsigned char virtualKeyOf(KeySym sym) {
    switch (sym) {
        case XK_BackSpace:
            return VKEY_BACK;
        case XK_Tab:
            return VKEY_TAB;
        case XK_Return:
            return VKEY_RETURN;
        case XK_Escape:
            return VKEY_ESCAPE;
        case XK_space:
            return VKEY_SPACE;
        case XK_End:
            return VKEY_END;
        case XK_Home:
            return VKEY_HOME;
        case XK_Left:
            return VKEY_LEFT;
        case XK_Up:
            return VKEY_UP;
        case XK_Right:
            return VKEY_RIGHT;
        case XK_Down:
            return VKEY_DOWN;
        case XK_Page_Up:
            return VKEY_PAGEUP;
        case XK_Page_Down:
            return VKEY_PAGEDOWN;
        case XK_KP_Enter:
            return VKEY_ENTER;
        default:
            return 0;
    }
}

VstKeyCode keyCodeOf(XKeyEvent& event) {
    VstKeyCode key;
    char text[8] = {};
    KeySym sym = 0;
    // The character without Control: Control-Z is 'z' with the Control modifier.
    XKeyEvent plain = event;
    plain.state &= ~static_cast<unsigned int>(ControlMask);
    const int n = XLookupString(&plain, text, sizeof text - 1, &sym, nullptr);
    key.virt = virtualKeyOf(sym);
    if (key.virt == 0 && n == 1) key.character = static_cast<unsigned char>(text[0]);
    if (event.state & ShiftMask) key.modifier |= MODIFIER_SHIFT;
    if (event.state & ControlMask) key.modifier |= MODIFIER_CONTROL;
    if (event.state & Mod1Mask) key.modifier |= MODIFIER_ALTERNATE;
    return key;
}

class X11Window final : public WindowBackend {
public:
    X11Window(Display* display, int width, int height)
        : display_(display), width_(width), height_(height) {}

    ~X11Window() override {
        {
            ErrorTrap trap(display_);
            if (image_ != nullptr) XDestroyImage(image_);  // frees the pixel memory too
            if (gc_ != nullptr) XFreeGC(display_, gc_);
            // The host may have destroyed its parent window, and ours with it, already.
            if (window_ != 0) XDestroyWindow(display_, window_);
            if (colormap_ != 0) XFreeColormap(display_, colormap_);
        }
        XCloseDisplay(display_);
    }

    bool create(Window parent) {
        ErrorTrap trap(display_);
        XWindowAttributes parentAttributes;
        if (XGetWindowAttributes(display_, parent, &parentAttributes) == 0 || trap.failed()) {
            return false;
        }
        Visual* visual = parentAttributes.visual;
        int depth = parentAttributes.depth;
        XSetWindowAttributes attributes{};
        unsigned long mask = CWBackPixel | CWBorderPixel | CWEventMask;
        // The parent's visual where it is plain true colour; otherwise (a 32-bit one
        // with alpha, which a compositor would show our pixels through, or one
        // with a palette) a 24-bit true colour visual with a colormap of our own.
        if (visual == nullptr || visual->c_class != TrueColor || depth < 15 || depth > 24) {
            XVisualInfo info{};
            if (XMatchVisualInfo(display_, DefaultScreen(display_), 24, TrueColor, &info) == 0) {
                return false;
            }
            visual = info.visual;
            depth = info.depth;
            colormap_ = XCreateColormap(display_, parent, visual, AllocNone);
            attributes.colormap = colormap_;
            mask |= CWColormap;
        }
        // Black until the first picture is put: the parent's background never shows through.
        attributes.background_pixel = 0;
        attributes.border_pixel = 0;
        attributes.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask |
                                PointerMotionMask | LeaveWindowMask | KeyPressMask | KeyReleaseMask;
        window_ = XCreateWindow(display_, parent, 0, 0, static_cast<unsigned>(width_),
                                static_cast<unsigned>(height_), 0, depth, InputOutput, visual, mask,
                                &attributes);
        if (window_ == 0 || trap.failed()) {
            window_ = 0;
            return false;
        }
        gc_ = XCreateGC(display_, window_, 0, nullptr);
        image_ = XCreateImage(display_, visual, static_cast<unsigned>(depth), ZPixmap, 0, nullptr,
                              static_cast<unsigned>(width_), static_cast<unsigned>(height_), 32, 0);
        if (gc_ == nullptr || image_ == nullptr) return false;
        image_->data = static_cast<char*>(
            std::calloc(static_cast<std::size_t>(image_->bytes_per_line) * height_, 1));
        if (image_->data == nullptr) return false;
        redShift_ = shiftOf(image_->red_mask);
        greenShift_ = shiftOf(image_->green_mask);
        blueShift_ = shiftOf(image_->blue_mask);
        redBits_ = bitsOf(image_->red_mask);
        greenBits_ = bitsOf(image_->green_mask);
        blueBits_ = bitsOf(image_->blue_mask);
        direct_ = image_->bits_per_pixel == 32 && image_->red_mask == 0xff0000 &&
                  image_->green_mask == 0xff00 && image_->blue_mask == 0xff &&
                  image_->byte_order == LSBFirst;
        XMapWindow(display_, window_);
        return !trap.failed();
    }

    void present(const PixelImage& picture, const CRect& area) override {
        // Clipping to both sizes keeps the loops inside the image and the picture. In a window 640
        // wide, an area from 600 to 700 becomes 600 to 640.
        const CRect r = area.intersection({0, 0, width_, height_}).intersection(picture.bounds());
        if (r.isEmpty()) return;
        for (int y = r.top; y < r.bottom; ++y) {
            const std::uint32_t* from = picture.row(y);
            if (direct_) {
                auto* to = reinterpret_cast<std::uint32_t*>(
                    image_->data + static_cast<std::size_t>(y) * image_->bytes_per_line);
                for (int x = r.left; x < r.right; ++x) to[x] = from[x];
            } else {
                for (int x = r.left; x < r.right; ++x) XPutPixel(image_, x, y, pixelOf(from[x]));
            }
        }
        ErrorTrap trap(display_);
        // The image mirrors the whole window, so source and destination offsets are the same.
        XPutImage(display_, window_, gc_, image_, r.left, r.top, r.left, r.top,
                  static_cast<unsigned>(r.width()), static_cast<unsigned>(r.height()));
        XFlush(display_);
    }

    std::uintptr_t nativeHandle() const override { return static_cast<std::uintptr_t>(window_); }

    void takeKeyFocus() override {
        // An embedded window gets keys only while it has the focus; it goes
        // back to the parent when the window goes.
        ErrorTrap trap(display_);
        XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
        XFlush(display_);
    }

    void pumpEvents(WindowEvents& events, bool input) override {
        ErrorTrap trap(display_);
        XEvent event;
        if (!input) {
            // A drag loop runs and reads the pointer itself: only repaint now,
            // everything else waits for the loop to end.
            while (XCheckTypedWindowEvent(display_, window_, Expose, &event)) expose(events, event);
            return;
        }
        while (XPending(display_) > 0) {
            XNextEvent(display_, &event);
            if (event.xany.window != window_) continue;
            switch (event.type) {
                case Expose:
                    expose(events, event);
                    break;
                case ButtonPress: {
                    const CPoint where{event.xbutton.x, event.xbutton.y};
                    const unsigned button = event.xbutton.button;
                    if (button == Button4 || button == Button5) {
                        events.windowWheel(where, button == Button4 ? 1.0f : -1.0f);
                        break;
                    }
                    long buttons = modifierButtons(event.xbutton.state);
                    if (button == Button1) buttons |= kLButton;
                    if (button == Button2) buttons |= kMButton;
                    if (button == Button3) buttons |= kRButton;
                    buttons = doubleClicks_.press(event.xbutton.time, where, buttons);
                    events.windowMouseDown({where, buttons});
                    break;
                }
                case MotionNotify:
                    events.windowMouseMoved({event.xmotion.x, event.xmotion.y});
                    break;
                case LeaveNotify:
                    // The pointer left the window: no rest there, no tooltip.
                    events.windowMouseMoved({-1, -1});
                    break;
                case KeyPress:
                    events.windowKeyDown(keyCodeOf(event.xkey));
                    break;
                case KeyRelease:
                    events.windowKeyUp(keyCodeOf(event.xkey));
                    break;
                default:
                    break;
            }
        }
    }

    // Asks the server directly instead of using queued events, so it also works while pumpEvents
    // holds input back. The position is relative to the window and can lie outside it, even be
    // negative.
    MouseState mouseState() override {
        Window root = 0, child = 0;
        int rootX = 0, rootY = 0, x = 0, y = 0;
        unsigned int mask = 0;
        ErrorTrap trap(display_);
        if (XQueryPointer(display_, window_, &root, &child, &rootX, &rootY, &x, &y, &mask)) {
            last_ = {{x, y}, modifierButtons(mask)};
        } else {
            // The last position is kept but no button counts as held, so a caller waiting for a
            // release gets one. A query that fails because the window is gone ends here too.
            last_.buttons = 0;  // the pointer is on another screen
        }
        return last_;
    }

    void sleep(int milliseconds) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }

    // A steady clock does not jump when the system time is set. Its starting point is arbitrary,
    // so only differences mean anything.
    std::uint64_t milliseconds() override {
        return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                              std::chrono::steady_clock::now().time_since_epoch())
                                              .count());
    }

private:
    // Turns position and size into edges, right and bottom exclusive: 30 by 40 pixels at (10, 20)
    // become {10, 20, 40, 60}.
    void expose(WindowEvents& events, const XEvent& event) {
        const XExposeEvent& e = event.xexpose;
        events.windowExposed({e.x, e.y, e.x + e.width, e.y + e.height});
    }

    // Scales each 8-bit channel to the visual's width and moves it into place. With 5-6-5 bits
    // 0xff8040 gives 31, 32 and 8, together 0xfc08. Wider channels are shifted up, so 0xff becomes
    // 1020 in 10 bits.
    unsigned long pixelOf(std::uint32_t rgb) const {
        auto channel = [](std::uint32_t value, int bits, int shift) {
            const unsigned long scaled = bits >= 8 ? value << (bits - 8) : value >> (8 - bits);
            return scaled << shift;
        };
        return channel((rgb >> 16) & 0xff, redBits_, redShift_) |
               channel((rgb >> 8) & 0xff, greenBits_, greenShift_) |
               channel(rgb & 0xff, blueBits_, blueShift_);
    }

    Display* display_;
    int width_;
    int height_;
    Window window_ = 0;
    Colormap colormap_ = 0;  // ours, where the parent's visual did not suit
    GC gc_ = nullptr;
    XImage* image_ = nullptr;
    bool direct_ = false;
    int redShift_ = 0, greenShift_ = 0, blueShift_ = 0;
    int redBits_ = 8, greenBits_ = 8, blueBits_ = 8;
    MouseState last_;
    DoubleClicks doubleClicks_;
};

}  // namespace

std::unique_ptr<WindowBackend> createPlatformWindow(void* parent, int width, int height) {
    // Hosts pass the parent's window id in the pointer argument.
    const auto parentWindow = static_cast<Window>(reinterpret_cast<std::uintptr_t>(parent));
    if (parentWindow == 0 || width <= 0 || height <= 0) return nullptr;
    // Our own connection: the host's Display, where it passes one, is not ours to use.
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return nullptr;
    auto window = std::make_unique<X11Window>(display, width, height);
    // Dropping the object frees whatever create() made and closes the connection, which it has
    // owned since its construction.
    if (!window->create(parentWindow)) return nullptr;
    return window;
}

// Returns 0.0 when there is no display or no usable setting, so callers must treat 0 as unknown.
double displayDpi(void* /*parent*/) {
    // Xft.dpi is one value for the whole display, the one desktops set for
    // their scaling; the screen's size in millimetres is too often invented.
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return 0.0;
    double dpi = 0.0;
    // The string belongs to the display: it must not be freed, nor read after XCloseDisplay.
    const char* resources = XResourceManagerString(display);
    if (resources != nullptr) {
        XrmInitialize();
        XrmDatabase database = XrmGetStringDatabase(resources);
        char* type = nullptr;
        XrmValue value{};
        if (database != nullptr &&
            XrmGetResource(database, "Xft.dpi", "Xft.Dpi", &type, &value) != 0 &&
            value.addr != nullptr) {
            char* end = nullptr;
            const double parsed = std::strtod(value.addr, &end);
            // Rejects text without a leading number, zero, negatives, infinity and NaN. "144"
            // gives 144.0. The value's text lies in the database, so it is parsed before the
            // database is destroyed.
            if (end != value.addr && parsed > 0.0 && parsed < 10000.0) dpi = parsed;
        }
        if (database != nullptr) XrmDestroyDatabase(database);
    }
    XCloseDisplay(display);
    return dpi;
}

}  // namespace vstgui
