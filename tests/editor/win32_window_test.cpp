// The editor in a real Windows window (under Wine, on an X server such as Xvfb):
// this program is the host. It makes a top-level window, the built library opens
// its editor inside it, and what the window shows is read back and compared with
// the headless picture of the same code. Messages are posted to the editor's
// window as the system would post them; the about box is answered by a watcher
// thread. Skipped where no window can be made (no display), unless the
// environment variable KORVELIN_NEED_DISPLAY is set.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/plugin_host.h"
#include "tests/editor/editor_harness.h"
#include "tests/editor/png_writer.h"
#include "tests/support/test_thread.h"

namespace korvelin::testing {
namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 420;
constexpr char kHostClass[] = "KorvelinTestHost";

LPARAM at(int x, int y) { return MAKELPARAM(x, y); }

// A host's top-level window, its client area the editor's size.
class HostWindow {
public:
    HostWindow() {
        WNDCLASSEXA description{};
        description.cbSize = sizeof description;
        description.lpfnWndProc = DefWindowProcA;
        description.hInstance = ::GetModuleHandleA(nullptr);
        description.hbrBackground = static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH));
        description.lpszClassName = kHostClass;
        ::RegisterClassExA(&description);  // fails harmlessly for the second window
        // Shown without frame or activation, so that Wine leaves it to no window
        // manager: there is none on the virtual server, and Wine would wait two
        // seconds for one to let the window go.
        const DWORD style = WS_POPUP | WS_CLIPCHILDREN;
        RECT frame{0, 0, kWidth, kHeight};
        ::AdjustWindowRectEx(&frame, style, FALSE, 0);
        window_ = ::CreateWindowExA(0, kHostClass, "Korvelin host", style, 0, 0,
                                    frame.right - frame.left, frame.bottom - frame.top, nullptr,
                                    nullptr, ::GetModuleHandleA(nullptr), nullptr);
        if (window_ != nullptr) {
            ::ShowWindow(window_, SW_SHOWNOACTIVATE);
            ::UpdateWindow(window_);
        }
    }
    ~HostWindow() { destroy(); }
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    HWND handle() const { return window_; }
    void destroy() {
        if (window_ != nullptr && ::IsWindow(window_)) ::DestroyWindow(window_);
        window_ = nullptr;
    }
    // The plug-in's window inside ours.
    HWND editor() const { return window_ != nullptr ? ::GetWindow(window_, GW_CHILD) : nullptr; }

private:
    HWND window_ = nullptr;
};

void dispatchMessages() {
    MSG message;
    while (::PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE) != 0) {
        ::TranslateMessage(&message);
        ::DispatchMessageA(&message);
    }
}

// A host's loop for a while: messages, then the editor's idle, at about 60 Hz.
void pump(host::Plugin& plugin, int times) {
    for (int i = 0; i < times; ++i) {
        dispatchMessages();
        plugin.editorIdle();
        ::Sleep(15);
    }
    dispatchMessages();
}

enum class Reading { kScreen, kPrinted };

// What the window's client area shows, read from its device context; or what
// the window paints when asked to print itself.
vstgui::PixelImage grab(HWND window, Reading reading = Reading::kScreen) {
    const int width = kWidth;
    const int height = kHeight;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    HDC source = ::GetDC(window);
    HDC memory = ::CreateCompatibleDC(source);
    void* bits = nullptr;
    HBITMAP dib = ::CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    vstgui::PixelImage picture;
    if (dib != nullptr && bits != nullptr) {
        HGDIOBJ previous = ::SelectObject(memory, dib);
        if (reading == Reading::kScreen) {
            ::BitBlt(memory, 0, 0, width, height, source, 0, 0, SRCCOPY);
        } else {
            ::PrintWindow(window, memory, PW_CLIENTONLY);
        }
        ::GdiFlush();
        picture = vstgui::PixelImage(width, height);
        const auto* pixels = static_cast<const std::uint32_t*>(bits);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                picture.row(y)[x] = pixels[static_cast<std::size_t>(y) * width + x] & 0xffffff;
            }
        }
        ::SelectObject(memory, previous);
        ::DeleteObject(dib);
    }
    ::DeleteDC(memory);
    ::ReleaseDC(window, source);
    return picture;
}

