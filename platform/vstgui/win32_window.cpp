// The Windows window: a child of the host's window. Its window procedure only
// takes notes: it queues the mouse and key messages for the editor's idle and
// paints from its own copy of what the frame presented, so that no view runs
// inside a message the host dispatches. While a drag loop runs, its pauses
// dispatch this window's messages themselves and hand the loop the queued mouse
// messages one by one, in the order they came.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/os/module_handle.h"
#include "platform/vstgui/cdraw_context.h"
#include "platform/vstgui/display.h"
#include "platform/vstgui/window_backend.h"

// Last: the system's macros would meet names of the toolkit's headers.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <windowsx.h>

namespace vstgui {

namespace {

constexpr long kButtonBits = kLButton | kMButton | kRButton;

// The module the window class belongs to: the library's, as its load-time hook
// recorded it; a program that links the toolkit itself registers under its own.
HINSTANCE instanceHandle() {
    auto* module = static_cast<HINSTANCE>(platform::moduleHandle());
    return module != nullptr ? module : ::GetModuleHandleA(nullptr);
}

LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// One window class for every window of this library, registered while one
// exists and given back with the last, so that the library can be unloaded and
// loaded again. Its name carries the module's address: another copy of the
// library in the process registers its own class.
class WindowClass {
public:
    // The class name, or null when the system refuses the class.
    static const char* acquire() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (users_ == 0) {
            std::snprintf(name_, sizeof name_, "KorvelinEditor%p",
                          static_cast<void*>(instanceHandle()));
            WNDCLASSEXA description{};
            description.cbSize = sizeof description;
            description.lpfnWndProc = windowProcedure;
            description.hInstance = instanceHandle();
            description.hCursor = ::LoadCursor(nullptr, IDC_ARROW);
            description.lpszClassName = name_;
            if (::RegisterClassExA(&description) == 0) return nullptr;
        }
        ++users_;
        return name_;
    }

    static void release() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (users_ > 0 && --users_ == 0) ::UnregisterClassA(name_, instanceHandle());
    }

private:
    static inline std::mutex mutex_;
    static inline int users_ = 0;
    static inline char name_[48] = {};
};

long buttonsOf(WPARAM wParam) {
    long buttons = 0;
    if (wParam & MK_LBUTTON) buttons |= kLButton;
    if (wParam & MK_MBUTTON) buttons |= kMButton;
    if (wParam & MK_RBUTTON) buttons |= kRButton;
    if (wParam & MK_SHIFT) buttons |= kShift;
    if (wParam & MK_CONTROL) buttons |= kControl;
    if (::GetKeyState(VK_MENU) < 0) buttons |= kAlt;
    return buttons;
}

CPoint pointOf(LPARAM lParam) { return {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}; }

unsigned char virtualKeyOf(WPARAM key, LPARAM lParam) {
    switch (key) {
        case VK_BACK:
            return VKEY_BACK;
        case VK_TAB:
            return VKEY_TAB;
        case VK_RETURN:
            // The keypad's Enter is the same key code with the extended bit.
            return (lParam & (1 << 24)) != 0 ? VKEY_ENTER : VKEY_RETURN;
        case VK_ESCAPE:
            return VKEY_ESCAPE;
        case VK_SPACE:
            return VKEY_SPACE;
        case VK_END:
            return VKEY_END;
        case VK_HOME:
            return VKEY_HOME;
        case VK_LEFT:
            return VKEY_LEFT;
        case VK_UP:
            return VKEY_UP;
        case VK_RIGHT:
            return VKEY_RIGHT;
        case VK_DOWN:
            return VKEY_DOWN;
        case VK_PRIOR:
            return VKEY_PAGEUP;
        case VK_NEXT:
            return VKEY_PAGEDOWN;
        default:
            return 0;
    }
}

