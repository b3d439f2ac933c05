// The editor between its controls and the effect: opening and closing, pages,
// bar edits, the about box, program changes and changes from other threads.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/vstgui/cmessage_box.h"
#include "platform/vstgui/resources.h"
#include "tests/editor/editor_harness.h"
#include "tests/support/test_thread.h"

namespace korvelin::testing {
namespace {

using vstgui::kLButton;

TEST(EditorWindow, RectangleBeforeAndAfterOpening) {
    EditorHarness h(false);
    for (int step = 0; step < 3; ++step) {
        vst2::ERect* rect = nullptr;
        EXPECT_EQ(h.dispatch(vst2::effEditGetRect, 0, 0, &rect), 1);
        ASSERT_NE(rect, nullptr);
        EXPECT_EQ(rect->right - rect->left, 640);
        EXPECT_EQ(rect->bottom - rect->top, 420);
        if (step == 0) {
            EXPECT_TRUE(h.open());
        }
        if (step == 1) h.close();
    }
    EXPECT_EQ(h.aeffect()->flags, 49);
}

TEST(EditorWindow, OpensOnTheEffectsCurrentValuesAndItsPage) {
    EditorHarness h(false);
    h.setParameter(kFeedbackSustain, 0.125f);
    h.setParameter(kEditorPage, 6.0f / 12);
    ASSERT_TRUE(h.open());
    EXPECT_EQ(h.editor().getKnob(kFeedbackSustain)->getValue(), 0.125f);
    EXPECT_EQ(h.pageTabs().getValue(), 6.0f / 12);  // the tabs show the stored page...
    EXPECT_EQ(h.keyBars().getKind(), 9);            // ...and so do the bars (R)
    EXPECT_STREQ(h.keyBars().getLabel(), "");
    EXPECT_STREQ(h.keyBars().getEntry(0), "Load Tuning Map [standard]");
    EXPECT_EQ(h.keyBars().getNbEntries(), 8);
    EXPECT_STREQ(h.keyBars().getEntry(1), "Load Scala Scale (.scl)");
    EXPECT_STREQ(h.keyBars().getEntry(2), "Load Keyboard Mapping (.kbm)");
    EXPECT_STREQ(h.keyBars().getEntry(3), "Standard Tuning");
    // The editor's size, from the settings file, which a test process starts without.
    EXPECT_STREQ(h.keyBars().getEntry(4), "Editor Size: Automatic *");
    EXPECT_STREQ(h.keyBars().getEntry(5), "Editor Size: 100 %");
    EXPECT_STREQ(h.keyBars().getEntry(6), "Editor Size: 150 %");
    EXPECT_STREQ(h.keyBars().getEntry(7), "Editor Size: 200 %");
    float values[88];
    float release[88];
    h.keyBars().getValues(values, 88);
    h.effect().keyValues(9, release);
    EXPECT_EQ(std::memcmp(values, release, sizeof values), 0);
    // Views in the order added: menu, program, tabs, bars, strip, the knobs by
    // tag, then the knobs' menu over them.
    const int order[] = {18, 19, 22, 23, 24, 25, 26, 20, 21, 28, 27};
    ASSERT_EQ(h.frame().getNbViews(), 5 + 11 + 1);
    EXPECT_EQ(h.frame().getView(1), h.editor().getProgramStepper());
    for (int i = 0; i < 11; ++i) {
        EXPECT_EQ(h.frame().getView(5 + i), h.editor().getKnob(order[i])) << i;
    }
    EXPECT_EQ(h.frame().getView(5 + 11), h.editor().getKnobMenu());
    h.close();
    EXPECT_EQ(h.editor().getKeyBars(), nullptr);
    h.setParameter(kFeedbackSustain, 0.75f);  // while closed: recorded nowhere that matters
    h.idle();
    ASSERT_TRUE(h.open());
    EXPECT_EQ(h.editor().getKnob(kFeedbackSustain)->getValue(), 0.75f);
}

TEST(EditorWindow, OpenCloseCycles) {
    EditorHarness h(false);
    for (int cycle = 0; cycle < 100; ++cycle) {
        ASSERT_TRUE(h.open()) << cycle;
        h.idle(2);
        h.close();
    }
    EXPECT_EQ(h.editor().getFrame(), nullptr);
}

// Hides one bitmap, as if the resources had lost it.
class MissingBitmap : public vstgui::ResourceSource {
public:
    explicit MissingBitmap(int id) : id_(id) {}
    vstgui::ResourceData find(int id) const override {
        return id == id_ ? vstgui::ResourceData{} : vstgui::findEmbeddedResource(id);
    }

private:
    int id_;
};

TEST(EditorWindow, OpenFailsCleanlyWhenABitmapIsMissingAndLaterSucceeds) {
    for (int id : {kKnobHandleBitmap, kKnobBodyBitmap, kPageTabsBitmap}) {
        EditorHarness h(false);
        MissingBitmap missing(id);
        const vstgui::ResourceSource* previous = vstgui::setResourceSource(&missing);
        EXPECT_EQ(h.dispatch(vst2::effEditOpen), 0) << id;
        EXPECT_EQ(h.editor().getFrame(), nullptr);
        h.idle();  // idle and close on a window that is not there are harmless
        h.close();
        vstgui::setResourceSource(previous);
        EXPECT_EQ(h.dispatch(vst2::effEditOpen), 1) << id;
    }
}

TEST(EditorWindow, AMissingBackgroundIsLoadedAgainAtOpen) {
    MissingBitmap missing(kBackgroundBitmap);
    const vstgui::ResourceSource* previous = vstgui::setResourceSource(&missing);
    EditorHarness h(false);
    vst2::ERect* rect = nullptr;
    h.dispatch(vst2::effEditGetRect, 0, 0, &rect);
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->right, 640);  // the window's size stays known
    EXPECT_EQ(h.dispatch(vst2::effEditOpen), 0);
    vstgui::setResourceSource(previous);
    EXPECT_EQ(h.dispatch(vst2::effEditOpen), 1);
    h.idle();
    EXPECT_EQ(h.pixel(300, 4), kLightYellow);
}

TEST(EditorDispatch, ChoosingTabKStoresKOver12AndShowsKindKPlus3) {
    EditorHarness h;
    int offset = 0;
    const int widths[] = {49, 60, 58, 21, 22, 21, 22, 37, 42, 74, 67, 65, 82};
    for (int k = 0; k < 13; ++k) {
        h.host().clear();
        h.click({11 + offset + 5, 100});
        offset += widths[k];
        EXPECT_FLOAT_EQ(h.getParameter(kEditorPage), k / 12.0f) << k;
        EXPECT_EQ(h.keyBars().getKind(), k + 3);
        EXPECT_EQ(h.host().count(vst2::audioMasterAutomate), 0);
        EXPECT_STREQ(h.keyBars().getLabel(), k == 0 ? "Tuning [standard]" : "");
    }
    // The page's values are the live field of that kind: pan(lfo) holds 0.1 everywhere.
    float values[88];
    h.keyBars().getValues(values, 88);
    EXPECT_FLOAT_EQ(values[30], 0.1f);
}

// Counts the per-key writes the editor makes, in order.
class CountingEffect : public CombResonatorEdit {
public:
    using CombResonatorEdit::CombResonatorEdit;
    std::vector<std::pair<int, int>> writes;  // key, kind
    void setKeyParam(int key, int kind, float value) override {
        writes.emplace_back(key, kind);
        CombResonatorEdit::setKeyParam(key, kind, value);
    }
};

TEST(EditorDispatch, ABarEditOnTheDecayPageWritesAll88KeysInOrder) {
    auto* effect = new CountingEffect(&RecordingHost::callback);
    vst2::AEffect* e = effect->getAeffect();
    ASSERT_EQ(e->dispatcher(e, vst2::effEditOpen, 0, 0, nullptr, 0.0f), 1);
    auto* editor = static_cast<ResonatorEditor*>(effect->getEditor());
    editor->loadPage(kindOfSlot(kSlotDecay));
    effect->writes.clear();
    static_cast<vstgui::HeadlessWindow*>(editor->getFrame()->getBackend())
        ->queueClick({barColumn(5) + 2, kBarsTop + 20}, kLButton);
    e->dispatcher(e, vst2::effEditIdle, 0, 0, nullptr, 0.0f);
    ASSERT_EQ(effect->writes.size(), 88u);
    for (int k = 0; k < 88; ++k) EXPECT_EQ(effect->writes[k], std::make_pair(k, 4));
    EXPECT_FLOAT_EQ(effect->keyParams()[5].slot[kSlotDecay], 0.9f);
    e->dispatcher(e, vst2::effClose, 0, 0, nullptr, 0.0f);
}

TEST(EditorDispatch, EditingTheOutPageLeavesTheDimBarsUntilAPageIsLoaded) {
    EditorHarness h;
    const int outTab = 11 + 253 + 5;
    h.click({outTab, 100});
    ASSERT_EQ(h.keyBars().getKind(), 10);
    // Key 10 starts switched off (level 0): giving it a level keeps it dim for now.
    h.click({barColumn(10) + 3, kBarsTop + 100});
    EXPECT_FLOAT_EQ(h.effect().keyParams()[10].slot[kSlotLevel], 0.5f);
    EXPECT_EQ(h.pixel(barColumn(10) + 3, kBarsTop + 150), kDimBrown);
    // Loading a page again takes the levels as they are now.
    h.click({11 + 49 + 5, 100});
    h.click({outTab, 100});
    EXPECT_EQ(h.pixel(barColumn(10) + 3, kBarsTop + 150), kPanelYellow);
}

#if !defined(_WIN32)
// On Windows the about box is the system's message box (win32_window_test.cpp).
TEST(EditorDispatch, TheAboutMenuShowsTheAboutBox) {
    EditorHarness h;
    h.click({60, 40});
    auto* popup = dynamic_cast<vstgui::CPopupList*>(h.frame().getModalView());
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->getViewSize().left, 60);
    EXPECT_EQ(popup->getViewSize().top, 40);
    EXPECT_STREQ(h.editor().getAboutMenu()->getEntry(0), "About Korvelin");
    h.click({70, 48});
    auto* box = dynamic_cast<vstgui::CMessageBox*>(h.frame().getModalView());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->caption(), "Korvelin");
    ASSERT_GE(box->lines().size(), 2u);
    EXPECT_EQ(box->lines()[0], "Korvelin v0.93");
    h.idle();
    const vstgui::CRect ok = box->okButton();
    EXPECT_EQ(h.pixel(ok.left, ok.top), kBlack);  // the box is drawn in the window
    // While the box is up the window behind it takes nothing.
    h.click({11 + 300, 100});
    EXPECT_EQ(h.pageTabs().getValue(), 0.0f);
    h.click({ok.left + 5, ok.top + 5});
    EXPECT_EQ(h.frame().getModalView(), nullptr);
    h.idle();
    EXPECT_NE(h.pixel(ok.left, ok.top), kBlack);
    EXPECT_TRUE(h.host().editCalls().empty());
}
#endif

