// The editor at 2x: the size setting and its file, the mouse at 2x reaching the
// same controls as at 1x, the size chosen in the menu, and the size the built
// plug-in reports to a host.
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "editor/editor_settings.h"
#include "host/plugin_host.h"
#include "tests/editor/editor_harness.h"
#include "tests/support/hang_guard.h"
#include "tools/bitmap_artwork.h"

namespace korvelin::testing {
namespace {

using vstgui::kLButton;
using vstgui::kRButton;

// The settings file of this test process with the given bytes (null: none),
// gone again at the end of the scope.
class SettingsFile {
public:
    explicit SettingsFile(const char* contents) {
        testSettingsFolder();
        path_ = editorSettingsPath();
        set(contents);
    }
    ~SettingsFile() { std::filesystem::remove(path_); }
    SettingsFile(const SettingsFile&) = delete;
    SettingsFile& operator=(const SettingsFile&) = delete;

    void set(const char* contents) {
        std::filesystem::remove(path_);
        if (contents == nullptr) return;
        set(std::string(contents));
    }
    void set(const std::string& contents) {
        std::filesystem::remove(path_);
        std::filesystem::create_directories(std::filesystem::path(path_).parent_path());
        std::ofstream(path_, std::ios::binary) << contents;
    }
    std::string read() const {
        std::ifstream in(path_, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

TEST(EditorSettings, TheFileIsReadAndABrokenOneMeansAutomatic) {
    SettingsFile file(nullptr);
    EXPECT_EQ(readEditorSize(file.path()), EditorSize::kAutomatic) << "no file";
    struct Case {
        const char* contents;
        EditorSize size;
    };
    const Case cases[] = {
        {"editor-size=100\n", EditorSize::kNormal},
        {"editor-size=200\n", EditorSize::kDouble},
        {"editor-size=200", EditorSize::kDouble},      // no line end
        {"editor-size=200\r\n", EditorSize::kDouble},  // written on Windows
        {"editor-size=automatic\n", EditorSize::kAutomatic},
        {"editor-size=150\n", EditorSize::kOneAndAHalf},
        {"editor-size=175\n", EditorSize::kAutomatic},  // no such size
        {"editor-size=2000\n", EditorSize::kAutomatic},
        {"editor-size= 200\n", EditorSize::kAutomatic},
        {"Editor-Size=200\n", EditorSize::kAutomatic},
        {"editor-size=200\ngarbage\n", EditorSize::kAutomatic},  // not a file of ours
        {"", EditorSize::kAutomatic},
        {"\xff\xfe\x00\x01", EditorSize::kAutomatic},
    };
    for (const Case& c : cases) {
        file.set(c.contents);
        EXPECT_EQ(readEditorSize(file.path()), c.size) << c.contents;
    }
    // A folder where the file should be reads as no file.
    std::filesystem::remove(file.path());
    std::filesystem::create_directories(file.path());
    EXPECT_EQ(readEditorSize(file.path()), EditorSize::kAutomatic);
    std::filesystem::remove(file.path());
    EXPECT_EQ(readEditorSize(""), EditorSize::kAutomatic);
}

TEST(EditorSettings, WritingMakesTheFolderAndReadsBack) {
    SettingsFile file(nullptr);
    std::filesystem::remove_all(std::filesystem::path(file.path()).parent_path());
    for (EditorSize size : {EditorSize::kDouble, EditorSize::kNormal, EditorSize::kAutomatic}) {
        ASSERT_TRUE(writeEditorSize(file.path(), size));
        EXPECT_EQ(readEditorSize(file.path()), size);
    }
    EXPECT_EQ(file.read(), "editor-size=automatic\n");
    ASSERT_TRUE(writeEditorSize(file.path(), EditorSize::kDouble));
    EXPECT_EQ(file.read(), "editor-size=200\n");
    EXPECT_FALSE(std::filesystem::exists(file.path() + ".new"));
    // Nowhere to write: a file stands where the folder would be.
    const std::string blocked = file.path() + "-blocked";
    std::ofstream(blocked) << "x";
    EXPECT_FALSE(writeEditorSize(blocked + "/settings", EditorSize::kDouble));
    std::filesystem::remove(blocked);
    EXPECT_FALSE(writeEditorSize("", EditorSize::kDouble));
}

TEST(EditorSettings, ScaleFromTheSettingAndTheDisplay) {
    struct Case {
        EditorSize size;
        double dpi;
        int scale;
    };
    const Case cases[] = {
        {EditorSize::kAutomatic, 0.0, 100},    {EditorSize::kAutomatic, 96.0, 100},
        {EditorSize::kAutomatic, 143.9, 100},  {EditorSize::kAutomatic, 144.0, 150},
        {EditorSize::kAutomatic, 191.9, 150},  {EditorSize::kAutomatic, 192.0, 200},
        {EditorSize::kAutomatic, 288.0, 200},  {EditorSize::kNormal, 192.0, 100},
        {EditorSize::kOneAndAHalf, 96.0, 150}, {EditorSize::kDouble, 96.0, 200},
        {EditorSize::kDouble, 0.0, 200},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(editorScale(c.size, c.dpi), c.scale) << c.dpi;
    }
}

#if !defined(_WIN32)
TEST(EditorSettings, TheFileFollowsTheConfigurationFolderRules) {
    testSettingsFolder();
    const std::string savedConfig = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    const std::string savedHome = home != nullptr ? home : "";
    setenv("HOME", "/home/someone", 1);
    struct Case {
        const char* config;  // null: unset
        const char* path;
    };
    const Case cases[] = {
        {"/tmp/config", "/tmp/config/korvelin/settings"},
        {nullptr, "/home/someone/.config/korvelin/settings"},
        {"", "/home/someone/.config/korvelin/settings"},
        {"relative/config",
         "/home/someone/.config/korvelin/settings"},  // ignored, as the rules say
    };
    for (const Case& c : cases) {
        if (c.config != nullptr) {
            setenv("XDG_CONFIG_HOME", c.config, 1);
        } else {
            unsetenv("XDG_CONFIG_HOME");
        }
        EXPECT_EQ(editorSettingsPath(), c.path) << (c.config != nullptr ? c.config : "unset");
    }
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("HOME");
    EXPECT_EQ(editorSettingsPath(), "");
    setenv("XDG_CONFIG_HOME", savedConfig.c_str(), 1);
    if (!savedHome.empty()) setenv("HOME", savedHome.c_str(), 1);
}
#endif

// What a scripted set of mouse actions leaves in the effect.
struct Outcome {
    std::vector<float> parameters;
    std::vector<float> decays;
};

// Clicks on a tab, drags across the key bars, drags a knob and shift-drags the
// bars, with every position given in units and sent as the window's pixels at a
// scale (on the last pixel of each unit, which must map to the same unit).
Outcome scriptAt(int percent) {
    SettingsFile file(percent == 200   ? "editor-size=200\n"
                      : percent == 150 ? "editor-size=150\n"
                                       : "editor-size=100\n");
    EditorHarness h;
    EXPECT_EQ(h.frame().getScale(), percent);
    EXPECT_EQ(h.frame().picture().width(), 640 * percent / 100);
    auto at = [percent](int x, int y) {
        return CPoint{vstgui::pixelOf(x + 1, percent) - 1, vstgui::pixelOf(y + 1, percent) - 1};
    };
    h.click(at(11 + 70, 100));  // the decay tab
    h.idle();
    h.drag({{at(barColumn(10) + 3, kBarsTop + 50), kLButton},
            {at(barColumn(14) + 3, kBarsTop + 90), kLButton},
            {at(barColumn(20) + 3, kBarsTop + 120), kLButton},
            {at(-20, kBarsTop + 300), kLButton}});  // beyond the left edge and the bottom
    h.idle();
    h.drag({{at(133, 380), kLButton}, {at(120, 372), kLButton}, {at(146, 372), kLButton}});
    h.idle();
    h.drag({{at(barColumn(40), kBarsTop + 100), kLButton | vstgui::kShift},
            {at(barColumn(40), kBarsTop + 80), kLButton | vstgui::kShift}});
    h.idle();
    Outcome out;
    for (int i = 0; i < kNumGlobals; ++i) out.parameters.push_back(h.getParameter(i));
    out.decays.resize(kNumKeys);
    h.keyBars().getValues(out.decays.data(), kNumKeys);
    return out;
}

TEST(EditorAt2x, TheMouseEditsTheSameKeysAndKnobsAsAt1x) {
    const Outcome one = scriptAt(100);
    // The script did reach its views: the decay page, the lev knob, the bars.
    EXPECT_FLOAT_EQ(one.parameters[kEditorPage], 1.0f / 12);
    EXPECT_NE(one.parameters[kFeedbackLevel], EditorHarness(false).getParameter(kFeedbackLevel));
    EXPECT_NE(one.decays[14], one.decays[30]);
    for (int percent : {150, 200}) {
        SCOPED_TRACE(percent);
        const Outcome other = scriptAt(percent);
        EXPECT_EQ(one.parameters, other.parameters);
        EXPECT_EQ(one.decays, other.decays);
    }
}

TEST(EditorAt150, IsDrawnAtItsOwnScaleNotEnlarged) {
    SettingsFile file("editor-size=150\n");
    EditorHarness h;
    h.idle(2);
    const vstgui::PixelImage& drawn = h.frame().picture();
    ASSERT_EQ(drawn.width(), 960);
    ASSERT_EQ(drawn.height(), 630);
    // The title and the maker's name, where no view lies: the artwork drawn at
    // 150 %, its text rasterised at that height.
    const vstgui::PixelImage artwork150 = artwork::background(150);
    int differing = 0;
    for (int y = 0; y < 96; ++y) {
        for (int x = 0; x < 960; ++x)
            differing += drawn.pixel(x, y) == artwork150.pixel(x, y) ? 0 : 1;
    }
    EXPECT_EQ(differing, 0);
    // The bars' panel at 150 %: a unit of 1.5 pixels, every column in place.
    EXPECT_EQ(drawn.pixel(vstgui::pixelOf(kBarsLeft, 150), vstgui::pixelOf(kBarsTop + 100, 150)),
              kPanelBrown);
}

// The row of the menu entry that begins with text (where an MTS-ESP master
// adds its entry, the size entries stand one lower).
int rowOf(EditorHarness& h, const char* text) {
    for (long i = 0; i < h.keyBars().getNbEntries(); ++i) {
        if (std::string(h.keyBars().getEntry(i)).rfind(text, 0) == 0) return static_cast<int>(i);
    }
    ADD_FAILURE() << "no entry " << text;
    return 0;
}

TEST(EditorAt2x, TheMenuChangesTheSizeAndTheHostIsAskedToFit) {
    SettingsFile file(nullptr);
    EditorHarness h;
    ASSERT_EQ(h.frame().getScale(), 100);
    const CPoint at{barColumn(10), kBarsTop + 20};
    constexpr int kRow = vstgui::CPopupList::kRowHeight;
    h.click(at, kRButton);
    h.click({at.x + 10, at.y + 8 + kRow * rowOf(h, "Editor Size: 200 %")});
    EXPECT_EQ(file.read(), "editor-size=200\n");
    EXPECT_EQ(h.frame().getScale(), 100);  // made anew at the next idle, not inside the press
    h.host().clear();
    h.idle();
    ASSERT_EQ(h.frame().getScale(), 200);
    EXPECT_EQ(h.frame().picture().width(), 1280);
    EXPECT_EQ(h.frame().picture().height(), 840);
    EXPECT_STREQ(h.keyBars().getEntry(rowOf(h, "Editor Size: 200 %")), "Editor Size: 200 % *");
    EXPECT_STREQ(h.keyBars().getEntry(rowOf(h, "Editor Size: Auto")), "Editor Size: Automatic");
    int asked = 0;
    for (const HostCall& call : h.host().calls()) {
        if (call.opcode == vst2::audioMasterSizeWindow) {
            ++asked;
            EXPECT_EQ(call.index, 1280);
        }
    }
    EXPECT_EQ(asked, 1);
    vst2::ERect* rect = nullptr;
    ASSERT_EQ(h.dispatch(vst2::effEditGetRect, 0, 0, &rect), 1);
    EXPECT_EQ(rect->right - rect->left, 1280);
    EXPECT_EQ(rect->bottom - rect->top, 840);

    // Back to automatic, chosen with the mouse at 2x: without a display, 1x.
    h.click({2 * at.x, 2 * at.y}, kRButton);
    h.click({2 * (at.x + 10), 2 * (at.y + 8 + kRow * rowOf(h, "Editor Size: Auto"))});
    h.idle();
    EXPECT_EQ(file.read(), "editor-size=automatic\n");
    EXPECT_EQ(h.frame().getScale(), 100);
    // Choosing the size in use changes nothing but the file.
    h.host().clear();
    h.click(at, kRButton);
    h.click({at.x + 10, at.y + 8 + kRow * rowOf(h, "Editor Size: 100 %")});
    h.idle();
    EXPECT_EQ(file.read(), "editor-size=100\n");
    EXPECT_EQ(h.host().count(vst2::audioMasterSizeWindow), 0);
}

TEST(EditorAt2x, TheBuiltPlugInReportsTheSizeInUse) {
    SettingsFile file(nullptr);
    std::string error;
    auto plugin = host::Plugin::load(KORVELIN_PLUGIN_PATH, &error);
    ASSERT_NE(plugin, nullptr) << error;
    struct Case {
        const char* contents;
        int width;
        int height;
    };
    const Case cases[] = {{nullptr, 640, 420},
                          {"editor-size=100\n", 640, 420},
                          {"editor-size=150\n", 960, 630},
                          {"editor-size=200\n", 1280, 840},
                          {"editor-size=twice\n", 640, 420}};
    for (const Case& c : cases) {
        file.set(c.contents);
        vst2::ERect rect{};
        ASSERT_TRUE(plugin->editorRect(&rect));  // asked before the editor opens
        EXPECT_EQ(rect.right - rect.left, c.width) << (c.contents ? c.contents : "no file");
        EXPECT_EQ(rect.bottom - rect.top, c.height) << (c.contents ? c.contents : "no file");
    }
    // Open, the rectangle is the window's, whatever the file says meanwhile.
    file.set("editor-size=200\n");
    ASSERT_EQ(plugin->editorOpen(nullptr), 1);
    file.set("editor-size=100\n");
    vst2::ERect rect{};
    ASSERT_TRUE(plugin->editorRect(&rect));
    EXPECT_EQ(rect.right, 1280);
    EXPECT_EQ(rect.bottom, 840);
    plugin->editorClose();
    ASSERT_TRUE(plugin->editorRect(&rect));
    EXPECT_EQ(rect.right, 640);
}

// What follows the size, however it is hidden, makes the file not one of ours: automatic
// (100 % here, where no display says otherwise). A file that is no regular file reads as
// none at once, even before the editor opens.
TEST(EditorAt2x, TheBuiltPlugInTakesOnlyAWholeLineOfOursAndNeverWaitsOnTheFile) {
    SettingsFile file(nullptr);
    std::string error;
    auto plugin = host::Plugin::load(KORVELIN_PLUGIN_PATH, &error);
    ASSERT_NE(plugin, nullptr) << error;
    const struct {
        const char* what;
        std::function<void()> make;
    } cases[] = {
        {"a zero byte and text after the size",
         [&] { file.set(std::string("editor-size=200\0junk", 20)); }},
        {"200 MiB of zeros after the size",
         [&] {
             file.set("editor-size=200");
             std::filesystem::resize_file(file.path(), std::uintmax_t{200} << 20);
         }},
        {"a line end and zeros after the size",
         [&] { file.set(std::string("editor-size=200\n\0\0\0", 19)); }},
#ifndef _WIN32
        {"a pipe without writer",
         [&] {
             file.set(nullptr);
             ASSERT_EQ(::mkfifo(file.path().c_str(), 0600), 0);
         }},
#endif
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.make();
        vst2::ERect rect{};
        HangGuard asking([&] {
#ifndef _WIN32
            // Lets the waiting read go: a writer comes and goes.
            const int fd = ::open(file.path().c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) ::close(fd);
#endif
        });
        const bool answered = plugin->editorRect(&rect);
        EXPECT_TRUE(asking.returned()) << "effEditGetRect waited";
        ASSERT_TRUE(answered);
        EXPECT_EQ(rect.right - rect.left, 640);
        EXPECT_EQ(rect.bottom - rect.top, 420);
    }
    std::filesystem::remove(file.path());
}

}  // namespace
}  // namespace korvelin::testing