std::string outputPath(const char* name) {
    return std::string(KORVELIN_TEST_OUTPUT_DIR) + "/" + name;
}

std::string windowClass(HWND window) {
    char name[128] = {};
    ::GetClassNameA(window, name, sizeof name);
    return name;
}

std::string windowText(HWND window) {
    char text[1024] = {};
    ::GetWindowTextA(window, text, sizeof text);
    return text;
}

bool classRegistered(HINSTANCE module, const std::string& name) {
    WNDCLASSEXA description{};
    description.cbSize = sizeof description;
    return ::GetClassInfoExA(module, name.c_str(), &description) != 0;
}

int countCalls(host::Plugin& plugin, vst2::int32 opcode, vst2::int32 index) {
    int n = 0;
    for (const host::HostCall& c : plugin.calls()) n += c.opcode == opcode && c.index == index;
    return n;
}

// Waits on another thread than the host's, up to five seconds, for a condition.
template <typename Condition>
bool waitFor(Condition condition) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Stands in for the user at message boxes: finds each one this process shows,
// notes its caption, text and owner, and presses OK.
class MessageBoxAnswerer {
public:
    struct Sighting {
        std::string caption;
        std::string text;
        bool hasOwner = false;
    };

    MessageBoxAnswerer() : watcher_([this] { watch(); }) {}
    ~MessageBoxAnswerer() {
        stop_ = true;
        watcher_.join();
    }
    MessageBoxAnswerer(const MessageBoxAnswerer&) = delete;
    MessageBoxAnswerer& operator=(const MessageBoxAnswerer&) = delete;

    std::vector<Sighting> sightings() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return sightings_;
    }

private:
    static BOOL CALLBACK addBox(HWND window, LPARAM list) {
        DWORD process = 0;
        ::GetWindowThreadProcessId(window, &process);
        if (process == ::GetCurrentProcessId() && ::IsWindowVisible(window) &&
            windowClass(window) == "#32770") {
            reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
        }
        return TRUE;
    }
    static BOOL CALLBACK addStaticText(HWND child, LPARAM text) {
        if (windowClass(child) == "Static") {
            *reinterpret_cast<std::string*>(text) += windowText(child);
        }
        return TRUE;
    }

    void watch() {
        std::vector<HWND> answered;
        while (!stop_) {
            std::vector<HWND> boxes;
            ::EnumWindows(addBox, reinterpret_cast<LPARAM>(&boxes));
            for (HWND box : boxes) {
                if (std::find(answered.begin(), answered.end(), box) != answered.end()) continue;
                Sighting sighting;
                sighting.caption = windowText(box);
                ::EnumChildWindows(box, addStaticText, reinterpret_cast<LPARAM>(&sighting.text));
                sighting.hasOwner = ::GetWindow(box, GW_OWNER) != nullptr;
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    sightings_.push_back(sighting);
                }
                answered.push_back(box);
                ::PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                               reinterpret_cast<LPARAM>(::GetDlgItem(box, IDOK)));
            }
            answered.erase(std::remove_if(answered.begin(), answered.end(),
                                          [](HWND w) { return ::IsWindow(w) == 0; }),
                           answered.end());
            ::Sleep(10);
        }
    }

    mutable std::mutex mutex_;
    std::vector<Sighting> sightings_;
    std::atomic<bool> stop_{false};
    TestThread watcher_;
};

