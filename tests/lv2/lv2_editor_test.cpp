// The LV2 editor in a real X server: opened inside the host's parent window
// through instance access, its knobs writing control ports.
#include <gtest/gtest.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/ui/ui.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "effect/lv2/control_ports.h"
#include "tests/lv2/lv2_host.h"
#include "tests/support/virtual_display.h"

// After the test framework: Xlib defines None, Bool and the like as macros.
#include <X11/Xlib.h>
#include <unistd.h>

namespace korvelin::testing {
namespace {

// What the editor told the host.
struct HostSide {
    struct Write {
        std::uint32_t port;
        float value;
    };
    std::vector<Write> writes;
    std::vector<std::pair<std::uint32_t, bool>> touches;
    int width = 0, height = 0;

    // The editor passes the HostSide back as its controller pointer. Format 0 means a plain float;
    // a call with another format or size is still recorded, with the value 0, so it shows in the
    // number of writes.
    static void write(LV2UI_Controller controller, std::uint32_t port, std::uint32_t size,
                      std::uint32_t format, const void* buffer) {
        auto* host = static_cast<HostSide*>(controller);
        float value = 0.0f;
        if (format == 0 && size == sizeof value) std::memcpy(&value, buffer, sizeof value);
        host->writes.push_back({port, value});
    }
    static void touch(LV2UI_Feature_Handle handle, std::uint32_t port, bool grabbed) {
        static_cast<HostSide*>(handle)->touches.emplace_back(port, grabbed);
    }
    static int resize(LV2UI_Feature_Handle handle, int width, int height) {
        auto* host = static_cast<HostSide*>(handle);
        host->width = width;
        host->height = height;
        return 0;
    }
};

// SetUp loads the plug-in and finds the editor's descriptor; a test then sets parent_.data, calls
// open and ends with cleanup. The feature structs are members because the editor calls resize and
// touch after open has returned.
class Lv2Editor : public ::testing::Test {
protected:
    void SetUp() override {
        if (!display_.start()) GTEST_SKIP() << "Xvfb is not available";
        plugin_ = std::make_unique<Lv2Plugin>(KORVELIN_LV2_BINARY, 44100.0);
        ASSERT_TRUE(plugin_->ok()) << plugin_->error();
        using Entry = const LV2UI_Descriptor* (*)(std::uint32_t);
        // The editor comes from the library already loaded for the plug-in, since instance access
        // hands it a pointer to that library's own instance.
        const auto entry = reinterpret_cast<Entry>(plugin_->library().symbol("lv2ui_descriptor"));
        ASSERT_NE(entry, nullptr);
        ui_ = entry(0);
        ASSERT_NE(ui_, nullptr);
        EXPECT_STREQ(ui_->URI, lv2::kEditorUri);
        EXPECT_EQ(entry(1), nullptr);
    }

    LV2UI_Handle open(bool instanceAccess, LV2UI_Widget* widget) {
        std::vector<const LV2_Feature*> features = {&parent_, &resize_, &touch_};
        if (instanceAccess) {
            // The handle exists only once SetUp has loaded the plug-in, so it is filled in here
            // and not where the member is declared.
            instance_.data = plugin_->handle();
            features.push_back(&instance_);
        }
        features.push_back(nullptr);
        return ui_->instantiate(ui_, lv2::kPluginUri, "", HostSide::write, &host_, widget,
                                features.data());
    }