VstKeyCode keyCodeOf(WPARAM key, LPARAM lParam) {
    VstKeyCode code;
    code.virt = virtualKeyOf(key, lParam);
    if (code.virt == 0) {
        // The key's unshifted character; letters in lower case, as hosts send them.
        const UINT character = ::MapVirtualKeyA(static_cast<UINT>(key), MAPVK_VK_TO_CHAR);
        if (character >= 'A' && character <= 'Z') {
            code.character = static_cast<long>(character - 'A' + 'a');
        } else if (character > 0 && character < 128) {
            code.character = static_cast<long>(character);  // dead keys have the high bit
        }
    }
    if (::GetKeyState(VK_SHIFT) < 0) code.modifier |= MODIFIER_SHIFT;
    if (::GetKeyState(VK_CONTROL) < 0) code.modifier |= MODIFIER_CONTROL;
    if (::GetKeyState(VK_MENU) < 0) code.modifier |= MODIFIER_ALTERNATE;
    return code;
}

class Win32Window final : public WindowBackend {
public:
    Win32Window(int width, int height)
        : width_(width),
          height_(height),
          shown_(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0) {}

    ~Win32Window() override {
        if (window_ != nullptr) {
            HWND window = window_;
            if (::DestroyWindow(window) == 0 && ::IsWindow(window)) {
                // Not the thread that made it: the window forgets us, and its own
                // thread closes it when it next reads its messages. The class
                // stays registered for it (and for the windows after it).
                ::SetWindowLongPtrA(window, GWLP_USERDATA, 0);
                ::PostMessageA(window, WM_CLOSE, 0, 0);
                classHeld_ = false;
            }
            window_ = nullptr;
        }
        if (classHeld_) WindowClass::release();
    }

    bool create(HWND parent) {
        if (::IsWindow(parent) == 0) return false;
        const char* className = WindowClass::acquire();
        if (className == nullptr) return false;
        classHeld_ = true;
        window_ = ::CreateWindowExA(0, className, "",
                                    WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0,
                                    width_, height_, parent, nullptr, instanceHandle(), this);
        return window_ != nullptr;
    }

    void present(const PixelImage& picture, const CRect& area) override {
        const CRect r = area.intersection({0, 0, width_, height_}).intersection(picture.bounds());
        if (r.isEmpty()) return;
        for (int y = r.top; y < r.bottom; ++y) {
            const std::uint32_t* from = picture.row(y);
            std::uint32_t* to = shown_.data() + static_cast<std::size_t>(y) * width_;
            for (int x = r.left; x < r.right; ++x) to[x] = from[x];
        }
        if (window_ == nullptr) return;
        const RECT changed{r.left, r.top, r.right, r.bottom};
        ::InvalidateRect(window_, &changed, FALSE);
        ::UpdateWindow(window_);  // painted now, as the X11 window is
    }

    void pumpEvents(WindowEvents& events, bool input) override {
        // Messages for this window that the host has not dispatched yet.
        dispatchOwnMessages();
        if (!input) return;  // a drag loop runs: it takes the mouse through sleep
        while (!queue_.empty()) {
            const Event event = queue_.front();
            queue_.pop_front();
            switch (event.kind) {
                case Event::kPress:
                    current_ = event.state;
                    ++pressDepth_;
                    events.windowMouseDown(event.state);
                    --pressDepth_;
                    break;
                case Event::kMove:
                    current_ = event.state;
                    events.windowMouseMoved(event.state.where);
                    break;
                case Event::kRelease:
                    current_ = event.state;
                    break;
                case Event::kWheel:
                    current_.where = event.state.where;
                    events.windowWheel(event.state.where, event.distance);
                    break;
                case Event::kKeyDown:
                    events.windowKeyDown(event.key);
                    break;
                case Event::kKeyUp:
                    events.windowKeyUp(event.key);
                    break;
            }
        }
    }

    MouseState mouseState() override { return current_; }

    void sleep(int milliseconds) override {
        dispatchOwnMessages();
        ::Sleep(static_cast<DWORD>(milliseconds > 0 ? milliseconds : 0));
        dispatchOwnMessages();
        if (pressDepth_ > 0) takeNextMouseEvent();
    }