class Win32Window : public ::testing::Test {
protected:
    void SetUp() override {
        // The real pointer away from our windows: a window appearing under it
        // gets a mouse move of the system's own, without the buttons the
        // posted messages hold, which would end a posted drag.
        ::SetCursorPos(kWidth + 100, kHeight + 100);
        host_ = std::make_unique<HostWindow>();
        if (host_->handle() == nullptr) {
            // The runner that provides a display says so: there, no window is a fault.
            if (std::getenv("KORVELIN_NEED_DISPLAY") != nullptr) FAIL() << "no window can be made";
            GTEST_SKIP() << "no window can be made here (no display?)";
        }
        std::string error;
        plugin_ = host::Plugin::load(KORVELIN_PLUGIN_PATH, &error);
        ASSERT_NE(plugin_, nullptr) << error;
    }
    void TearDown() override {
        plugin_.reset();
        host_.reset();
    }

    // Opens the editor in the host window and lets it draw.
    HWND openEditor() {
        if (plugin_->editorOpen(host_->handle()) != 1) return nullptr;
        pump(*plugin_, 4);
        return host_->editor();
    }

    std::unique_ptr<HostWindow> host_;
    std::unique_ptr<host::Plugin> plugin_;
};

TEST_F(Win32Window, ShowsTheHeadlessPictureAndTakesAClick) {
    const HWND editor = openEditor();
    ASSERT_NE(editor, nullptr);
    RECT client{};
    ::GetClientRect(editor, &client);
    EXPECT_EQ(client.right, kWidth);
    EXPECT_EQ(client.bottom, kHeight);
    EXPECT_EQ(windowClass(editor).rfind("KorvelinEditor", 0), 0u) << windowClass(editor);

    EditorHarness headless;
    headless.idle(2);
    const vstgui::PixelImage shown = grab(host_->handle());
    EXPECT_TRUE(savePng(shown, outputPath("editor_win32.png")));
    EXPECT_TRUE(savePng(headless.frame().picture(), outputPath("editor_win32_headless.png")));
    EXPECT_EQ(differingPixels(shown, headless.frame().picture()), 0);
    // Asked to print itself (as hosts do for thumbnails) it gives the same picture.
    EXPECT_EQ(differingPixels(grab(editor, Reading::kPrinted), shown), 0);

    // A click on the decay tab, as the system posts it.
    ::PostMessageA(editor, WM_LBUTTONDOWN, MK_LBUTTON, at(11 + 70, 100));
    ::PostMessageA(editor, WM_LBUTTONUP, 0, at(11 + 70, 100));
    pump(*plugin_, 4);
    EXPECT_FLOAT_EQ(plugin_->getParameter(kEditorPage), 1.0f / 12);
    headless.click({11 + 70, 100});
    headless.idle(2);
    const vstgui::PixelImage clicked = grab(host_->handle());
    EXPECT_TRUE(savePng(clicked, outputPath("editor_win32_decay.png")));
    EXPECT_EQ(differingPixels(clicked, headless.frame().picture()), 0);
    EXPECT_EQ(::GetCapture(), nullptr);
}

