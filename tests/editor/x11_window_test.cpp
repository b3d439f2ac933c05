// The editor in a real X server: the host side makes a parent window, the built
// plug-in opens its editor inside it, and what the server shows is compared with
// the headless picture of the same code. Needs Xvfb; skipped where it is missing.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "editor/editor_settings.h"
#include "host/plugin_host.h"
#include "platform/vstgui/display.h"
#include "tests/editor/editor_harness.h"
#include "tests/editor/png_writer.h"
#include "tests/support/virtual_display.h"

// Last: Xlib's macros (None, Bool, Status) would trip the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace korvelin::testing {
namespace {

// Reading the parent also yields what its child windows show, so the caller sees the editor where
// it really sits. An image the server does not deliver comes back as an empty picture.
vstgui::PixelImage grab(Display* display, Window window, int width, int height) {
    vstgui::PixelImage picture(width, height);
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (image == nullptr) return {};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The fixed shifts suit a visual with eight bits per channel and red on top: 0x123456
            // splits into 0x12, 0x34 and 0x56. Alpha is set to 0 throughout.
            const unsigned long p = XGetPixel(image, x, y);
            picture.setPixel(x, y,
                             CColor{static_cast<unsigned char>((p & image->red_mask) >> 16),
                                    static_cast<unsigned char>((p & image->green_mask) >> 8),
                                    static_cast<unsigned char>(p & image->blue_mask), 0});
        }
    }
    XDestroyImage(image);
    return picture;
}

