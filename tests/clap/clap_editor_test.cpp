// The editor through the gui extension in a real X server: embedded in the
// host's window at its fixed size, idled by the host's timer, and gone again
// with its timer when destroyed, however often.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>

#include "effect/parameters.h"
#include "tests/clap/clap_fixture.h"
#include "tests/support/virtual_display.h"

// After the test framework: Xlib defines None, Bool and the like as macros.
#include <X11/Xlib.h>
#include <unistd.h>

namespace korvelin::testing {
namespace {

// Runs the plug-in's gui extension against a private X server, one server and one freshly loaded
// plug-in per test. The tests call the extension in a host's order (create, setParent, show,
// destroy) and stand in for the host's event loop with fireTimers. Results are read from both
// sides: window counts from the X server, and timers, flush, resize and rescan requests from the
// host object. Members are destroyed in reverse order, so the plug-in goes while the display still
// exists. gui_ is a plain pointer obtained from the plug-in and must not be used once plugin_ is
// reset.
class ClapEditor : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip or a fatal failure in SetUp keeps the test body from running, so the tests use
        // plugin_ and gui_ without checking them.
        if (!display_.start()) GTEST_SKIP() << "Xvfb is not available";
        plugin_ = loadClap();
        ASSERT_NE(plugin_, nullptr);
        gui_ = plugin_->extension<clap::PluginGui>(clap::kExtGui);
        ASSERT_NE(gui_, nullptr);
    }
    const clap::Plugin* p() const { return plugin_->plugin(); }

    VirtualDisplay display_;
    std::unique_ptr<host::ClapPlugin> plugin_;
    const clap::PluginGui* gui_ = nullptr;
};

TEST_F(ClapEditor, OffersOnlyTheEmbeddedX11Window) {
    EXPECT_TRUE(gui_->isApiSupported(p(), "x11", false));
    EXPECT_FALSE(gui_->isApiSupported(p(), "x11", true));
    EXPECT_FALSE(gui_->isApiSupported(p(), "wayland", true));
    EXPECT_FALSE(gui_->isApiSupported(p(), "win32", false));
    // Both start at the opposite of the expected answer, so the checks below pass only if the call
    // really wrote them.
    const char* api = nullptr;
    bool floating = true;
    ASSERT_TRUE(gui_->getPreferredApi(p(), &api, &floating));
    EXPECT_STREQ(api, "x11");
    EXPECT_FALSE(floating);
    std::uint32_t w = 0, h = 0;
    EXPECT_FALSE(gui_->getSize(p(), &w, &h)) << "no size before create";
    EXPECT_FALSE(gui_->create(p(), "x11", true));
    EXPECT_FALSE(gui_->create(p(), "cocoa", false));
}

TEST_F(ClapEditor, OpensInTheHostsWindowAndIdlesOnItsTimer) {
    // One plug-in instance serves all rounds, so anything left over from one editor would show in
    // the next round's counts.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(gui_->create(p(), "x11", false));
        ASSERT_EQ(plugin_->timers().size(), 1u) << "the idle timer";
        EXPECT_FALSE(gui_->setScale(p(), 2.0));
        EXPECT_FALSE(gui_->canResize(p()));
        std::uint32_t w = 0, h = 0;
        ASSERT_TRUE(gui_->getSize(p(), &w, &h));
        EXPECT_EQ(w, 640u);
        EXPECT_EQ(h, 420u);
        // One side too large and the other too small: 800 x 100 must come back as 640 x 420,
        // whichever way it is off.
        std::uint32_t aw = 800, ah = 100;
        ASSERT_TRUE(gui_->adjustSize(p(), &aw, &ah));
        EXPECT_EQ(aw, 640u);
        EXPECT_EQ(ah, 420u);
        EXPECT_TRUE(gui_->setSize(p(), 640, 420));
        EXPECT_FALSE(gui_->setSize(p(), 800, 600));

        clap::Window window{};
        // The api string tells the plug-in which kind of window handle the structure carries.
        window.api = "x11";
        window.x11 = display_.parentWindow();
        ASSERT_TRUE(gui_->setParent(p(), &window));
        EXPECT_EQ(display_.childWindows(), 1);
        EXPECT_TRUE(gui_->show(p()));
        for (int i = 0; i < 5; ++i) plugin_->fireTimers();
        if (round == 1) {
            EXPECT_TRUE(gui_->hide(p()));
        }
        // Destroyed while shown in the other rounds.
        gui_->destroy(p());
        // A timer left registered here would go on firing for an editor that no longer exists.
        EXPECT_TRUE(plugin_->timers().empty());
        EXPECT_EQ(display_.childWindows(), 0);
    }
}