    std::uint64_t milliseconds() override {
        return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                              std::chrono::steady_clock::now().time_since_epoch())
                                              .count());
    }

    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam) {
        switch (message) {
            case WM_LBUTTONDOWN:
            case WM_MBUTTONDOWN:
            case WM_RBUTTONDOWN:
                // Every message of the gesture comes here, also from outside the window.
                if (held_ == 0) ::SetCapture(window_);
                held_ = buttonsOf(wParam) & kButtonBits;
                ::SetFocus(window_);
                queueMouse(Event::kPress, pointOf(lParam),
                           doubleClicks_.press(static_cast<std::uint32_t>(::GetMessageTime()),
                                               pointOf(lParam), buttonsOf(wParam)));
                return 0;
            case WM_LBUTTONUP:
            case WM_MBUTTONUP:
            case WM_RBUTTONUP:
                queueMouse(Event::kRelease, pointOf(lParam), buttonsOf(wParam));
                held_ = buttonsOf(wParam) & kButtonBits;
                if (held_ == 0 && ::GetCapture() == window_) ::ReleaseCapture();
                return 0;
            case WM_MOUSEMOVE:
                queueMouse(Event::kMove, pointOf(lParam), buttonsOf(wParam));
                return 0;
            case WM_CAPTURECHANGED:
                // Taken away with buttons down (another window, a dialog): the
                // gesture ends here, or a drag loop would wait for a release that
                // never comes to this window.
                if (reinterpret_cast<HWND>(lParam) != window_ && held_ != 0) {
                    held_ = 0;
                    queueMouse(Event::kRelease, current_.where, 0);
                }
                return 0;
            case WM_MOUSEWHEEL: {
                POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};  // screen coordinates
                ::ScreenToClient(window_, &p);
                if (p.x < 0 || p.y < 0 || p.x >= width_ || p.y >= height_) break;  // the host's
                Event wheel;
                wheel.kind = Event::kWheel;
                wheel.state = {{p.x, p.y}, buttonsOf(GET_KEYSTATE_WPARAM(wParam))};
                wheel.distance = static_cast<float>(GET_WHEEL_DELTA_WPARAM(wParam)) / WHEEL_DELTA;
                queue_.push_back(wheel);
                return 0;
            }
            case WM_KEYDOWN:
            case WM_KEYUP: {
                Event key;
                key.kind = message == WM_KEYDOWN ? Event::kKeyDown : Event::kKeyUp;
                key.key = keyCodeOf(wParam, lParam);
                queue_.push_back(key);
                return 0;
            }
            case WM_GETDLGCODE:
                // A host whose window is a dialog leaves us the arrow keys and Tab.
                return DLGC_WANTALLKEYS | DLGC_WANTARROWS | DLGC_WANTCHARS;
            case WM_ERASEBKGND:
                return 1;  // the picture covers everything
            case WM_PAINT: {
                PAINTSTRUCT paintStruct;
                HDC context = ::BeginPaint(window_, &paintStruct);
                if (context != nullptr) paint(context, paintStruct.rcPaint);
                ::EndPaint(window_, &paintStruct);
                return 0;
            }
            case WM_PRINTCLIENT: {
                const RECT all{0, 0, width_, height_};
                paint(reinterpret_cast<HDC>(wParam), all);
                return 0;
            }
            case WM_NCDESTROY:
                // Destroyed with the host's window, or by our destructor.
                ::SetWindowLongPtrA(window_, GWLP_USERDATA, 0);
                if (held_ != 0) queueMouse(Event::kRelease, current_.where, 0);
                held_ = 0;
                window_ = nullptr;
                return 0;
            default:
                break;
        }
        return ::DefWindowProcA(window_, message, wParam, lParam);
    }

    void attach(HWND window) { window_ = window; }

