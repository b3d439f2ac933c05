// The editor through the built plug-in, as a host sees it: its size, opening and
// closing, keys and knob modes. With no parent window the editor runs unseen;
// its pixels are tested in tests/editor.
#include <cstdlib>
#include <string>

#include "tests/plugin/plugin_fixture.h"

namespace korvelin::testing {
namespace {

constexpr int kVirtualKeyUp = 12;

void expectEditorSize(host::Plugin& plugin) {
    vst2::ERect rect{};
    ASSERT_TRUE(plugin.editorRect(&rect));
    EXPECT_EQ(rect.top, 0);
    EXPECT_EQ(rect.left, 0);
    EXPECT_EQ(rect.bottom, 420);
    EXPECT_EQ(rect.right, 640);
}

TEST(Editor, RectangleIs640By420BeforeAndAfterOpening) {
    auto plugin = loadPlugin();
    ASSERT_NE(plugin, nullptr);
    expectEditorSize(*plugin);  // some hosts ask before opening
    ASSERT_EQ(plugin->editorOpen(nullptr), 1);
    expectEditorSize(*plugin);
    plugin->editorIdle();
    plugin->editorClose();
    expectEditorSize(*plugin);
}

TEST(Editor, OpensClosesAndReopensAHundredTimes) {
    auto plugin = loadPlugin();
    ASSERT_NE(plugin, nullptr);
    for (int cycle = 0; cycle < 100; ++cycle) {
        ASSERT_EQ(plugin->editorOpen(nullptr), 1) << cycle;
        plugin->editorIdle();
        plugin->editorClose();
    }
    plugin->editorClose();  // closing twice is harmless
    plugin->editorIdle();
}

#if !defined(_WIN32)
// Windows has no display to miss; its counterpart, a parent that is no window,
// is in tests/editor/win32_window_test.cpp.
TEST(Editor, AnUnreachableDisplayFailsTheOpenAndALaterOpenWorks) {
    auto plugin = loadPlugin();
    ASSERT_NE(plugin, nullptr);
    const char* saved = std::getenv("DISPLAY");
    const std::string previous = saved != nullptr ? saved : "";
    setenv("DISPLAY", "unix:32767", 1);  // no server listens there
    EXPECT_EQ(plugin->editorOpen(reinterpret_cast<void*>(std::uintptr_t{0x200001})), 0);
    plugin->editorIdle();
    EXPECT_EQ(plugin->dispatch(vst2::effEditKeyDown, 0, kVirtualKeyUp), 0);  // no window, no keys
    if (saved != nullptr) {
        setenv("DISPLAY", previous.c_str(), 1);
    } else {
        unsetenv("DISPLAY");
    }
    EXPECT_EQ(plugin->editorOpen(nullptr), 1);
}
#endif

TEST(Editor, HostAutomationMovesTheKnobThatTakesTheArrowKeys) {
    auto plugin = loadPlugin();
    ASSERT_NE(plugin, nullptr);
    ASSERT_EQ(plugin->editorOpen(nullptr), 1);
    plugin->setParameter(kVolume, 0.3f);
    plugin->editorIdle();  // the knob takes the host's value here
    plugin->clearCalls();
    EXPECT_EQ(plugin->dispatch(vst2::effEditKeyDown, 0, kVirtualKeyUp), 1);
    const auto calls = plugin->calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].opcode, vst2::audioMasterBeginEdit);
    EXPECT_EQ(calls[0].index, 27);
    EXPECT_EQ(calls[1].opcode, vst2::audioMasterAutomate);
    EXPECT_EQ(calls[1].index, 27);
    EXPECT_NEAR(calls[1].opt, 0.31f, 1e-6f);
    EXPECT_EQ(calls[2].opcode, vst2::audioMasterEndEdit);
    EXPECT_EQ(plugin->getParameter(kVolume), calls[1].opt);
    EXPECT_EQ(plugin->dispatch(vst2::effEditKeyUp, 0, kVirtualKeyUp), 0);
}

TEST(Editor, KnobModesAndAClosedEditor) {
    auto plugin = loadPlugin();
    ASSERT_NE(plugin, nullptr);
    for (int mode : {0, 1, 2}) EXPECT_EQ(plugin->dispatch(vst2::effSetEditKnobMode, 0, mode), 1);
    EXPECT_EQ(plugin->dispatch(vst2::effSetEditKnobMode, 0, 7), 0);
    EXPECT_EQ(plugin->dispatch(vst2::effEditKeyDown, 0, kVirtualKeyUp), 0);
    plugin->editorIdle();
    plugin->clearCalls();
    plugin->setParameter(kFeedbackDistortion,
                         0.25f);  // reaches an editor that has no window: nothing happens
    plugin->editorIdle();
    EXPECT_TRUE(plugin->callsWithOpcode(vst2::audioMasterAutomate).empty());
}

TEST(Editor, TheHostMayCloseTheEffectWithItsEditorOpen) {
    auto plugin = loadPlugin();
    ASSERT_NE(plugin, nullptr);
    ASSERT_EQ(plugin->editorOpen(nullptr), 1);
    plugin->editorIdle();
    plugin->close();
}

}  // namespace
}  // namespace korvelin::testing