TEST_F(ClapEditor, DestroyingThePluginWithTheEditorOpenClosesIt) {
    ASSERT_TRUE(gui_->create(p(), "x11", false));
    clap::Window window{};
    window.api = "x11";
    window.x11 = display_.parentWindow();
    ASSERT_TRUE(gui_->setParent(p(), &window));
    ASSERT_EQ(display_.childWindows(), 1);
    // From here on only display_ may be used, since gui_ came from the plug-in just destroyed.
    plugin_.reset();  // a host that forgot gui.destroy
    EXPECT_EQ(display_.childWindows(), 0);
}

// Follows one wheel step from the X server through the editor's idle timer to the events a flush
// hands the host.
TEST_F(ClapEditor, AKnobTurnReachesTheHostAsAGestureAroundItsValue) {
    ASSERT_TRUE(gui_->create(p(), "x11", false));
    clap::Window window{};
    window.api = "x11";
    window.x11 = display_.parentWindow();
    ASSERT_TRUE(gui_->setParent(p(), &window));
    ASSERT_TRUE(gui_->show(p()));
    plugin_->fireTimers();

    // The editor's window, inside the host's.
    auto* x = static_cast<Display*>(display_.hostDisplay());
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    // The server allocates no name for the editor's window, so it is found as the host window's
    // only child.
    ASSERT_TRUE(XQueryTree(x, display_.parentWindow(), &root, &parent, &children, &count));
    ASSERT_EQ(count, 1u);
    const ::Window editor = children[0];
    // Xlib allocated the list; the window's id was copied out first.
    XFree(children);

    // The mouse wheel over the "lev" knob (the feedback level).
    XEvent event{};
    event.xbutton.type = ButtonPress;
    event.xbutton.display = x;
    event.xbutton.window = editor;
    event.xbutton.x = 118 + 15;
    event.xbutton.y = 365 + 15;
    // X reports a wheel step up as a press of button 4.
    event.xbutton.button = Button4;
    XSendEvent(x, editor, False, ButtonPressMask, &event);
    // Returns once the server has handled the request, so the event is on its way before the
    // timers fire.
    XSync(x, False);
    // Delivery is asynchronous: up to 20 timer rounds, 10 ms apart, ending at the first flush
    // request.
    for (int i = 0; i < 20 && plugin_->flushRequests() == 0; ++i) {
        plugin_->fireTimers();
        usleep(10000);
    }
    ASSERT_GT(plugin_->flushRequests(), 0) << "not processing: the host is asked to flush";

    host::ClapEventList none;
    host::ClapOutputEvents out;
    plugin_->flush(none, &out);
    ASSERT_EQ(out.events.size(), 3u);
    // Each CLAP event begins with its header, so the type can be read from the raw bytes before
    // choosing the full structure.
    auto header = [&](int i) {
        return reinterpret_cast<const clap::EventHeader*>(out.events[i].data());
    };
    EXPECT_EQ(header(0)->type, clap::kEventParamGestureBegin);
    EXPECT_EQ(header(1)->type, clap::kEventParamValue);
    EXPECT_EQ(header(2)->type, clap::kEventParamGestureEnd);
    const auto* value = reinterpret_cast<const clap::EventParamValue*>(out.events[1].data());
    EXPECT_EQ(value->paramId, static_cast<clap::Id>(kFeedbackLevel));
    EXPECT_EQ(reinterpret_cast<const clap::EventParamGesture*>(out.events[0].data())->paramId,
              static_cast<clap::Id>(kFeedbackLevel));
    EXPECT_GT(value->value, 0.1);  // up from the default
    double now = 0;
    ASSERT_TRUE(plugin_->paramValue(kFeedbackLevel, &now));
    EXPECT_EQ(now, value->value);
    // Emptied so that anything found afterwards comes from the second flush.
    out.events.clear();
    plugin_->flush(none, &out);
    EXPECT_TRUE(out.events.empty()) << "each edit is sent once";
    gui_->destroy(p());
}