private:
    struct Event {
        enum Kind { kPress, kMove, kRelease, kWheel, kKeyDown, kKeyUp } kind = kMove;
        MouseState state;
        float distance = 0.0f;
        VstKeyCode key;
    };

    void queueMouse(Event::Kind kind, CPoint where, long buttons) {
        Event event;
        event.kind = kind;
        event.state = {where, buttons};
        queue_.push_back(event);
    }

    void dispatchOwnMessages() {
        MSG message;
        while (window_ != nullptr && ::PeekMessageA(&message, window_, 0, 0, PM_REMOVE) != 0) {
            ::TranslateMessage(&message);
            ::DispatchMessageA(&message);
        }
    }

    // During a drag: the next mouse message is what the loop reads now. Keys
    // and wheel turns wait for the loop to end; so does a press after the release.
    void takeNextMouseEvent() {
        if ((current_.buttons & kButtonBits) == 0) return;
        for (auto it = queue_.begin(); it != queue_.end(); ++it) {
            if (it->kind == Event::kPress || it->kind == Event::kMove ||
                it->kind == Event::kRelease) {
                current_ = it->state;
                queue_.erase(it);
                return;
            }
        }
        if (window_ == nullptr) current_.buttons = 0;  // gone: no release will come
    }

    void paint(HDC context, const RECT& area) {
        const int left = std::max<int>(area.left, 0);
        const int top = std::max<int>(area.top, 0);
        const int right = std::min<int>(area.right, width_);
        const int bottom = std::min<int>(area.bottom, height_);
        if (right <= left || bottom <= top) return;
        // The rows of the area as a top-down image of their own, so that the
        // source rectangle is the whole height and no row order can confuse it.
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = width_;
        info.bmiHeader.biHeight = -(bottom - top);
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;  // 0x00RRGGBB, as the toolkit's pictures
        info.bmiHeader.biCompression = BI_RGB;
        ::StretchDIBits(context, left, top, right - left, bottom - top, left, 0, right - left,
                        bottom - top, shown_.data() + static_cast<std::size_t>(top) * width_, &info,
                        DIB_RGB_COLORS, SRCCOPY);
    }

    int width_;
    int height_;
    HWND window_ = nullptr;
    bool classHeld_ = false;
    std::vector<std::uint32_t> shown_;  // what the window shows, rows top to bottom
    std::deque<Event> queue_;           // messages not yet delivered to the frame
    MouseState current_;                // the mouse as the toolkit reads it
    DoubleClicks doubleClicks_;
    long held_ = 0;       // buttons down by the messages; capture while any
    int pressDepth_ = 0;  // a press is being delivered (its drag loop runs)
};

LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* creation = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        auto* owner = static_cast<Win32Window*>(creation->lpCreateParams);
        ::SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(owner));
        owner->attach(window);
    }
    auto* owner = reinterpret_cast<Win32Window*>(::GetWindowLongPtrA(window, GWLP_USERDATA));
    if (owner == nullptr) return ::DefWindowProcA(window, message, wParam, lParam);
    return owner->handle(message, wParam, lParam);
}

}  // namespace

std::unique_ptr<WindowBackend> createPlatformWindow(void* parent, int width, int height) {
    if (parent == nullptr || width <= 0 || height <= 0) return nullptr;
    auto window = std::make_unique<Win32Window>(width, height);
    if (!window->create(static_cast<HWND>(parent))) return nullptr;
    return window;
}

double displayDpi(void* parent) {
    // GetDpiForWindow and GetDpiForSystem came with Windows 10 (1607): looked up
    // by name, so that the library still loads on the systems before it.
    HMODULE user32 = ::GetModuleHandleA("user32.dll");
    if (user32 != nullptr) {
        using DpiForWindow = UINT(WINAPI*)(HWND);
        using DpiForSystem = UINT(WINAPI*)();
        const auto forWindow = reinterpret_cast<DpiForWindow>(
            reinterpret_cast<void*>(::GetProcAddress(user32, "GetDpiForWindow")));
        if (forWindow != nullptr && parent != nullptr) {
            const UINT dpi = forWindow(static_cast<HWND>(parent));
            if (dpi != 0) return static_cast<double>(dpi);
        }
        const auto forSystem = reinterpret_cast<DpiForSystem>(
            reinterpret_cast<void*>(::GetProcAddress(user32, "GetDpiForSystem")));
        if (forSystem != nullptr) {
            const UINT dpi = forSystem();
            if (dpi != 0) return static_cast<double>(dpi);
        }
    }
    // Older systems: the screen's logical pixels per inch.
    HDC screen = ::GetDC(nullptr);
    if (screen == nullptr) return 0.0;
    const int dpi = ::GetDeviceCaps(screen, LOGPIXELSX);
    ::ReleaseDC(nullptr, screen);
    return dpi > 0 ? static_cast<double>(dpi) : 0.0;
}

}  // namespace vstgui