// Plays the host's idle loop on the calling thread. The sleeps leave time for server and editor to
// exchange events, so 8 rounds last at least 120 ms. The sync comes after the last round, so
// requests queued on this connection beforehand are not sure to reach the server until then.
void pump(host::Plugin& plugin, Display* display, int times) {
    for (int i = 0; i < times; ++i) {
        plugin.editorIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
    XSync(display, False);
}

TEST(X11Window, ShowsTheHeadlessPictureInTheHostsWindow) {
    if (findOnPath("Xvfb").empty()) GTEST_SKIP() << "Xvfb is not installed";
    testSettingsFolder();  // no settings file of the user's: 1x on this display
    VirtualDisplay server;
    ASSERT_TRUE(server.start());
    auto* display = static_cast<Display*>(server.hostDisplay());
    const Window parent = server.parentWindow();

    std::string error;
    // Declared after the server, so the plug-in object is destroyed first, while the display still
    // exists.
    auto plugin = host::Plugin::load(KORVELIN_PLUGIN_PATH, &error);
    ASSERT_NE(plugin, nullptr) << error;
    ASSERT_EQ(plugin->editorOpen(server.parent()), 1);
    pump(*plugin, display, 8);

    EditorHarness headless;
    headless.idle(2);
    // The grab takes the parent from its corner, not the editor's own window, so an editor placed
    // off the origin would also count as a difference.
    const vstgui::PixelImage shown = grab(display, parent, 640, 420);
    const std::string folder = KORVELIN_TEST_OUTPUT_DIR;
    EXPECT_TRUE(savePng(shown, folder + "/editor_x11.png"));
    EXPECT_TRUE(savePng(headless.frame().picture(), folder + "/editor_headless.png"));
    EXPECT_EQ(differingPixels(shown, headless.frame().picture()), 0);

    // A click on the decay tab, as the server delivers it to the editor's window.
    Window root = 0, up = 0, *children = nullptr;
    unsigned int count = 0;
    XQueryTree(display, parent, &root, &up, &children, &count);
    // Guards the index below: with no child there is no list to read, and with two it would be
    // unclear which one is the editor.
    ASSERT_EQ(count, 1u);
    const Window editorWindow = children[0];
    XFree(children);
    XEvent press{};
    press.xbutton.type = ButtonPress;
    press.xbutton.display = display;
    press.xbutton.window = editorWindow;
    press.xbutton.root = root;
    // Relative to the editor's window: x = 81, y = 100, the same point the headless editor is
    // clicked at further down.
    press.xbutton.x = 11 + 70;
    press.xbutton.y = 100;
    press.xbutton.button = Button1;
    press.xbutton.same_screen = True;
    XSendEvent(display, editorWindow, True, ButtonPressMask, &press);
    // Without this the event could still sit in Xlib's output buffer while the editor idles,
    // because pump syncs only at its end.
    XSync(display, False);
    pump(*plugin, display, 6);
    // The page parameter spreads the 13 key pages over 0 to 1, so decay, at index 1, reads 1/12.
    EXPECT_FLOAT_EQ(plugin->getParameter(kEditorPage), 1.0f / 12);

    headless.click({11 + 70, 100});
    headless.idle(2);
    const vstgui::PixelImage clicked = grab(display, parent, 640, 420);
    EXPECT_TRUE(savePng(clicked, folder + "/editor_x11_decay.png"));
    EXPECT_EQ(differingPixels(clicked, headless.frame().picture()), 0);

    plugin->editorClose();
    // Closing must take the editor's window out of the parent, which belongs to the host and
    // stays.
    EXPECT_EQ(server.childWindows(), 0);
}

TEST(X11Window, AParentThatIsNoWindowFailsTheOpenCleanly) {
    if (findOnPath("Xvfb").empty()) GTEST_SKIP() << "Xvfb is not installed";
    VirtualDisplay server;
    ASSERT_TRUE(server.start());
    EditorHarness h(false);
    // The window id travels in the pointer argument. Xlib's default handler ends the process on a
    // bad window, so an error let through would stop the whole test run rather than give a wrong
    // result.
    EXPECT_EQ(
        h.dispatch(vst2::effEditOpen, 0, 0, reinterpret_cast<void*>(std::uintptr_t{0x3fffff})), 0);
    EXPECT_EQ(h.editor().getFrame(), nullptr);
    // The failed open must leave the same instance able to open again, here without a parent.
    EXPECT_EQ(h.dispatch(vst2::effEditOpen), 1);
}

// Sets the server's resource database, as xrdb does: the RESOURCE_MANAGER
// property of the root window (null text: the property removed).
void setResources(Display* display, const char* text) {
    const Window root = DefaultRootWindow(display);
    if (text == nullptr) {
        XDeleteProperty(display, root, XA_RESOURCE_MANAGER);
    } else {
        // Format 8 makes the length a byte count, without the terminating zero. Replacing, not
        // appending, keeps an earlier case's text out of the next one.
        XChangeProperty(display, root, XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(text),
                        static_cast<int>(std::strlen(text)));
    }
    // Waits until the server has handled the change, so a read over another connection cannot
    // still see the old text.
    XSync(display, False);
}

TEST(X11Window, TheScaleFollowsXftDpiUnlessTheUserChoseOne) {
    if (findOnPath("Xvfb").empty()) GTEST_SKIP() << "Xvfb is not installed";
    testSettingsFolder();
    // A saved size outweighs the display's dpi, so a leftover file would hide what the rows below
    // test.
    std::filesystem::remove(editorSettingsPath());
    VirtualDisplay server;
    ASSERT_TRUE(server.start());
    auto* display = static_cast<Display*>(server.hostDisplay());
    std::string error;
    auto plugin = host::Plugin::load(KORVELIN_PLUGIN_PATH, &error);
    ASSERT_NE(plugin, nullptr) << error;
    struct Case {
        const char* resources;  // null: none at all
        double dpi;
        int width;
    };
    // 96 dpi is scale 1, so 192 doubles 640 to 1280. Missing or unreadable values give 0 dpi and
    // the plain width. The third row puts the entry between others, so it has to be found by name,
    // not by position.
    const Case cases[] = {
        {nullptr, 0.0, 640},
        {"Xft.dpi:\t96\n", 96.0, 640},
        {"Xft.antialias:\t1\nXft.dpi:\t192\nXft.hinting:\t1\n", 192.0, 1280},
        {"Xft.dpi: 144\n", 144.0, 960},  // 150 % desktops: 150 %
        {"Xft.dpi: 120\n", 120.0, 640},  // 125 %: 100 %
        {"Xft.dpi: lots\n", 0.0, 640},
        {"Xcursor.size: 48\n", 0.0, 640},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.resources != nullptr ? c.resources : "no resources");
        setResources(display, c.resources);
        EXPECT_EQ(vstgui::displayDpi(nullptr), c.dpi);
        vst2::ERect rect{};
        // One plug-in instance serves all rows, so the size has to follow the property as it is
        // now, not as it was at load.
        ASSERT_TRUE(plugin->editorRect(&rect));
        EXPECT_EQ(rect.right - rect.left, c.width);
        // Multiplying first keeps the integer division exact: 960 × 420 / 640 = 630, whereas 420 /
        // 640 alone would be 0.
        EXPECT_EQ(rect.bottom - rect.top, c.width * 420 / 640);
    }
    // Opened in the host's window on a 192 dpi display, the editor's window is 1280 × 840.
    setResources(display, "Xft.dpi: 192\n");
    ASSERT_EQ(plugin->editorOpen(server.parent()), 1);
    pump(*plugin, display, 2);
    Window root = 0, up = 0, *children = nullptr;
    unsigned int count = 0;
    XQueryTree(display, server.parentWindow(), &root, &up, &children, &count);
    ASSERT_EQ(count, 1u);
    int x = 0, y = 0;
    unsigned int width = 0, height = 0, border = 0, depth = 0;
    // Asks the server for the size, so the real window is tested and not just the rectangle the
    // plug-in reports.
    XGetGeometry(display, children[0], &root, &x, &y, &width, &height, &border, &depth);
    XFree(children);
    EXPECT_EQ(width, 1280u);
    EXPECT_EQ(height, 840u);
    plugin->editorClose();

    // The user's 100 % outweighs the display.
    std::filesystem::create_directories(std::filesystem::path(editorSettingsPath()).parent_path());
    // The display still says 192 dpi, which alone would give 1280, so a width of 640 can only come
    // from the saved choice.
    ASSERT_TRUE(writeEditorSize(editorSettingsPath(), EditorSize::kNormal));
    vst2::ERect rect{};
    ASSERT_TRUE(plugin->editorRect(&rect));
    EXPECT_EQ(rect.right, 640);
    std::filesystem::remove(editorSettingsPath());
}

}  // namespace
}  // namespace korvelin::testing
