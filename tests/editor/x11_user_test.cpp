// The built plug-in's editor in a real X server, used as a user uses it: the
// pointer moved and its buttons held through the server's test extension, from
// a thread of its own while the host idles the editor, and what the screen
// shows read back from the root window. Needs Xvfb; skipped where it is missing.
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "editor/editor_settings.h"
#include "editor/layout.h"
#include "effect/parameters.h"
#include "host/plugin_host.h"
#include "tests/editor/editor_harness.h"
#include "tests/editor/png_writer.h"
#include "tests/support/virtual_display.h"

// Last: Xlib's macros (None, Bool, Status) would trip the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace korvelin::testing {
namespace {

// What the screen shows in an area of the root window.
vstgui::PixelImage grabRoot(Display* display, vstgui::CRect area) {
    XSync(display, False);
    const Window root = DefaultRootWindow(display);
    vstgui::PixelImage picture(area.width(), area.height());
    XImage* image =
        XGetImage(display, root, area.left, area.top, static_cast<unsigned>(area.width()),
                  static_cast<unsigned>(area.height()), AllPlanes, ZPixmap);
    if (image == nullptr) return {};
    for (int y = 0; y < area.height(); ++y) {
        for (int x = 0; x < area.width(); ++x) {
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

// The user's hand: a connection of its own that moves the pointer and presses
// the buttons as the server's devices would. Root coordinates; the host's
// parent window sits at the root's origin.
class Hand {
public:
    explicit Hand(const std::string& name) : display_(XOpenDisplay(name.c_str())) {}
    ~Hand() {
        if (display_ != nullptr) XCloseDisplay(display_);
    }
    Hand(const Hand&) = delete;
    Hand& operator=(const Hand&) = delete;

    void moveTo(int x, int y) {
        XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
        settle();
    }
    void press(unsigned button = Button1) {
        XTestFakeButtonEvent(display_, button, True, CurrentTime);
        settle();
    }
    void release(unsigned button = Button1) {
        XTestFakeButtonEvent(display_, button, False, CurrentTime);
        settle();
    }
    // The last move of a stroke and the button up at once, as a quick hand lets go.
    void releaseAt(int x, int y, unsigned button = Button1) {
        XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
        XTestFakeButtonEvent(display_, button, False, CurrentTime);
        settle();
    }
    void click(int x, int y, unsigned button = Button1) {
        moveTo(x, y);
        press(button);
        release(button);
    }
    // A key with the keys held while it is pressed (Shift_L, Control_L ...).
    void key(KeySym key, std::vector<KeySym> held = {}) {
        for (KeySym k : held) fakeKey(k, true);
        fakeKey(key, true);
        fakeKey(key, false);
        for (auto k = held.rbegin(); k != held.rend(); ++k) fakeKey(*k, false);
    }
    void hold(KeySym key, bool down) { fakeKey(key, down); }
    // What the user sees now, while a button may be held.
    vstgui::PixelImage look(vstgui::CRect area) { return grabRoot(display_, area); }

private:
    void fakeKey(KeySym key, bool down) {
        XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, key), down ? True : False,
                          CurrentTime);
        settle();
    }
    // The editor reads the pointer every few milliseconds: each step is seen.
    void settle() {
        XSync(display_, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }

    Display* display_;
};

class EditorInServer : public ::testing::Test {
protected:
    void SetUp() override {
        if (findOnPath("Xvfb").empty()) GTEST_SKIP() << "Xvfb is not installed";
        testSettingsFolder();
        std::filesystem::remove(editorSettingsPath());
        ASSERT_TRUE(server_.start("1600x1000x24"));
        display_ = static_cast<Display*>(server_.hostDisplay());
        int event = 0, error = 0, major = 0, minor = 0;
        if (!XTestQueryExtension(display_, &event, &error, &major, &minor)) {
            GTEST_SKIP() << "the server has no test extension";
        }
        std::string message;
        plugin_ = host::Plugin::load(KORVELIN_PLUGIN_PATH, &message);
        ASSERT_NE(plugin_, nullptr) << message;
    }
    void TearDown() override {
        if (plugin_ != nullptr) plugin_->editorClose();
        std::filesystem::remove(editorSettingsPath());
    }

    void open() {
        ASSERT_EQ(plugin_->editorOpen(server_.parent()), 1);
        pump(4);
    }
    void pump(int times) {
        for (int i = 0; i < times; ++i) {
            plugin_->editorIdle();
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
        }
        XSync(display_, False);
    }
    // The user's actions, played on their own thread while the host idles the
    // editor (a drag loop holds the host's thread until the button is up).
    void play(const std::function<void(Hand&)>& actions) {
        std::atomic<bool> done{false};
        std::thread user([&] {
            Hand hand(server_.name());
            actions(hand);
            done = true;
        });
        while (!done) pump(1);
        user.join();
        pump(6);
    }
    // What the screen shows: the root window, over the parent's area.
    vstgui::PixelImage screen(int width = 640, int height = 420) {
        return grabRoot(display_, {0, 0, width, height});
    }
    void save(const vstgui::PixelImage& picture, const char* name) {
        EXPECT_TRUE(savePng(picture, std::string(KORVELIN_TEST_OUTPUT_DIR) + "/" + name));
    }

    VirtualDisplay server_;
    Display* display_ = nullptr;
    std::unique_ptr<host::Plugin> plugin_;
};

vstgui::PixelImage crop(const vstgui::PixelImage& picture, const vstgui::CRect& area) {
    vstgui::PixelImage part(area.width(), area.height());
    for (int y = 0; y < area.height(); ++y) {
        for (int x = 0; x < area.width(); ++x) {
            part.setPixel(x, y, picture.pixel(area.left + x, area.top + y));
        }
    }
    return part;
}

// The bars' heights as the screen shows them: for each bar the filled rows of
// its middle column, counted up from the bottom.
std::vector<int> barHeights(const vstgui::PixelImage& picture, int scale = 1) {
    std::vector<int> heights;
    for (int bar = 0; bar < 88; ++bar) {
        const int x = (kBarsLeft + 7 * bar + 4) * scale;
        int h = 0;
        for (int y = (kBarsTop + 198) * scale - 1; y >= (kBarsTop + 21) * scale; --y) {
            if (picture.pixel(x, y) == kPanelBrown) break;
            ++h;
        }
        heights.push_back(h);
    }
    return heights;
}

// The heights a page's values give, as the bars draw them (h - 1 rows).
std::vector<int> heightsOf(const float* values) {
    std::vector<int> heights;
    for (int k = 0; k < 88; ++k) {
        const int h = static_cast<int>(std::floor(198.0f * values[k]));
        heights.push_back(std::min(std::max(h - 1, 0), 197 - 20));
    }
    return heights;
}

constexpr int kPanTab = 11 + 290 + 10;
constexpr int kTabRow = 100;

TEST_F(EditorInServer, TheTabsAndTheBarsShowOnePageAfterReopeningAndAResize) {
    open();
    play([](Hand& hand) { hand.click(kPanTab, kTabRow); });
    ASSERT_FLOAT_EQ(plugin_->getParameter(kEditorPage), 8.0f / 12);
    EditorHarness reference;
    float pan[88];
    reference.effect().keyValues(kindOfPage(8), pan);

    plugin_->editorClose();
    open();
    const vstgui::PixelImage reopened = screen();
    save(reopened, "editor_x11_reopened_pan.png");
    EXPECT_EQ(barHeights(reopened), heightsOf(pan)) << "the bars show the pan page";
    reference.click({kPanTab, kTabRow});
    reference.idle(2);
    EXPECT_EQ(differingPixels(reopened, reference.frame().picture()), 0);

    // The menu's "Editor Size: 200 %" (its eighth entry) makes the window anew at twice the size.
    XResizeWindow(display_, server_.parentWindow(), 1280, 840);
    play([](Hand& hand) {
        hand.click(100, 150, Button3);
        hand.click(110, 150 + 1 + 7 * 16 + 8);
    });
    const vstgui::PixelImage doubled = screen(1280, 840);
    save(doubled, "editor_x11_resized_pan.png");
    std::vector<int> halved;
    for (int h : barHeights(doubled, 2)) halved.push_back(h / 2);
    EXPECT_EQ(halved, heightsOf(pan)) << "the bars show the pan page at 200 %";
}

constexpr int kDecayTab = 11 + 49 + 10;

TEST_F(EditorInServer, AFastStrokeSetsEveryBarItCrossesAndAShiftStrokeMovesThemAll) {
    open();
    // On the decay page, whose bars all stand at 0.96: a level stroke at half height,
    // the pointer read 10 pixels apart, from the first bar to the last.
    const int half = kBarsTop + 100;
    play([&](Hand& hand) {
        hand.click(kDecayTab, kTabRow);
        hand.moveTo(kBarsLeft + 2, half);
        hand.press();
        for (int x = kBarsLeft + 12; x < kBarsLeft + 616; x += 10) hand.moveTo(x, half);
        hand.releaseAt(kBarsLeft + 614, half);
    });
    const vstgui::PixelImage stroked = screen();
    save(stroked, "editor_x11_stroke.png");
    EXPECT_EQ(barHeights(stroked), std::vector<int>(88, 98)) << "every bar at 0.5";

    // Shift held: 50 pixels down moves every bar by a quarter, the last step
    // and the button's release coming at once.
    play([&](Hand& hand) {
        hand.hold(XK_Shift_L, true);
        hand.moveTo(kBarsLeft + 300, half);
        hand.press();
        hand.moveTo(kBarsLeft + 300, half + 20);
        hand.releaseAt(kBarsLeft + 300, half + 50);
        hand.hold(XK_Shift_L, false);
    });
    const vstgui::PixelImage moved = screen();
    save(moved, "editor_x11_shift_stroke.png");
    EXPECT_EQ(barHeights(moved), std::vector<int>(88, 48)) << "every bar at 0.25";
}

// A knob's middle: lev at (133, 380), vol at (601, 380).
constexpr int kLevX = 133;
constexpr int kVolX = 601;
constexpr int kKnobY = 380;

TEST_F(EditorInServer, AKnobFollowsAVerticalDragByAFixedAmountWhereverItIsPressed) {
    open();
    // A press 12 pixels right of lev's middle takes nothing from the angle.
    play([](Hand& hand) { hand.click(kLevX + 12, kKnobY); });
    EXPECT_EQ(plugin_->getParameter(kFeedbackLevel), 0.1f);
    // 100 pixels up add 0.5, from any point of the knob; down take it off.
    struct Case {
        int parameter;
        int x, y;
        int distance;  // up
        float from, to;
        bool shift;
    };
    const Case cases[] = {
        {kFeedbackLevel, kLevX + 12, kKnobY - 8, 100, 0.1f, 0.6f, false},
        {kVolume, kVolX - 13, kKnobY + 13, -100, 1.0f, 0.5f, false},
        {kVolume, kVolX, kKnobY - 14, -100, 0.5f, 0.45f, true},  // Shift: a tenth
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.parameter);
        ASSERT_EQ(plugin_->getParameter(c.parameter), c.from);
        play([&](Hand& hand) {
            if (c.shift) hand.hold(XK_Shift_L, true);
            hand.moveTo(c.x, c.y);
            hand.press();
            for (int step = 1; step <= 4; ++step) hand.moveTo(c.x, c.y - c.distance * step / 4);
            hand.release();
            if (c.shift) hand.hold(XK_Shift_L, false);
        });
        EXPECT_NEAR(plugin_->getParameter(c.parameter), c.to, 1e-6f);
    }
    save(screen(), "editor_x11_knobs.png");
    // A double click gives the parameter's default back.
    play([](Hand& hand) {
        hand.click(kVolX, kKnobY);
        hand.click(kVolX, kKnobY);
    });
    EXPECT_EQ(plugin_->getParameter(kVolume), 1.0f);
}

// The read-out over the bars, as the editor draws a text there: the small font
// in the bars' yellow on their brown, from the label's place.
constexpr vstgui::CRect kReadoutArea{kBarsLeft + 6, kBarsTop + 2, kBarsLeft + 200, kBarsTop + 18};
vstgui::PixelImage readoutPicture(const std::string& text) {
    vstgui::COffscreenContext image(nullptr, 617, 200, kPanelBrown);
    image.setFont(vstgui::kNormalFontSmall);
    image.setFontColor(kPanelYellow);
    image.drawString(text.c_str(), {6, 0, 200, 20}, false, vstgui::kLeftText);
    vstgui::PixelImage area(kReadoutArea.width(), kReadoutArea.height());
    for (int y = 0; y < area.height(); ++y) {
        for (int x = 0; x < area.width(); ++x)
            area.setPixel(x, y, image.picture().pixel(6 + x, 2 + y));
    }
    return area;
}

TEST_F(EditorInServer, TheReadOutsNameAPitchBarsNoteAndFrequencyAndATimeKnobsSamples) {
    open();
    // Bar 45 (A3, 220 Hz in the standard tuning) pressed at row 111: the pitch
    // value 1 - 111/200, a frequency of 12 × 682^v Hz.
    const float level = 1.0f - 111.0f / 200.0f;
    const double frequency = 12.0 * std::pow(682.0, static_cast<double>(level));
    char expected[96];
    std::snprintf(expected, sizeof expected, "key 45: A3 %+.0f c, %.1f Hz",
                  1200.0 * std::log2(frequency / 220.0), frequency);
    vstgui::PixelImage seenBar;
    vstgui::PixelImage seenKnob;
    play([&](Hand& hand) {
        hand.moveTo(kBarsLeft + 45 * 7 + 3, kBarsTop + 111);
        hand.press();
        seenBar = hand.look(kReadoutArea);
        hand.release();
        // The D knob (0.05, 2205 samples) 20 pixels up: 0.15, 6615 samples.
        hand.moveTo(358, kKnobY);
        hand.press();
        hand.moveTo(358, kKnobY - 20);
        seenKnob = hand.look(kReadoutArea);
        hand.release();
    });
    save(seenBar, "editor_x11_readout_pitch.png");
    save(seenKnob, "editor_x11_readout_knob.png");
    EXPECT_EQ(differingPixels(seenBar, readoutPicture(expected)), 0) << expected;
    EXPECT_EQ(differingPixels(seenKnob, readoutPicture("D: 6615 samples")), 0);
    EXPECT_NEAR(plugin_->getParameter(kFeedbackDecay), 0.15f, 1e-6f);
}

TEST_F(EditorInServer, ADoubleClickOpensAnEntryThatTakesANumberInTheUnit) {
    open();
    // The D knob: a double click gives its default and opens the entry; 4410 samples
    // typed are 0.1 of the 44100 its unit counts.
    play([](Hand& hand) {
        hand.click(358, kKnobY);
        hand.click(358, kKnobY);
        for (KeySym k : {XK_4, XK_4, XK_1, XK_0}) hand.key(k);
        hand.key(XK_Return);
    });
    EXPECT_NEAR(plugin_->getParameter(kFeedbackDecay), 0.1f, 1e-6f);
    // Bar 45 on the pitch page: 440 Hz typed is the octave above its map's pitch.
    vstgui::PixelImage entry;
    play([&](Hand& hand) {
        hand.click(kBarsLeft + 45 * 7 + 3, kBarsTop + 150);
        hand.click(kBarsLeft + 45 * 7 + 3, kBarsTop + 150);
        for (KeySym k : {XK_4, XK_4, XK_0}) hand.key(k);
        entry = hand.look({0, 0, 640, 420});
        hand.key(XK_Return);
    });
    save(entry, "editor_x11_entry.png");
    const vstgui::PixelImage shown = screen();
    const float value = pitchValue(440.0);
    EXPECT_EQ(barHeights(shown)[45], static_cast<int>(std::floor(198.0f * value)) - 1);
}

TEST_F(EditorInServer, UndoAndRedoFromTheKeyboardGiveTheChunksBackByteForByte) {
    open();
    play([](Hand& hand) { hand.click(kDecayTab, kTabRow); });
    const std::vector<std::uint8_t> before = plugin_->getChunk(true);
    play([](Hand& hand) {
        // A stroke over twenty bars, then lev dragged up.
        hand.moveTo(kBarsLeft + 100, kBarsTop + 120);
        hand.press();
        hand.moveTo(kBarsLeft + 240, kBarsTop + 60);
        hand.release();
        hand.moveTo(kLevX, kKnobY);
        hand.press();
        hand.moveTo(kLevX, kKnobY - 40);
        hand.release();
    });
    const std::vector<std::uint8_t> after = plugin_->getChunk(true);
    ASSERT_NE(after, before);
    EXPECT_NEAR(plugin_->getParameter(kFeedbackLevel), 0.3f, 1e-6f);
    play([](Hand& hand) {
        hand.key(XK_z, {XK_Control_L});
        hand.key(XK_z, {XK_Control_L});
    });
    EXPECT_TRUE(plugin_->getChunk(true) == before) << "two steps undone";
    save(screen(), "editor_x11_undone.png");
    play([](Hand& hand) {
        hand.key(XK_z, {XK_Control_L, XK_Shift_L});
        hand.key(XK_y, {XK_Control_L});
    });
    EXPECT_TRUE(plugin_->getChunk(true) == after) << "and done again";
}

TEST_F(EditorInServer, TheProgramsNameShowsAndItsButtonsStepThroughThePrograms) {
    plugin_->setProgram(2);
    plugin_->setProgramName("Third");
    open();
    const vstgui::CRect area{layout::kProgramLeft, layout::kProgramTop, layout::kProgramRight,
                             layout::kProgramBottom};
    EditorHarness reference;
    reference.dispatch(vst2::effSetProgram, 0, 2);
    reference.dispatch(vst2::effSetProgramName, 0, 0, const_cast<char*>("Third"));
    reference.idle(2);
    EXPECT_EQ(reference.editor().getProgramStepper()->text(), "3: Third");
    const vstgui::PixelImage shown = screen();
    EXPECT_EQ(differingPixels(crop(shown, area), crop(reference.frame().picture(), area)), 0);

    // The right button: the next program; the left one twice: two back.
    const int middle = (layout::kProgramTop + layout::kProgramBottom) / 2;
    play([&](Hand& hand) { hand.click(layout::kProgramRight - 8, middle); });
    EXPECT_EQ(plugin_->getProgram(), 3);
    play([&](Hand& hand) {
        hand.click(layout::kProgramLeft + 8, middle);
        hand.moveTo(layout::kProgramLeft + 8, middle + 6);  // not a double click
        hand.click(layout::kProgramLeft + 8, middle - 6);
    });
    EXPECT_EQ(plugin_->getProgram(), 1);
    save(screen(), "editor_x11_program.png");
}

TEST_F(EditorInServer, ShowsWholeInsideAParentOfDepth32) {
    XVisualInfo info{};
    if (XMatchVisualInfo(display_, DefaultScreen(display_), 32, TrueColor, &info) == 0) {
        GTEST_SKIP() << "the server has no visual of depth 32";
    }
    // A host's window with alpha, as toolkits that draw translucent windows make them.
    const Window root = DefaultRootWindow(display_);
    XSetWindowAttributes attributes{};
    attributes.colormap = XCreateColormap(display_, root, info.visual, AllocNone);
    attributes.border_pixel = 0;
    attributes.background_pixel = 0;
    const Window parent =
        XCreateWindow(display_, root, 0, 0, 640, 420, 0, 32, InputOutput, info.visual,
                      CWColormap | CWBorderPixel | CWBackPixel, &attributes);
    XRaiseWindow(display_, parent);
    XMapWindow(display_, parent);
    XSync(display_, False);
    ASSERT_EQ(plugin_->editorOpen(reinterpret_cast<void*>(static_cast<std::uintptr_t>(parent))), 1);
    pump(6);
    Window up = 0, *children = nullptr;
    unsigned count = 0;
    Window top = 0;
    XQueryTree(display_, parent, &top, &up, &children, &count);
    ASSERT_EQ(count, 1u);
    XWindowAttributes editor{};
    XGetWindowAttributes(display_, children[0], &editor);
    XFree(children);
    // Our pixels carry no alpha a compositor could take as transparent: a 24-bit window.
    EXPECT_EQ(editor.depth, 24);
    const vstgui::PixelImage shown = screen();
    save(shown, "editor_x11_depth32.png");
    EditorHarness reference;
    reference.idle(2);
    EXPECT_EQ(differingPixels(shown, reference.frame().picture()), 0);
    plugin_->editorClose();
    XDestroyWindow(display_, parent);
    XFreeColormap(display_, attributes.colormap);
}

TEST_F(EditorInServer, ATooltipShowsAfterTheUsualRestAndGoesWithThePointer) {
    open();
    const vstgui::PixelImage before = screen();
    play([](Hand& hand) { hand.moveTo(kLevX, kKnobY); });
    // Not at once: the pointer must rest.
    EXPECT_EQ(differingPixels(screen(), before), 0);
    for (int i = 0; i < 60; ++i) pump(1);  // about a second
    const vstgui::PixelImage shown = screen();
    save(shown, "editor_x11_tooltip.png");
    EditorHarness reference;
    reference.idle(2);
    reference.window().queueMove({kLevX, kKnobY});
    reference.idle();
    reference.window().advanceClock(vstgui::CFrame::kTooltipDelayMs);
    reference.idle();
    ASSERT_EQ(reference.frame().tooltipText(),
              "Feedback level: feedback level (used squared); now 0.01 gain");
    EXPECT_EQ(differingPixels(shown, reference.frame().picture()), 0);
    play([](Hand& hand) { hand.moveTo(kLevX + 200, kKnobY - 200); });
    pump(4);
    EXPECT_EQ(differingPixels(screen(), before), 0) << "gone with the pointer";
}

#if defined(KORVELIN_LV2_FOLDER)
// A program of the test's own, its output thrown away; stopped by its id.
class Child {
public:
    Child(const std::vector<std::string>& arguments) {
        pid_ = fork();
        if (pid_ == 0) {
            const int quiet = open("/dev/null", O_WRONLY);
            if (quiet >= 0) {
                dup2(quiet, 1);
                dup2(quiet, 2);
            }
            std::vector<char*> argv;
            for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execvp(argv[0], argv.data());
            _exit(127);
        }
    }
    ~Child() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

private:
    pid_t pid_ = -1;
};

// The top-level window whose name is given, and its size.
bool topLevelSize(Display* display, const char* name, unsigned* width, unsigned* height) {
    Window root = DefaultRootWindow(display), up = 0, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, root, &root, &up, &children, &count) == 0) return false;
    bool found = false;
    for (unsigned i = 0; i < count && !found; ++i) {
        char* title = nullptr;
        if (XFetchName(display, children[i], &title) != 0 && title != nullptr) {
            if (std::string(title) == name) {
                int x = 0, y = 0;
                unsigned border = 0, depth = 0;
                Window r = 0;
                XGetGeometry(display, children[i], &r, &x, &y, width, height, &border, &depth);
                found = true;
            }
            XFree(title);
        }
    }
    if (children != nullptr) XFree(children);
    return found;
}

