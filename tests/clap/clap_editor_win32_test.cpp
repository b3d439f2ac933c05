// The editor through the gui extension in a real Windows window (under Wine, on
// an X server such as Xvfb): this program is the host, with a top-level window
// of its own. The editor is embedded in it at its fixed size, idled by the
// host's timer, and gone again with its timer when destroyed, however often.
// Skipped where no window can be made (no display), unless the environment
// variable KORVELIN_NEED_DISPLAY is set.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "effect/parameters.h"
#include "tests/clap/clap_fixture.h"

namespace korvelin::testing {
namespace {

constexpr char kHostClass[] = "KorvelinClapTestHost";

// A host's top-level window, its client area the editor's size.
class HostWindow {
public:
    HostWindow() {
        WNDCLASSEXA description{};
        description.cbSize = sizeof description;
        description.lpfnWndProc = DefWindowProcA;
        description.hInstance = ::GetModuleHandleA(nullptr);
        description.lpszClassName = kHostClass;
        ::RegisterClassExA(&description);  // fails harmlessly for the second window
        // No frame and no activation: Wine then waits for no window manager.
        window_ =
            ::CreateWindowExA(0, kHostClass, "Korvelin host", WS_POPUP | WS_CLIPCHILDREN, 0, 0, 640,
                              420, nullptr, nullptr, ::GetModuleHandleA(nullptr), nullptr);
        if (window_ != nullptr) ::ShowWindow(window_, SW_SHOWNOACTIVATE);
    }
    ~HostWindow() {
        if (window_ != nullptr && ::IsWindow(window_)) ::DestroyWindow(window_);
    }
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    HWND handle() const { return window_; }
    int children() const {
        int count = 0;
        for (HWND child = ::GetWindow(window_, GW_CHILD); child != nullptr;
             child = ::GetWindow(child, GW_HWNDNEXT)) {
            ++count;
        }
        return count;
    }
    HWND editor() const { return ::GetWindow(window_, GW_CHILD); }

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

class ClapEditor : public ::testing::Test {
protected:
    void SetUp() override {
        if (host_.handle() == nullptr) {
            if (std::getenv("KORVELIN_NEED_DISPLAY") != nullptr) FAIL() << "no window can be made";
            GTEST_SKIP() << "no window can be made here (no display?)";
        }
        plugin_ = loadClap();
        ASSERT_NE(plugin_, nullptr);
        gui_ = plugin_->extension<clap::PluginGui>(clap::kExtGui);
        ASSERT_NE(gui_, nullptr);
    }
    const clap::Plugin* p() const { return plugin_->plugin(); }
    clap::Window window() const {
        clap::Window w{};
        w.api = "win32";
        w.win32 = host_.handle();
        return w;
    }

    HostWindow host_;
    std::unique_ptr<host::ClapPlugin> plugin_;
    const clap::PluginGui* gui_ = nullptr;
};

TEST_F(ClapEditor, OffersOnlyTheEmbeddedWin32Window) {
    EXPECT_TRUE(gui_->isApiSupported(p(), "win32", false));
    EXPECT_FALSE(gui_->isApiSupported(p(), "win32", true));
    EXPECT_FALSE(gui_->isApiSupported(p(), "x11", false));
    EXPECT_FALSE(gui_->isApiSupported(p(), "wayland", false));
    const char* api = nullptr;
    bool floating = true;
    ASSERT_TRUE(gui_->getPreferredApi(p(), &api, &floating));
    EXPECT_STREQ(api, "win32");
    EXPECT_FALSE(floating);
    EXPECT_FALSE(gui_->create(p(), "win32", true));
    EXPECT_FALSE(gui_->create(p(), "x11", false));
    // An X11 window handed to a Win32 editor is refused.
    ASSERT_TRUE(gui_->create(p(), "win32", false));
    clap::Window other = window();
    other.api = "x11";
    EXPECT_FALSE(gui_->setParent(p(), &other));
    EXPECT_EQ(host_.children(), 0);
    gui_->destroy(p());
}

TEST_F(ClapEditor, OpensInTheHostsWindowAndIdlesOnItsTimer) {
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(gui_->create(p(), "win32", false));
        ASSERT_EQ(plugin_->timers().size(), 1u) << "the idle timer";
        std::uint32_t w = 0, h = 0;
        ASSERT_TRUE(gui_->getSize(p(), &w, &h));
        EXPECT_EQ(w, 640u);
        EXPECT_EQ(h, 420u);
        const clap::Window parent = window();
        ASSERT_TRUE(gui_->setParent(p(), &parent));
        ASSERT_EQ(host_.children(), 1);
        RECT area{};
        ASSERT_TRUE(::GetClientRect(host_.editor(), &area));
        EXPECT_EQ(area.right - area.left, 640);
        EXPECT_EQ(area.bottom - area.top, 420);
        EXPECT_TRUE(gui_->show(p()));
        for (int i = 0; i < 5; ++i) {
            dispatchMessages();
            plugin_->fireTimers();
        }
        if (round == 1) EXPECT_TRUE(gui_->hide(p()));
        gui_->destroy(p());
        EXPECT_TRUE(plugin_->timers().empty());
        EXPECT_EQ(host_.children(), 0);
    }
}

TEST_F(ClapEditor, DestroyingThePluginWithTheEditorOpenClosesIt) {
    ASSERT_TRUE(gui_->create(p(), "win32", false));
    const clap::Window parent = window();
    ASSERT_TRUE(gui_->setParent(p(), &parent));
    ASSERT_EQ(host_.children(), 1);
    plugin_.reset();  // a host that forgot gui.destroy
    EXPECT_EQ(host_.children(), 0);
}

TEST_F(ClapEditor, AKnobTurnReachesTheHostAsAGestureAroundItsValue) {
    ASSERT_TRUE(gui_->create(p(), "win32", false));
    const clap::Window parent = window();
    ASSERT_TRUE(gui_->setParent(p(), &parent));
    ASSERT_TRUE(gui_->show(p()));
    dispatchMessages();
    plugin_->fireTimers();

    // The mouse wheel over the "lev" knob (the feedback level), in screen coordinates.
    POINT knob{118 + 15, 365 + 15};
    ASSERT_TRUE(::ClientToScreen(host_.editor(), &knob));
    ::PostMessageA(host_.editor(), WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA),
                   MAKELPARAM(knob.x, knob.y));
    for (int i = 0; i < 20 && plugin_->flushRequests() == 0; ++i) {
        dispatchMessages();
        plugin_->fireTimers();
        ::Sleep(10);
    }
    ASSERT_GT(plugin_->flushRequests(), 0) << "not processing: the host is asked to flush";

    host::ClapEventList none;
    host::ClapOutputEvents out;
    plugin_->flush(none, &out);
    ASSERT_EQ(out.events.size(), 3u);
    auto header = [&](int i) {
        return reinterpret_cast<const clap::EventHeader*>(out.events[i].data());
    };
    EXPECT_EQ(header(0)->type, clap::kEventParamGestureBegin);
    EXPECT_EQ(header(1)->type, clap::kEventParamValue);
    EXPECT_EQ(header(2)->type, clap::kEventParamGestureEnd);
    const auto* value = reinterpret_cast<const clap::EventParamValue*>(out.events[1].data());
    EXPECT_EQ(value->paramId, static_cast<clap::Id>(kFeedbackLevel));
    EXPECT_GT(value->value, 0.1);  // up from the default
    double now = 0;
    ASSERT_TRUE(plugin_->paramValue(kFeedbackLevel, &now));
    EXPECT_EQ(now, value->value);
    gui_->destroy(p());
}

}  // namespace
}  // namespace korvelin::testing