// A press of a button in a window, as the server would deliver it.
void press(Display* x, ::Window window, int atX, int atY, unsigned button) {
    XEvent event{};
    event.xbutton.type = ButtonPress;
    event.xbutton.display = x;
    event.xbutton.window = window;
    event.xbutton.x = atX;
    event.xbutton.y = atY;
    event.xbutton.button = button;
    event.xbutton.same_screen = True;
    XSendEvent(x, window, False, ButtonPressMask, &event);
    XSync(x, False);
}

::Window editorWindow(Display* x, ::Window parent) {
    ::Window root = 0, up = 0, *children = nullptr;
    unsigned count = 0;
    XQueryTree(x, parent, &root, &up, &children, &count);
    // Gives 0, no window, unless the parent has exactly one child.
    const ::Window editor = count == 1 ? children[0] : 0;
    if (children != nullptr) XFree(children);
    return editor;
}

TEST_F(ClapEditor, ASizeChosenInTheWindowIsAskedOfTheHostAndAProgramStepRescansTheValues) {
    // The editor's settings in a folder of this test's own.
    char folder[] = "/tmp/korvelin-clap-size.XXXXXX";
    // mkdtemp writes the final name over the X's, hence a writable array.
    ASSERT_NE(mkdtemp(folder), nullptr);
    // Set before create, so the new editor already finds it in the environment.
    setenv("XDG_CONFIG_HOME", folder, 1);
    ASSERT_TRUE(gui_->create(p(), "x11", false));
    clap::Window window{};
    window.api = "x11";
    window.x11 = display_.parentWindow();
    ASSERT_TRUE(gui_->setParent(p(), &window));
    plugin_->fireTimers();
    auto* x = static_cast<Display*>(display_.hostDisplay());
    // The bars' menu, and its "Editor Size: 150 %" (the seventh entry).
    press(x, editorWindow(x, display_.parentWindow()), 100, 150, Button3);
    // Lets the editor handle the first press and open the menu before the entry is clicked.
    plugin_->fireTimers();
    // y is 150 + 1 + 96 + 8 = 255: past six entries of 16 pixels and halfway into the seventh.
    press(x, editorWindow(x, display_.parentWindow()), 110, 150 + 1 + 6 * 16 + 8, Button1);
    for (int i = 0; i < 5; ++i) plugin_->fireTimers();
    const auto requests = plugin_->resizeRequests();
    ASSERT_EQ(requests.size(), 1u);
    // 640 x 420 at 150 % is 960 x 630.
    EXPECT_EQ(requests[0], std::make_pair(960u, 630u));
    std::uint32_t w = 0, h = 0;
    ASSERT_TRUE(gui_->getSize(p(), &w, &h));
    EXPECT_EQ(w, 960u);
    EXPECT_EQ(h, 630u);
    EXPECT_TRUE(gui_->setSize(p(), 960, 630));

    // The program's right button (at 150 %): program 2, and the host reads the values anew.
    const std::size_t rescans = plugin_->rescans().size();
    // Positions grow with the editor: 620, 78 at 100 % becomes 930, 117.
    press(x, editorWindow(x, display_.parentWindow()), 620 * 3 / 2, 78 * 3 / 2, Button1);
    plugin_->fireTimers();
    ASSERT_EQ(plugin_->rescans().size(), rescans + 1);
    EXPECT_EQ(plugin_->rescans().back(), static_cast<std::uint32_t>(clap::kParamRescanValues));
    EXPECT_GT(plugin_->dirtyMarks(), 0);
    gui_->destroy(p());
    std::filesystem::remove_all(folder);
    unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace korvelin::testing
