// The editor through the view in a real Windows window (under Wine, on an X
// server such as Xvfb): this program is the host, with a top-level window of its
// own. The editor is embedded in it at its size, idled by its own timer on this
// thread's messages, and gone again when removed, however often. Skipped where no
// window can be made (no display), unless KORVELIN_NEED_DISPLAY is set.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>

#include "host/vst3_host.h"

namespace korvelin::testing {
namespace {

using namespace vst3;

constexpr char kHostClass[] = "KorvelinVst3TestHost";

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

class Vst3Editor : public ::testing::Test {
protected:
    void SetUp() override {
        if (host_.handle() == nullptr) {
            if (std::getenv("KORVELIN_NEED_DISPLAY") != nullptr) FAIL() << "no window can be made";
            GTEST_SKIP() << "no window can be made here (no display?)";
        }
        std::string error;
        module_ = host::Vst3Module::open(KORVELIN_VST3_BUNDLE, &error);
        ASSERT_NE(module_, nullptr) << error;
        plugin_ = host::Vst3Plugin::create(*module_, &error);
        ASSERT_NE(plugin_, nullptr) << error;
    }
    void TearDown() override {
        plugin_.reset();
        module_.reset();
    }
    IPlugView* createView() {
        IEditController* c = plugin_->controller();
        return c->vtbl->createView(c, "editor");
    }

    HostWindow host_;
    std::unique_ptr<host::Vst3Module> module_;
    std::unique_ptr<host::Vst3Plugin> plugin_;
};

TEST_F(Vst3Editor, OpensInTheHostsWindowOnly) {
    IPlugView* view = createView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->vtbl->isPlatformTypeSupported(view, kPlatformTypeHWND), kResultTrue);
    EXPECT_EQ(view->vtbl->isPlatformTypeSupported(view, kPlatformTypeX11EmbedWindowID),
              kResultFalse);
    EXPECT_NE(view->vtbl->attached(view, host_.handle(), kPlatformTypeX11EmbedWindowID), kResultOk);
    EXPECT_EQ(host_.children(), 0);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(view->vtbl->setFrame(view, reinterpret_cast<IPlugFrame*>(plugin_->frame())),
                  kResultOk);
        ViewRect size{};
        ASSERT_EQ(view->vtbl->getSize(view, &size), kResultOk);
        EXPECT_EQ(size.right - size.left, 640);
        EXPECT_EQ(size.bottom - size.top, 420);
        ASSERT_EQ(view->vtbl->attached(view, host_.handle(), kPlatformTypeHWND), kResultOk);
        ASSERT_EQ(host_.children(), 1);
        RECT area{};
        ASSERT_TRUE(::GetClientRect(host_.editor(), &area));
        EXPECT_EQ(area.right - area.left, 640);
        EXPECT_EQ(area.bottom - area.top, 420);
        // The editor idles on a timer of this thread's: its messages run it.
        for (int i = 0; i < 5; ++i) {
            dispatchMessages();
            ::Sleep(35);
        }
        dispatchMessages();
        ASSERT_EQ(view->vtbl->removed(view), kResultOk);
        EXPECT_EQ(host_.children(), 0);
        view->vtbl->setFrame(view, nullptr);
    }
    view->vtbl->release(view);
}

}  // namespace
}  // namespace korvelin::testing
