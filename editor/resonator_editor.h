// The effect's editor window: the background picture with the about menu, the
// page tabs, the key bars, the level strip and eleven knobs over it, and the
// dispatch between those controls and the effect.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "editor/ckey_bar_editor.h"
#include "editor/ckey_level_strip.h"
#include "editor/cpage_tab_switch.h"
#include "editor/cprogram_stepper.h"
#include "editor/edit_history.h"
#include "editor/editor_settings.h"
#include "editor/layout.h"
#include "editor/value_text.h"
#include "effect/editor_seam.h"
#include "effect/parameters.h"
#include "platform/vstgui/aeff_gui_editor.h"
#include "platform/vstgui/cknob.h"
#include "platform/vstgui/coption_menu.h"
#include "platform/vstgui/ctext_entry.h"

namespace korvelin {

constexpr int kAboutTag = 0;
constexpr int kPageTabsTag = 1;
constexpr int kKeyBarEdit = 42;
constexpr int kKnobMenuTag = 44;        // the knobs' right-click menu
constexpr int kProgramStepperTag = 45;  // no parameter: the program number

// Bitmap resource numbers.
constexpr int kBackgroundBitmap = 1;
constexpr int kKnobHandleBitmap = 100;
constexpr int kKnobBodyBitmap = 101;
constexpr int kPageTabsBitmap = 102;

class ResonatorEditor : public vstgui::AEffGUIEditor,
                        public vstgui::CControlListener,
                        public EditorView,
                        private BarText {
public:
    // Loads the background; reads and changes the effect's values through model
    // only, and tells the host of knob gestures and sizes through host.
    ResonatorEditor(HostServices* host, EditorModel* model);
    ~ResonatorEditor() override;

    // User-interface thread. open builds the window anew from the effect's
    // current values; it answers false, with nothing left behind, when a
    // bitmap cannot be loaded or the window system refuses the window.
    bool open(void* ptr) override;
    void close() override;
    void idle() override;
    // The window's size in pixels: the layout's 640 × 420 times the scale in
    // use while open, else times the scale an open would choose now (some
    // hosts ask before they open, to size their window).
    bool getRect(vst2::ERect** rect) override;
    // The scale an open inside parent takes: the user's setting, or from the display.
    int chooseScale(void* parent) const;
    void valueChanged(vstgui::CDrawContext* context, vstgui::CControl* control) override;
    // Between a knob's begin and end of an edit, its value is shown in the
    // key bars' label, as the host's display text gives it.
    void beginEdit(long index) override;
    void endEdit(long index) override;

    // Any thread: the effect changed a parameter, or the tuning. Recorded here
    // and shown at the next idle, so no view is touched off the user-interface thread.
    void parameterChanged(int index) override;
    void tuningChanged() override;
    void controllersChanged() override;
    // The toolkit's form of parameterChanged; index 43 is the tuning.
    void setParameter(long index, float value) override;
    // Shows the per-key values of a kind (3 to 15) in the key bars. At once on
    // the thread that opened the window, at the next idle from any other.
    void loadPage(int kind) override;

    // The views while the window is open (null otherwise).
    CKeyBarEditor* getKeyBars() const { return keyBars; }
    CPageTabSwitch* getPageTabs() const { return pageTabs; }
    CKeyLevelStrip* getLevelStrip() const { return levelStrip; }
    CProgramStepper* getProgramStepper() const { return programStepper_; }
    vstgui::COptionMenu* getAboutMenu() const { return aboutMenu; }
    vstgui::CKnob* getKnob(int parameter) const;
    // The knobs' right-click menu: "MIDI Learn" (entry 0) and "Forget" (entry 1)
    // for the knob it was opened on.
    vstgui::COptionMenu* getKnobMenu() const { return knobMenu; }
    static constexpr long kLearnEntry = 0;
    static constexpr long kForgetEntry = 1;
    // User-interface thread: opens the knobs' menu at a point, for a knob's parameter.
    void openKnobMenu(vstgui::CDrawContext* context, const vstgui::CPoint& where, long parameter);

private:
    // The read-out of a bar: the key and its value in the page's unit.
    void barText(int bar, float value, char* out, std::size_t size) override;
    KeyValueContext keyContext(int key);
    // Typed values: an entry over a knob after its double click (the default is
    // in; Escape takes the value back to before), or over a double-clicked bar.
    void barDoubleClicked(int bar) override;
    void openKnobEntry(vstgui::CKnob& knob, float before);
    void openEntry(const vstgui::CRect& over, const std::string& text,
                   vstgui::CTextEntry::Done done);
    void setKnobTyped(int parameter, float value);
    // Undo and redo (Control-Z, Control-Shift-Z and Control-Y): the window's own
    // edits, one step each. A program change or a host's chunk forgets them.
    bool shortcut(const vstgui::VstKeyCode& key);
    void undo();
    void redo();
    void apply(const EditStep& step, bool after);
    // A tuning load from the window: the program before and after it is one step.
    template <class Load>
    void recordTuningLoad(Load load);
    void forgetIfTold();
    // What a tooltip says of a view at a point: what it does and its value now.
    std::string tooltip(vstgui::CView* view, const vstgui::CPoint& where);
    // At idle: the program's number and name as the effect has them now.
    void showProgram();
    void applyPending();
    void showPage(int kind);
    // The kind of the page the tabs show (the pitch page where they show none).
    int kindOfTabs() const;
    void showAboutBox();
    // The key bars' label for the pitch page: the program's tuning, or the master's scale
    // while this instance follows a connected MTS-ESP master.
    void tuningLabel(char* out, std::size_t size);
    // At idle: the label and the follow entry as the master's state now is.
    void showTuningSource();
    bool onUserInterfaceThread() const;
    // The key bars' read-out of a knob: its value in its unit, with its controller.
    void showKnobReadout(vstgui::CDrawContext* context, long parameter);
    // At idle: the read-out of a knob waiting for its controller, or just given one.
    void showLearning();
    // The key bars' menu entries of the editor size, the chosen one marked.
    void showSizeEntries();
    void chooseSize(EditorSize size);
    // A new size chosen in the window: at the next idle outside any mouse
    // handling the window is made anew at that size and the host asked to fit.
    void reopenAtChosenSize();

    EditorModel* model;
    vstgui::COptionMenu* aboutMenu = nullptr;
    vstgui::COptionMenu* knobMenu = nullptr;
    long menuKnob_ = -1;  // the knob the knobs' menu was opened on
    CKeyBarEditor* keyBars = nullptr;
    CPageTabSwitch* pageTabs = nullptr;
    CKeyLevelStrip* levelStrip = nullptr;
    CProgramStepper* programStepper_ = nullptr;
    vstgui::CKnob* knobByParameter[kNumGlobals] = {};
    long editedKnob_ = -1;  // the knob between its begin and end of an edit
    EditHistory history_;
    EditStep editing_;           // the step between a begin and an end of an edit
    long editingIndex_ = -1;     // its index, -1 outside an edit
    bool continueKnob_ = false;  // the next knob step continues the last (a typed value)
    bool ownChange_ = false;     // the effect's page loads come from this editor's own step
    std::atomic<bool> toEditorForget_{false};  // the program changed under the steps
    vstgui::CBitmap* background = nullptr;
    vstgui::CBitmap* knobBody = nullptr;
    vstgui::CBitmap* knobHandle = nullptr;

    // Written on any thread, taken at idle: one bit per parameter index, a
    // page the effect asked for (0: none), and whether the tuning changed.
    std::atomic<std::uint64_t> toEditorParameters_{0};
    std::atomic<int> toEditorPage_{0};
    std::atomic<bool> toEditorTuning_{false};
    std::atomic<bool> toEditorControllers_{false};
    int learningShown_ = -1;  // the knob whose learning the read-out shows
    std::atomic<std::thread::id> userInterfaceThread_{};
    long sizeEntries_ = -1;                     // the first of the three size entries of the menu
    EditorSize size_ = EditorSize::kAutomatic;  // as the settings file holds it
    bool reopen_ = false;                       // the window waits to be made at a new size
    // The MTS-ESP state the label shows (user-interface thread).
    bool masterShown_ = false;
    char masterName_[CKeyBarEditor::kLabelBytes - 32] = {};
};

}  // namespace korvelin