TEST(EditorDispatch, AHostChangeOfThePageMovesTheTabsAndTheBars) {
    EditorHarness h;
    h.click({11 + 109 + 5, 100});  // bright
    h.setParameter(kEditorPage, 9.0f / 12);
    h.idle();
    EXPECT_FLOAT_EQ(h.pageTabs().getValue(), 9.0f / 12);
    EXPECT_EQ(h.keyBars().getKind(), 12);
}

TEST(EditorDispatch, AProgramChangeShowsThePitchPage) {
    EditorHarness h;
    h.click({11 + 49 + 5, 100});  // decay
    ASSERT_EQ(h.keyBars().getKind(), 4);
    h.dispatch(vst2::effSetProgram, 0, 3);
    h.idle();
    EXPECT_EQ(h.keyBars().getKind(), 3);
    EXPECT_EQ(h.pageTabs().getValue(), 0.0f);
    EXPECT_STREQ(h.keyBars().getLabel(), "Tuning [standard]");

    // From another thread the change waits for the editor's next idle.
    h.click({11 + 49 + 5, 100});
    TestThread host([&] { h.dispatch(vst2::effSetProgram, 0, 5); });
    host.join();
    EXPECT_EQ(h.keyBars().getKind(), 4);
    h.idle();
    EXPECT_EQ(h.keyBars().getKind(), 3);
    EXPECT_EQ(h.pageTabs().getValue(), 0.0f);
}