    VirtualDisplay display_;
    std::unique_ptr<Lv2Plugin> plugin_;
    const LV2UI_Descriptor* ui_ = nullptr;
    HostSide host_;
    LV2UI_Resize resizeData_{&host_, HostSide::resize};
    LV2UI_Touch touchData_{&host_, HostSide::touch};
    LV2_Feature parent_{LV2_UI__parent, nullptr};
    LV2_Feature resize_{LV2_UI__resize, &resizeData_};
    LV2_Feature touch_{LV2_UI__touch, &touchData_};
    LV2_Feature instance_{LV2_INSTANCE_ACCESS_URI, nullptr};
};

TEST_F(Lv2Editor, WithoutInstanceAccessThereIsNoEditor) {
    parent_.data = display_.parent();
    LV2UI_Widget widget = nullptr;
    EXPECT_EQ(open(false, &widget), nullptr);
    EXPECT_EQ(display_.childWindows(), 0);
}

TEST_F(Lv2Editor, KnobsWriteTheirPortsAndTheWindowGoesWithTheEditor) {
    parent_.data = display_.parent();
    LV2UI_Widget widget = nullptr;
    LV2UI_Handle handle = open(true, &widget);
    ASSERT_NE(handle, nullptr);
    EXPECT_NE(widget, nullptr);
    EXPECT_EQ(display_.childWindows(), 1);
    EXPECT_EQ(host_.width, 640);
    EXPECT_EQ(host_.height, 420);
    const auto* idle =
        static_cast<const LV2UI_Idle_Interface*>(ui_->extension_data(LV2_UI__idleInterface));
    ASSERT_NE(idle, nullptr);
    // idle returns 0 while the editor is open; another value would mean it was closed.
    EXPECT_EQ(idle->idle(handle), 0);

    // The mouse wheel over the "lev" knob (parameter 18, the first control port).
    auto* x = static_cast<Display*>(display_.hostDisplay());
    XEvent event{};
    event.xbutton.type = ButtonPress;
    event.xbutton.display = x;
    event.xbutton.window = static_cast<Window>(reinterpret_cast<std::uintptr_t>(widget));
    event.xbutton.x = 118 + 15;
    event.xbutton.y = 365 + 15;
    event.xbutton.button = Button4;
    XSendEvent(x, event.xbutton.window, False, ButtonPressMask, &event);
    // XSync returns once the server has handled the request, so the event is sent out before idle
    // looks for it.
    XSync(x, False);
    // The event may still take a moment to arrive, so idle is tried up to 20 times, 10 ms apart,
    // about 0.2 s in all; the first write ends the loop.
    for (int i = 0; i < 20 && host_.writes.empty(); ++i) {
        idle->idle(handle);
        usleep(10000);
    }
    ASSERT_EQ(host_.writes.size(), 1u);
    EXPECT_EQ(host_.writes[0].port, static_cast<std::uint32_t>(lv2::kFirstControlPort));
    EXPECT_GT(host_.writes[0].value, 0.1f);  // up from the default
    ASSERT_EQ(host_.touches.size(), 2u);
    EXPECT_EQ(host_.touches[0], std::make_pair(std::uint32_t{lv2::kFirstControlPort}, true));
    EXPECT_EQ(host_.touches[1], std::make_pair(std::uint32_t{lv2::kFirstControlPort}, false));

    // A port the host moves is shown without a write back.
    const float value = 0.9f;
    // Format 0 is a float here too. An editor that wrote the value back would send the host its
    // own change again.
    ui_->port_event(handle, lv2::kFirstControlPort + 1, sizeof value, 0, &value);
    idle->idle(handle);
    EXPECT_EQ(host_.writes.size(), 1u);

    ui_->cleanup(handle);
    EXPECT_EQ(display_.childWindows(), 0);
}

// A press of a button in a window, as the server would deliver it.
void press(Display* x, LV2UI_Widget widget, int atX, int atY, unsigned button) {
    XEvent event{};
    event.xbutton.type = ButtonPress;
    event.xbutton.display = x;
    event.xbutton.window = static_cast<Window>(reinterpret_cast<std::uintptr_t>(widget));
    event.xbutton.x = atX;
    event.xbutton.y = atY;
    event.xbutton.button = button;
    event.xbutton.same_screen = True;
    XSendEvent(x, event.xbutton.window, False, ButtonPressMask, &event);
    XSync(x, False);
}

Window onlyChild(Display* x, Window parent) {
    Window root = 0, up = 0, *children = nullptr;
    unsigned count = 0;
    XQueryTree(x, parent, &root, &up, &children, &count);
    // With no child, or more than one, the result is 0, so a window comes back only when there is
    // no choice to make.
    const Window child = count == 1 ? children[0] : 0;
    if (children != nullptr) XFree(children);
    return child;
}

TEST_F(Lv2Editor, ASizeChosenInTheWindowReachesTheHostAsUiResize) {
    // mkdtemp writes the real name over the six X characters, so this has to be an array and not a
    // pointer to a literal.
    char folder[] = "/tmp/korvelin-lv2-size.XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    // Set before open, so that settings looked up there start from an empty folder.
    setenv("XDG_CONFIG_HOME", folder, 1);
    parent_.data = display_.parent();
    LV2UI_Widget widget = nullptr;
    LV2UI_Handle handle = open(true, &widget);
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(host_.width, 640);
    const auto* idle =
        static_cast<const LV2UI_Idle_Interface*>(ui_->extension_data(LV2_UI__idleInterface));
    auto* x = static_cast<Display*>(display_.hostDisplay());
    // The bars' menu, its "Editor Size: 150 %", then "Editor Size: 100 %" at that size.
    press(x, widget, 100, 150, Button3);
    idle->idle(handle);
    // 1 pixel, six rows of 16 and half a row make 105 below the first click: the middle of the
    // seventh row, at y 255.
    press(x, widget, 110, 150 + 1 + 6 * 16 + 8, Button1);
    for (int i = 0; i < 3; ++i) idle->idle(handle);
    EXPECT_EQ(host_.width, 960);
    EXPECT_EQ(host_.height, 630);
    // The server is asked for the child again, so the test does not rely on the first window still
    // being there after the resize.
    const auto child = reinterpret_cast<LV2UI_Widget>(
        static_cast<std::uintptr_t>(onlyChild(x, display_.parentWindow())));
    press(x, child, 150, 225, Button3);
    idle->idle(handle);
    // Five rows lie above this time, all at 1.5 scale: 1 + 80 + 8 = 89, and 3 * 89 / 2 is 133 in
    // whole numbers, so y is 358.
    press(x, child, 165, 225 + 3 * (1 + 5 * 16 + 8) / 2, Button1);
    for (int i = 0; i < 3; ++i) idle->idle(handle);
    EXPECT_EQ(host_.width, 640);
    EXPECT_EQ(host_.height, 420);

    // A program stepped to in the window: the host's ports take its values.
    host_.writes.clear();
    press(x,
          reinterpret_cast<LV2UI_Widget>(
              static_cast<std::uintptr_t>(onlyChild(x, display_.parentWindow()))),
          620, 78, Button1);
    idle->idle(handle);
    EXPECT_EQ(host_.writes.size(), static_cast<std::size_t>(lv2::kNumControlPorts));
    ui_->cleanup(handle);
    std::filesystem::remove_all(folder);
    unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace korvelin::testing