TEST_F(Win32Window, ADragHoldsTheMouseAndPaintsAsItGoes) {
    const HWND editor = openEditor();
    ASSERT_NE(editor, nullptr);
    const DWORD hostThread = ::GetCurrentThreadId();
    // Bars 10 to 20, each a little higher than the one before.
    std::vector<CPoint> path;
    for (int bar = 10; bar <= 20; ++bar) {
        path.push_back({barColumn(bar) + 3, kBarsTop + 150 - 5 * bar});
    }

    // The user, on another thread: press, wait until the drag runs, move, let go.
    std::atomic<bool> captured{false};
    std::atomic<bool> paintedDuringDrag{false};
    TestThread user([&] {
        ::PostMessageA(editor, WM_LBUTTONDOWN, MK_LBUTTON, at(path[0].x, path[0].y));
        const bool began =
            waitFor([&] { return countCalls(*plugin_, vst2::audioMasterBeginEdit, 42) == 1; });
        GUITHREADINFO info{};
        info.cbSize = sizeof info;
        captured =
            began && ::GetGUIThreadInfo(hostThread, &info) != 0 && info.hwndCapture == editor;
        for (std::size_t i = 1; i < path.size(); ++i) {
            ::PostMessageA(editor, WM_MOUSEMOVE, MK_LBUTTON, at(path[i].x, path[i].y));
        }
        // The last bar, drawn up to the mouse while the button is still down.
        const CPoint last = path.back();
        paintedDuringDrag = waitFor([&] {
            const vstgui::PixelImage now = grab(editor);
            return !now.empty() && now.pixel(last.x, last.y + 2) != kPanelBrown &&
                   now.pixel(last.x, last.y - 3) == kPanelBrown;
        });
        ::PostMessageA(editor, WM_LBUTTONUP, 0, at(last.x, last.y));
    });
    // The host's loop; the drag runs inside one of its idle calls.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (countCalls(*plugin_, vst2::audioMasterEndEdit, 42) == 0 &&
           std::chrono::steady_clock::now() < end) {
        pump(*plugin_, 1);
    }
    user.join();
    pump(*plugin_, 2);
    EXPECT_TRUE(captured) << "the mouse was not captured during the drag";
    EXPECT_TRUE(paintedDuringDrag) << "the window did not show the drag before it ended";
    EXPECT_EQ(countCalls(*plugin_, vst2::audioMasterEndEdit, 42), 1);
    EXPECT_EQ(::GetCapture(), nullptr);

    EditorHarness headless;
    std::vector<MouseState> samples;
    for (const CPoint& p : path) samples.push_back({p, vstgui::kLButton});
    samples.push_back({path.back(), 0});
    headless.drag(samples);
    headless.idle(2);
    const vstgui::PixelImage shown = grab(host_->handle());
    EXPECT_TRUE(savePng(shown, outputPath("editor_win32_drag.png")));
    EXPECT_EQ(differingPixels(shown, headless.frame().picture()), 0);
}

TEST_F(Win32Window, KeysAndTheWheelReachTheKnobs) {
    const HWND editor = openEditor();
    ASSERT_NE(editor, nullptr);
    plugin_->setParameter(kVolume, 0.3f);
    plugin_->setParameter(kMix, 0.5f);
    pump(*plugin_, 2);
    plugin_->clearCalls();
    // The vol knob, added last, takes the arrow keys.
    ::PostMessageA(editor, WM_KEYDOWN, VK_UP, 1);
    ::PostMessageA(editor, WM_KEYUP, VK_UP, 1 | (1u << 30) | (1u << 31));
    pump(*plugin_, 2);
    EXPECT_NEAR(plugin_->getParameter(kVolume), 0.31f, 1e-6f);
    EXPECT_EQ(countCalls(*plugin_, vst2::audioMasterBeginEdit, 27), 1);
    EXPECT_EQ(countCalls(*plugin_, vst2::audioMasterEndEdit, 27), 1);

    // Two notches down over the mix knob; the wheel message carries screen coordinates.
    POINT over{551 + 15, 365 + 15};
    ::ClientToScreen(editor, &over);
    ::PostMessageA(editor, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-2 * WHEEL_DELTA)),
                   at(over.x, over.y));
    pump(*plugin_, 2);
    EXPECT_NEAR(plugin_->getParameter(kMix), 0.48f, 1e-6f);
    EXPECT_NEAR(plugin_->getParameter(kVolume), 0.31f, 1e-6f);
}

TEST_F(Win32Window, TheAboutBoxIsTheSystemsMessageBox) {
    const HWND editor = openEditor();
    ASSERT_NE(editor, nullptr);
    MessageBoxAnswerer user;
    ::PostMessageA(editor, WM_LBUTTONDOWN, MK_LBUTTON, at(60, 40));
    ::PostMessageA(editor, WM_LBUTTONUP, 0, at(60, 40));
    pump(*plugin_, 2);  // the about menu's popup, drawn in the window
    ::PostMessageA(editor, WM_LBUTTONDOWN, MK_LBUTTON, at(70, 48));
    ::PostMessageA(editor, WM_LBUTTONUP, 0, at(70, 48));
    pump(*plugin_, 2);  // the box is shown and answered inside this idle
    const auto seen = user.sightings();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].caption, "Korvelin");
    EXPECT_EQ(seen[0].text.rfind("Korvelin v0.93", 0), 0u) << seen[0].text;
    EXPECT_FALSE(seen[0].hasOwner);
    EXPECT_TRUE(plugin_->callsWithOpcode(vst2::audioMasterAutomate).empty());

    // The window works on afterwards, with the popup gone.
    ::PostMessageA(editor, WM_LBUTTONDOWN, MK_LBUTTON, at(11 + 70, 100));
    ::PostMessageA(editor, WM_LBUTTONUP, 0, at(11 + 70, 100));
    pump(*plugin_, 2);
    EXPECT_FLOAT_EQ(plugin_->getParameter(kEditorPage), 1.0f / 12);
    EditorHarness headless;
    headless.click({11 + 70, 100});
    headless.idle(2);
    EXPECT_EQ(differingPixels(grab(host_->handle()), headless.frame().picture()), 0);
}