TEST_F(EditorInServer, JalvsWindowTakesEachSizeChosenInTheEditor) {
    if (findOnPath("jalv.gtk3").empty() || findOnPath("jackd").empty()) {
        GTEST_SKIP() << "jalv.gtk3 or jackd is not installed";
    }
    const std::string server = "korvelin-editor-" + std::to_string(getpid());
    setenv("JACK_DEFAULT_SERVER", server.c_str(), 1);
    setenv("LV2_PATH", KORVELIN_LV2_FOLDER, 1);
    Child jack({"jackd", "--no-realtime", "-n", server, "-d", "dummy", "-r", "48000", "-p", "256"});
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    Child jalv({"jalv.gtk3", "urn:korvelin:comb-resonator"});
    // jalv's window: a title bar of its own over the editor (GTK's menu), at the root's origin.
    unsigned width = 0, height = 0;
    for (int i = 0;
         i < 100 &&
         !(topLevelSize(display_, "Korvelin Comb Resonator", &width, &height) && width >= 640);
         ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_EQ(width, 640u) << "jalv showed no editor";
    const int menuBar = static_cast<int>(height) - 420;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // Up to 150 % and 200 %. (Back down to 100 %, jalv is asked for 640 × 420
    // too, but a GTK window that has grown keeps its size.)
    struct Case {
        int entry;  // of the size entries: 150 %, 200 %
        unsigned width, height;
    };
    const Case cases[] = {{6, 960, 630}, {7, 1280, 840}};
    int percent = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        Hand hand(server_.name());
        // The bars' menu at unit (100, 150) and its entry, in the window's pixels.
        const int x = vstgui::pixelOf(100, percent);
        const int y = menuBar + vstgui::pixelOf(150, percent);
        hand.click(x, y, Button3);
        hand.click(x + vstgui::pixelOf(10, percent),
                   menuBar + vstgui::pixelOf(150 + 1 + c.entry * 16 + 8, percent));
        for (int i = 0; i < 40; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (topLevelSize(display_, "Korvelin Comb Resonator", &width, &height) &&
                width == c.width) {
                break;
            }
        }
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(static_cast<int>(height) - menuBar, static_cast<int>(c.height));
        percent = static_cast<int>(c.width * 100 / 640);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        if (c.width == 960) save(screen(960, 630 + menuBar), "editor_jalv_150.png");
    }
    unsetenv("LV2_PATH");
    unsetenv("JACK_DEFAULT_SERVER");
}
#endif

}  // namespace
}  // namespace korvelin::testing
