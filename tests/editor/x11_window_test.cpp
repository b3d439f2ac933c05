// The editor in a real X server: the host side makes a parent window, the built
// plug-in opens its editor inside it, and what the server shows is compared with
// the headless picture of the same code. Needs Xvfb; skipped where it is missing.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>

#include "host/plugin_host.h"
#include "tests/editor/editor_harness.h"
#include "tests/editor/png_writer.h"

// Last: Xlib's macros (None, Bool, Status) would trip the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace korvelin::testing {
namespace {

std::string findOnPath(const char* program) {
    const char* path = std::getenv("PATH");
    std::string all = path != nullptr ? path : "/usr/bin:/bin";
    std::size_t from = 0;
    while (from <= all.size()) {
        const std::size_t end = all.find(':', from);
        const std::string dir = all.substr(from, end == std::string::npos ? end : end - from);
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        if (end == std::string::npos) break;
        from = end + 1;
    }
    return {};
}

// An X server of our own on a display number it picks itself.
class VirtualServer {
public:
    ~VirtualServer() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
    }

    bool start(const std::string& program) {
        int fds[2];
        if (pipe(fds) != 0) return false;
        pid_ = fork();
        if (pid_ < 0) return false;
        if (pid_ == 0) {
            close(fds[0]);
            const int quiet = open("/dev/null", O_WRONLY);
            if (quiet >= 0) {
                dup2(quiet, 1);
                dup2(quiet, 2);
            }
            const std::string fd = std::to_string(fds[1]);
            execl(program.c_str(), program.c_str(), "-displayfd", fd.c_str(), "-screen", "0",
                  "800x600x24", "-nolisten", "tcp", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        // The server writes its display number when it is ready.
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        while (poll(&p, 1, 20000) > 0) {
            char c = 0;
            if (read(fds[0], &c, 1) != 1 || c == '\n') break;
            number += c;
        }
        close(fds[0]);
        if (number.empty()) return false;
        display_ = ":" + number;
        return true;
    }

    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

vstgui::PixelImage grab(Display* display, Window window, int width, int height) {
    vstgui::PixelImage picture(width, height);
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (image == nullptr) return {};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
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

int differingPixels(const vstgui::PixelImage& a, const vstgui::PixelImage& b) {
    if (a.width() != b.width() || a.height() != b.height()) return -1;
    int n = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) n += a.pixel(x, y) == b.pixel(x, y) ? 0 : 1;
    }
    return n;
}

void pump(host::Plugin& plugin, Display* display, int times) {
    for (int i = 0; i < times; ++i) {
        plugin.editorIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
    XSync(display, False);
}

TEST(X11Window, ShowsTheHeadlessPictureInTheHostsWindow) {
    const std::string program = findOnPath("Xvfb");
    if (program.empty()) GTEST_SKIP() << "Xvfb is not installed";
    VirtualServer server;
    ASSERT_TRUE(server.start(program));
    setenv("DISPLAY", server.display().c_str(), 1);
    Display* display = XOpenDisplay(server.display().c_str());
    ASSERT_NE(display, nullptr);
    const Window parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 640, 420,
                                              0, BlackPixel(display, 0), WhitePixel(display, 0));
    XMapWindow(display, parent);
    XSync(display, False);

    std::string error;
    auto plugin = host::Plugin::load(KORVELIN_PLUGIN_PATH, &error);
    ASSERT_NE(plugin, nullptr) << error;
    void* parentPointer = reinterpret_cast<void*>(static_cast<std::uintptr_t>(parent));
    ASSERT_EQ(plugin->editorOpen(parentPointer), 1);
    pump(*plugin, display, 8);

    EditorHarness headless;
    headless.idle(2);
    const vstgui::PixelImage shown = grab(display, parent, 640, 420);
    const std::string folder = KORVELIN_TEST_OUTPUT_DIR;
    EXPECT_TRUE(savePng(shown, folder + "/editor_x11.png"));
    EXPECT_TRUE(savePng(headless.frame().picture(), folder + "/editor_headless.png"));
    EXPECT_EQ(differingPixels(shown, headless.frame().picture()), 0);

    // A click on the decay tab, as the server delivers it to the editor's window.
    Window root = 0, up = 0, *children = nullptr;
    unsigned int count = 0;
    XQueryTree(display, parent, &root, &up, &children, &count);
    ASSERT_EQ(count, 1u);
    const Window editorWindow = children[0];
    XFree(children);
    XEvent press{};
    press.xbutton.type = ButtonPress;
    press.xbutton.display = display;
    press.xbutton.window = editorWindow;
    press.xbutton.root = root;
    press.xbutton.x = 11 + 70;
    press.xbutton.y = 100;
    press.xbutton.button = Button1;
    press.xbutton.same_screen = True;
    XSendEvent(display, editorWindow, True, ButtonPressMask, &press);
    XSync(display, False);
    pump(*plugin, display, 6);
    EXPECT_FLOAT_EQ(plugin->getParameter(1), 1.0f / 12);

    headless.click({11 + 70, 100});
    headless.idle(2);
    const vstgui::PixelImage clicked = grab(display, parent, 640, 420);
    EXPECT_TRUE(savePng(clicked, folder + "/editor_x11_decay.png"));
    EXPECT_EQ(differingPixels(clicked, headless.frame().picture()), 0);

    plugin->editorClose();
    plugin.reset();
    XDestroyWindow(display, parent);
    XCloseDisplay(display);
}

TEST(X11Window, AParentThatIsNoWindowFailsTheOpenCleanly) {
    const std::string program = findOnPath("Xvfb");
    if (program.empty()) GTEST_SKIP() << "Xvfb is not installed";
    VirtualServer server;
    ASSERT_TRUE(server.start(program));
    setenv("DISPLAY", server.display().c_str(), 1);
    EditorHarness h(false);
    EXPECT_EQ(
        h.dispatch(vst2::effEditOpen, 0, 0, reinterpret_cast<void*>(std::uintptr_t{0x3fffff})), 0);
    EXPECT_EQ(h.editor().getFrame(), nullptr);
    EXPECT_EQ(h.dispatch(vst2::effEditOpen), 1);
}

}  // namespace
}  // namespace korvelin::testing