TEST_F(Win32Window, ClosingGivesBackTheWindowAndTheLastGivesBackTheClass) {
    const HWND first = openEditor();
    ASSERT_NE(first, nullptr);
    const std::string className = windowClass(first);
    const auto module = reinterpret_cast<HINSTANCE>(::GetWindowLongPtrA(first, GWLP_HINSTANCE));
    ASSERT_TRUE(classRegistered(module, className));

    HostWindow secondHost;
    std::string error;
    auto second = host::Plugin::load(KORVELIN_PLUGIN_PATH, &error);
    ASSERT_NE(second, nullptr) << error;
    ASSERT_EQ(second->editorOpen(secondHost.handle()), 1);
    pump(*second, 2);
    const HWND secondEditor = secondHost.editor();
    ASSERT_NE(secondEditor, nullptr);
    EXPECT_EQ(windowClass(secondEditor), className);

    plugin_->editorClose();
    EXPECT_FALSE(::IsWindow(first));
    EXPECT_TRUE(classRegistered(module, className)) << "the second editor still uses it";
    EXPECT_TRUE(::IsWindow(secondEditor));

    // The host closes the effect without closing its editor first.
    second->close();
    EXPECT_FALSE(::IsWindow(secondEditor));
    EXPECT_FALSE(classRegistered(module, className));

    // And a new window after all that.
    const HWND again = openEditor();
    ASSERT_NE(again, nullptr);
    EditorHarness headless;
    headless.idle(2);
    EXPECT_EQ(differingPixels(grab(host_->handle()), headless.frame().picture()), 0);
}

TEST_F(Win32Window, AHostThatDestroysItsWindowFirst) {
    const HWND editor = openEditor();
    ASSERT_NE(editor, nullptr);
    const std::string className = windowClass(editor);
    const auto module = reinterpret_cast<HINSTANCE>(::GetWindowLongPtrA(editor, GWLP_HINSTANCE));
    host_->destroy();
    EXPECT_FALSE(::IsWindow(editor));
    plugin_->setParameter(kVolume, 0.9f);
    pump(*plugin_, 2);  // idle with the window gone
    plugin_->editorClose();
    EXPECT_FALSE(classRegistered(module, className));

    host_ = std::make_unique<HostWindow>();
    const HWND again = openEditor();
    ASSERT_NE(again, nullptr);
    EditorHarness headless;
    headless.setParameter(kVolume, 0.9f);
    headless.idle(2);
    EXPECT_EQ(differingPixels(grab(host_->handle()), headless.frame().picture()), 0);
}

TEST_F(Win32Window, AParentThatIsNoWindowFailsTheOpenCleanly) {
    HWND notAWindow = reinterpret_cast<HWND>(std::uintptr_t{0x3ffff0});
    ASSERT_FALSE(::IsWindow(notAWindow));
    EXPECT_EQ(plugin_->editorOpen(notAWindow), 0);
    plugin_->editorIdle();
    EXPECT_EQ(plugin_->dispatch(vst2::effEditKeyDown, 0, 12), 0);  // no window, no keys
    EXPECT_NE(openEditor(), nullptr);
}

}  // namespace
}  // namespace korvelin::testing
