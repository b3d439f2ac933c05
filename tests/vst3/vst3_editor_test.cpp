// The editor through the view in a real X server: embedded in the host's
// window at the editor's size, idled by the timer it registers with the host's
// run loop (asked of the frame), and gone again with its timer when removed,
// however often.
#include <gtest/gtest.h>

#include <cstring>

#include "host/vst3_host.h"
#include "tests/support/virtual_display.h"

namespace korvelin::testing {
namespace {

using namespace vst3;

class Vst3Editor : public ::testing::Test {
protected:
    void SetUp() override {
        if (!display_.start()) GTEST_SKIP() << "Xvfb is not available";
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
    IPlugView* createView(const char* name = "editor") {
        IEditController* c = plugin_->controller();
        return c->vtbl->createView(c, name);
    }

    VirtualDisplay display_;
    std::unique_ptr<host::Vst3Module> module_;
    std::unique_ptr<host::Vst3Plugin> plugin_;
};

TEST_F(Vst3Editor, OffersOnlyTheEmbeddedX11Window) {
    EXPECT_EQ(createView("no such view"), nullptr);
    IPlugView* view = createView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->vtbl->isPlatformTypeSupported(view, kPlatformTypeX11EmbedWindowID),
              kResultTrue);
    EXPECT_EQ(view->vtbl->isPlatformTypeSupported(view, kPlatformTypeHWND), kResultFalse);
    EXPECT_EQ(view->vtbl->isPlatformTypeSupported(view, "NSView"), kResultFalse);
    EXPECT_NE(view->vtbl->attached(view, reinterpret_cast<void*>(display_.parentWindow()), "HWND"),
              kResultOk);
    EXPECT_EQ(display_.childWindows(), 0);
    view->vtbl->release(view);
    // A host that asks again without a name gets the editor too.
    IPlugView* unnamed = createView(nullptr);
    ASSERT_NE(unnamed, nullptr);
    unnamed->vtbl->release(unnamed);
}

TEST_F(Vst3Editor, OpensInTheHostsWindowAndIdlesOnItsRunLoop) {
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        IPlugView* view = createView();
        ASSERT_NE(view, nullptr);
        ASSERT_EQ(view->vtbl->setFrame(view, reinterpret_cast<IPlugFrame*>(plugin_->frame())),
                  kResultOk);
        // Hosts ask for the size before they attach, to size their window.
        ViewRect size{};
        ASSERT_EQ(view->vtbl->getSize(view, &size), kResultOk);
        EXPECT_EQ(size.right - size.left, 640);
        EXPECT_EQ(size.bottom - size.top, 420);
        EXPECT_EQ(view->vtbl->canResize(view), kResultFalse);
        ViewRect asked{0, 0, 800, 100};
        EXPECT_EQ(view->vtbl->checkSizeConstraint(view, &asked), kResultTrue);
        EXPECT_EQ(asked.right, 640);
        EXPECT_EQ(asked.bottom, 420);

        ASSERT_EQ(view->vtbl->attached(view, reinterpret_cast<void*>(display_.parentWindow()),
                                       kPlatformTypeX11EmbedWindowID),
                  kResultOk);
        EXPECT_EQ(display_.childWindows(), 1);
        const auto entries = plugin_->runLoopEntries();
        ASSERT_EQ(entries.size(), 1u) << "the idle timer";
        EXPECT_EQ(entries[0].fd, -1);
        EXPECT_EQ(entries[0].interval, 30u);
        for (int i = 0; i < 5; ++i) plugin_->fireTimers();
        EXPECT_EQ(view->vtbl->onSize(view, &size), kResultOk);

        ASSERT_EQ(view->vtbl->removed(view), kResultOk);
        EXPECT_TRUE(plugin_->runLoopEntries().empty());
        EXPECT_EQ(display_.childWindows(), 0);
        view->vtbl->setFrame(view, nullptr);
        // Released while attached in the last round: the release cleans up.
        if (round == 2) {
            ASSERT_EQ(view->vtbl->setFrame(view, reinterpret_cast<IPlugFrame*>(plugin_->frame())),
                      kResultOk);
            ASSERT_EQ(view->vtbl->attached(view, reinterpret_cast<void*>(display_.parentWindow()),
                                           kPlatformTypeX11EmbedWindowID),
                      kResultOk);
        }
        view->vtbl->release(view);
        EXPECT_TRUE(plugin_->runLoopEntries().empty());
    }
}

TEST_F(Vst3Editor, WithoutTheHostsRunLoopItStaysClosed) {
    IPlugView* view = createView();
    ASSERT_NE(view, nullptr);
    // No frame: no run loop to idle the editor.
    EXPECT_NE(view->vtbl->attached(view, reinterpret_cast<void*>(display_.parentWindow()),
                                   kPlatformTypeX11EmbedWindowID),
              kResultOk);
    EXPECT_EQ(display_.childWindows(), 0);
    view->vtbl->release(view);
}

}  // namespace
}  // namespace korvelin::testing