// The tuning's texts over the bars follow every way the host can change the
// tuning, or only ask about it, whatever page is shown.
// Names a tuning file in the current program through a program chunk, as a host restores one.
void setProgramTuning(EditorHarness& h, const std::string& path) {
    void* data = nullptr;
    const auto size = h.dispatch(vst2::effGetChunk, 1, 0, &data);
    std::vector<char> chunk(static_cast<char*>(data), static_cast<char*>(data) + size);
    std::fill(chunk.begin() + 6876, chunk.end(), '\0');
    std::copy(path.begin(), path.end(), chunk.begin() + 6876);
    h.dispatch(vst2::effSetChunk, 1, size, chunk.data());
}

TEST(EditorDispatch, TheTuningTextsFollowTheHostsTuningCalls) {
    const std::string just = tuningDataPath("good/just_intonation.tun");
    // A copy is named after its contents' hash and the user's file.
    const std::string hashedCopy = ::testing::TempDir() + "0123456789abcdef-just_intonation.tun";
    std::filesystem::copy_file(just, hashedCopy, std::filesystem::copy_options::overwrite_existing);
    const struct {
        const char* what;
        std::function<void(EditorHarness&)> call;
        const char* name;
        int kind;  // the page shown afterwards
    } cases[] = {
        {"the command with a value that loads nothing",
         [](EditorHarness& h) { h.setParameter(kTuningCommand, 0.5f); }, "standard",
         kindOfSlot(kSlotDecay)},
        {"the command that reloads the program's map",
         [](EditorHarness& h) { h.setParameter(kTuningCommand, -1.0f); }, "standard", kPitchKind},
        {"the command that asks for a map",
         [&](EditorHarness& h) {
             h.dialog().answer = just;
             h.setParameter(kTuningCommand, 0.0f);
         },
         "just_intonation", kPitchKind},
        {"a program chunk that names a map",
         [&](EditorHarness& h) {
             void* data = nullptr;
             const auto size = h.dispatch(vst2::effGetChunk, 1, 0, &data);
             std::vector<char> chunk(static_cast<char*>(data), static_cast<char*>(data) + size);
             std::copy(just.begin(), just.end(), chunk.begin() + 6876);
             h.dispatch(vst2::effSetChunk, 1, size, chunk.data());
         },
         "just_intonation", kPitchKind},
        {"a program chunk that names a map found nowhere",
         [&](EditorHarness& h) { setProgramTuning(h, "gone-nowhere.tun"); },
         "gone-nowhere: not found", kPitchKind},
        {"a program chunk that names the copy a saved state brought along",
         [&](EditorHarness& h) { setProgramTuning(h, hashedCopy); }, "just_intonation", kPitchKind},
    };
    for (const auto& c : cases) {
        EditorHarness h;
        h.editor().loadPage(kindOfSlot(kSlotDecay));
        ASSERT_STREQ(h.keyBars().getLabel(), "") << c.what;
        c.call(h);
        h.idle();
        const std::string name = c.name;
        EXPECT_EQ(h.keyBars().getLabel(), "Tuning [" + name + "]") << c.what;
        EXPECT_EQ(h.keyBars().getEntry(0), "Load Tuning Map [" + name + "]") << c.what;
        EXPECT_EQ(h.keyBars().getKind(), c.kind) << c.what;
    }
}

TEST(EditorThreads, AutomationFromAnotherThreadReachesTheKnobsAtIdle) {
    EditorHarness h;
    std::atomic<bool> done{false};
    TestThread automation([&] {
        for (int round = 0; round < 2000; ++round) {
            for (int tag = 18; tag <= 28; ++tag) {
                h.setParameter(tag, static_cast<float>((round + tag) % 100) / 100.0f);
            }
            h.setParameter(kEditorPage, static_cast<float>(round % 13) / 12.0f);
        }
        done = true;
    });
    while (!done) h.idle();
    automation.join();
    h.idle();
    for (int tag = 18; tag <= 28; ++tag) {
        EXPECT_EQ(h.editor().getKnob(tag)->getValue(), h.getParameter(tag)) << tag;
    }
    EXPECT_EQ(h.pageTabs().getValue(), h.getParameter(kEditorPage));
}

// A tuning load on a control thread shows its page while the user-interface
// thread opens and closes the window: the control thread must not look at a
// frame the other thread is making or ending.
TEST(EditorThreads, PageChangesFromAnotherThreadWhileTheWindowOpensAndCloses) {
    EditorHarness h(false);
    // Relaxed, so that the count orders nothing between the threads; the pause
    // keeps each thread's recent accesses in the thread checker's memory.
    std::atomic<int> cycles{0};
    TestThread control([&] {
        for (int round = 0; cycles.load(std::memory_order_relaxed) < 100; ++round) {
            h.editor().loadPage(kFirstKeyKind + round % 13);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    while (cycles.load(std::memory_order_relaxed) < 100) {
        ASSERT_EQ(h.dispatch(vst2::effEditOpen), 1);
        h.idle();
        h.dispatch(vst2::effEditClose);
        cycles.fetch_add(1, std::memory_order_relaxed);
    }
    control.join();
    ASSERT_EQ(h.dispatch(vst2::effEditOpen), 1);
    TestThread([&] { h.editor().loadPage(kFirstKeyKind + 5); }).join();
    h.idle();
    EXPECT_EQ(h.keyBars().getKind(), kFirstKeyKind + 5);
}

TEST(EditorThreads, TheHostMayCloseTheEffectWithItsEditorOpen) {
    auto* effect = new CombResonatorEdit(&RecordingHost::callback);
    vst2::AEffect* e = effect->getAeffect();
    ASSERT_EQ(e->dispatcher(e, vst2::effEditOpen, 0, 0, nullptr, 0.0f), 1);
    e->dispatcher(e, vst2::effEditIdle, 0, 0, nullptr, 0.0f);
    EXPECT_EQ(e->dispatcher(e, vst2::effClose, 0, 0, nullptr, 0.0f), 1);
}

TEST(EditorDispatch, TheProgramButtonsGoRoundAndTellTheHost) {
    EditorHarness h;
    ASSERT_EQ(h.dispatch(vst2::effGetProgram), 0);
    const vstgui::CRect left = h.editor().getProgramStepper()->previousButton();
    h.click({left.left + 4, left.top + 4});
    EXPECT_EQ(h.dispatch(vst2::effGetProgram), 31);
    EXPECT_EQ(h.host().count(vst2::audioMasterUpdateDisplay), 1);
    h.idle();
    char name[32] = {};
    h.dispatch(vst2::effGetProgramName, 0, 0, name);
    EXPECT_EQ(h.editor().getProgramStepper()->text(), std::string("32: ") + name);
    // The host's own program change shows at the next idle.
    h.dispatch(vst2::effSetProgram, 0, 4);
    h.idle();
    EXPECT_EQ(h.editor().getProgramStepper()->text().substr(0, 3), "5: ");
}

}  // namespace
}  // namespace korvelin::testing
