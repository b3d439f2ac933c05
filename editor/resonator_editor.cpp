#include "editor/resonator_editor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "editor/palette.h"
#include "editor/value_text.h"
#include "effect/program_record.h"
#include "platform/vstgui/cmessage_box.h"
#include "platform/vstgui/display.h"
#include "tools/bitmap_artwork.h"
#if defined(_WIN32)
#include "platform/os/message_box.h"
#endif

namespace korvelin {

using vstgui::CBitmap;
using vstgui::CPoint;
using vstgui::CRect;

namespace {

constexpr const char* kAboutCaption = "Korvelin";
// A bar's entry opens under the label, over the bars.
constexpr int kBarsEntryTop = 125 + 40;
// The about box's own version text, "v0.93" as the plug-in has always shown it:
// not the project's release version (CMakeLists.txt), which the render tool
// reports, nor the vendor version 1 that the host is told.
constexpr const char* kAboutText =
    "Korvelin v0.93\n"
    "88 tuned comb resonators, made by Korvelin Audio";

// The parameters a control shows: the page tabs and the knobs.
bool tracked(int index) {
    return index >= 0 && index < kNumGlobals && kGlobalParameters[index].inUse();
}

std::uint64_t bitOf(int index) { return std::uint64_t{1} << index; }

// A bitmap reference that is given back however open ends.
struct BitmapRelease {
    void operator()(CBitmap* bitmap) const {
        if (bitmap != nullptr) bitmap->forget();
    }
};
using BitmapRef = std::unique_ptr<CBitmap, BitmapRelease>;

BitmapRef loadBitmap(int id, int percent) {
    BitmapRef bitmap(new CBitmap(id, percent));
    // The resources hold 100 % and 200 %; every other scale is drawn now, sharp
    // at its own size, from the artwork's description.
    if (!bitmap->isLoaded() && percent != vstgui::kPercentOf1x && percent != 200) {
        const vstgui::PixelImage drawn = artwork::bitmap(id, percent);
        if (!drawn.empty()) bitmap.reset(new CBitmap(drawn, percent));
    }
    if (!bitmap->isLoaded()) bitmap.reset();
    return bitmap;
}

void formatWithName(char* out, std::size_t size, const char* format, const char* name) {
    std::snprintf(out, size, format, name != nullptr ? name : "");
}

// What each page holds, for its tab's tooltip.
constexpr const char* kPageMeanings[kNumKeyPages] = {
    "each key's pitch",
    "each key's ring time",
    "each key's brightness",
    "each key's envelope attack",
    "each key's envelope decay",
    "each key's envelope sustain",
    "each key's envelope release",
    "each key's output level",
    "each key's place between left and right",
    "how much each key's envelope sets its level",
    "each key's LFO rate",
    "how much each key's LFO moves its brightness",
    "how much each key's LFO moves its pan",
};

// The key bars' menu, by entry index (the menu's value when an entry is chosen). The first
// entry sends the tuning command as it always did; the others call the effect directly, so
// the command's answers to a host stay as they are.
constexpr int kLoadTuningMapEntry = 0;
constexpr int kLoadScaleEntry = 1;
constexpr int kLoadMappingEntry = 2;
constexpr int kStandardTuningEntry = 3;
constexpr int kFollowMasterEntry = 4;  // only where the MTS-ESP library is installed

const char* followEntryText(bool follows) {
    return follows ? "Stop Following MTS-ESP" : "Follow MTS-ESP";
}

bool isEntry(float value, int entry) { return value == static_cast<float>(entry); }

// A knob whose right-click opens the knobs' menu; every other press is the knob's.
class MenuKnob final : public vstgui::CKnob {
public:
    MenuKnob(const CRect& size, ResonatorEditor* editor, long tag, CBitmap* body, CBitmap* handle)
        : CKnob(size, editor, tag, body, handle, CPoint{0, 0}), editor_(editor) {}

    void mouse(vstgui::CDrawContext* context, CPoint& where) override {
        if (context != nullptr && getMouseEnabled() &&
            (context->getMouseButtons() & vstgui::kRButton) != 0) {
            editor_->openKnobMenu(context, where, getTag());
            return;
        }
        CKnob::mouse(context, where);
    }

private:
    ResonatorEditor* editor_;
};

// A menu with no area of its own, opened at a point by another view.
class PointMenu final : public vstgui::COptionMenu {
public:
    PointMenu(vstgui::CControlListener* listener, long tag)
        : COptionMenu(CRect{0, 0, 0, 0}, listener, tag, nullptr, nullptr,
                      kNoDrawStyle | kPopupStyle) {}
    void mouse(vstgui::CDrawContext* /*context*/, CPoint& /*where*/) override {}
    void openAt(vstgui::CDrawContext* context, const CPoint& where) {
        recordClick(where);
        takeFocus(context);
    }
};

// The size entries, in the order they stand in the menu.
constexpr EditorSize kSizeChoices[] = {EditorSize::kAutomatic, EditorSize::kNormal,
                                       EditorSize::kOneAndAHalf, EditorSize::kDouble};
constexpr const char* kSizeTexts[] = {"Editor Size: Automatic", "Editor Size: 100 %",
                                      "Editor Size: 150 %", "Editor Size: 200 %"};

}  // namespace

ResonatorEditor::ResonatorEditor(HostServices* host, EditorModel* model)
    : vstgui::AEffGUIEditor(host), model(model) {
    try {
        background = new CBitmap(kBackgroundBitmap);
    } catch (...) {
        background = nullptr;  // open tries again
    }
    const bool loaded = background != nullptr && background->isLoaded();
    rect.top = 0;
    rect.left = 0;
    rect.bottom =
        static_cast<std::int16_t>(loaded ? background->getHeight() : layout::kEditorHeight);
    rect.right = static_cast<std::int16_t>(loaded ? background->getWidth() : layout::kEditorWidth);
}

ResonatorEditor::~ResonatorEditor() {
    close();
    if (background != nullptr) background->forget();
}

vstgui::CKnob* ResonatorEditor::getKnob(int parameter) const {
    return parameter >= 0 && parameter < kNumGlobals ? knobByParameter[parameter] : nullptr;
}

bool ResonatorEditor::onUserInterfaceThread() const {
    // The thread first: only the user-interface thread itself may look at the
    // frame, which it makes and ends while other threads call in.
    return userInterfaceThread_.load(std::memory_order_acquire) == std::this_thread::get_id() &&
           frame != nullptr;
}

bool ResonatorEditor::open(void* ptr) {
    // A host that opens twice gets a fresh window.
    if (frame != nullptr) close();
    // Whatever was recorded while closed is in the values the views start from.
    toEditorParameters_.store(0, std::memory_order_relaxed);
    toEditorPage_.store(0, std::memory_order_relaxed);
    toEditorTuning_.store(false, std::memory_order_relaxed);
    AEffGUIEditor::open(ptr);
    reopen_ = false;
    editingIndex_ = -1;  // an edit the last window closed in the middle of

    try {
        size_ = readEditorSize(editorSettingsPath());
        const int scale = chooseScale(ptr);
        // A background that failed to load at construction, or one of the
        // other scale, gets another chance.
        if (background == nullptr || !background->isLoaded() || background->getScale() != scale) {
            if (background != nullptr) background->forget();
            background = nullptr;
            BitmapRef reloaded = loadBitmap(kBackgroundBitmap, scale);
            if (reloaded == nullptr) return false;
            background = reloaded.release();
        }
        BitmapRef body = loadBitmap(kKnobBodyBitmap, scale);
        BitmapRef handle = loadBitmap(kKnobHandleBitmap, scale);
        BitmapRef tabs = loadBitmap(kPageTabsBitmap, scale);
        if (body == nullptr || handle == nullptr || tabs == nullptr) return false;

        auto newFrame = std::make_unique<vstgui::CFrame>(
            CRect{0, 0, background->getWidth(), background->getHeight()}, ptr, this, scale);
        if (!newFrame->open()) return false;
        newFrame->setBackground(background);
        vstgui::CFrame* f = newFrame.get();
        knobBody = body.get();
        knobHandle = handle.get();

        auto about = std::make_unique<vstgui::COptionMenu>(
            CRect{0, 0, 140, 125}, this, kAboutTag, nullptr, nullptr,
            vstgui::COptionMenu::kNoDrawStyle | vstgui::COptionMenu::kPopupStyle);
        about->addEntry("About Korvelin", -1);
        aboutMenu = about.get();
        f->addView(about.release());

        auto menu = std::make_unique<PointMenu>(this, kKnobMenuTag);
        menu->addEntry("MIDI Learn", kLearnEntry);
        menu->addEntry("Forget", kForgetEntry);
        knobMenu = menu.get();

        auto stepper =
            std::make_unique<CProgramStepper>(CRect{layout::kProgramLeft, layout::kProgramTop,
                                                    layout::kProgramRight, layout::kProgramBottom},
                                              this, kProgramStepperTag, kNumPrograms);
        programStepper_ = stepper.get();
        f->addView(stepper.release());

        auto tabSwitch = std::make_unique<CPageTabSwitch>(
            CRect{11, 92, 628, 121}, this, kPageTabsTag, kNumKeyPages, layout::kTabHeight,
            kNumKeyPages, tabs.get(), CPoint{0, 0});
        for (int i = 0; i < kNumKeyPages; ++i) tabSwitch->setTabWidth(i, layout::kTabWidths[i]);
        tabSwitch->setValue(model->parameterValue(kEditorPage));
        tabs.reset();
        pageTabs = tabSwitch.get();
        f->addView(tabSwitch.release());

        auto bars = std::make_unique<CKeyBarEditor>(CRect{11, 125, 628, 325}, this, kKeyBarEdit,
                                                    kTuningCommand, f, kPanelBrown, kPanelBrown,
                                                    kPanelYellow, 100);
        keyBars = bars.get();
        bars->setBarText(this);
        bars->setKind(0);
        bars->setNumBars(kNumKeys);
        char text[CKeyBarEditor::kLabelBytes];
        formatWithName(text, sizeof text, "Load Tuning Map [%s]", model->tuningName());
        bars->addEntry(text, kLoadTuningMapEntry);
        bars->addEntry("Load Scala Scale (.scl)", kLoadScaleEntry);
        bars->addEntry("Load Keyboard Mapping (.kbm)", kLoadMappingEntry);
        bars->addEntry("Standard Tuning", kStandardTuningEntry);
        if (model->masterAvailable()) {
            bars->addEntry(followEntryText(model->followsMaster()), kFollowMasterEntry);
        }
        sizeEntries_ = bars->getNbEntries();
        for (const char* sizeText : kSizeTexts) bars->addEntry(sizeText);
        f->addView(bars.release());
        f->setShortcuts([this](const vstgui::VstKeyCode& key) { return shortcut(key); });
        f->setTooltipSource(
            [this](vstgui::CView* view, const CPoint& where) { return tooltip(view, where); });
        frame = newFrame.release();
        userInterfaceThread_.store(std::this_thread::get_id(), std::memory_order_release);
        showSizeEntries();
        showProgram();
        // The page the tabs show, which also sets the dim flags and the label: a window
        // opened again, or at a new size, shows the page it was left on.
        showPage(kindOfTabs());

        auto strip = std::make_unique<CKeyLevelStrip>(CRect{11, 330, 628, 337}, this, frame,
                                                      kPanelBrown, kPanelYellow, kNumKeys);
        strip->setCount(kNumKeys);
        levelStrip = strip.get();
        frame->addView(strip.release());

        std::unique_ptr<vstgui::CKnob> knobs[kNumKnobs];
        for (int i = 0; i < kNumKnobs; ++i) {
            const layout::KnobPlace& place = layout::kKnobs[i];
            const CRect area{place.left, layout::kKnobTop, place.left + layout::kKnobSize,
                             layout::kKnobTop + layout::kKnobSize};
            knobs[i] =
                std::make_unique<MenuKnob>(area, this, place.parameter, knobBody, knobHandle);
            knobs[i]->setValue(model->parameterValue(place.parameter));
            // Control-click and double click give the parameter's own default.
            knobs[i]->setDefaultValue(kGlobalParameters[place.parameter].defaultValue);
            knobs[i]->setDoubleClickAction(
                [this](vstgui::CKnob& knob, float before) { openKnobEntry(knob, before); });
            knobByParameter[place.parameter] = knobs[i].get();
        }
        for (auto& knob : knobs) frame->addView(knob.release());
        // The menu over the knobs, where its popup opens.
        frame->addView(menu.release());
        learningShown_ = -1;
        // The knobs keep their own references.
        knobBody = nullptr;
        knobHandle = nullptr;
        // The window shows its picture at once, not only from the host's first idle on.
        draw(nullptr);
        return true;
    } catch (...) {
        // Out of memory half way: whatever the frame took it releases.
        knobBody = nullptr;
        knobHandle = nullptr;
        close();
        return false;
    }
}

bool ResonatorEditor::getRect(vst2::ERect** r) {
    if (r == nullptr) return false;
    int width = layout::kEditorWidth;
    int height = layout::kEditorHeight;
    if (background != nullptr && background->isLoaded()) {
        width = background->getWidth();
        height = background->getHeight();
    }
    const int scale = frame != nullptr ? frame->getScale()
                                       : editorScale(readEditorSize(editorSettingsPath()),
                                                     vstgui::displayDpi(nullptr));
    rect.top = 0;
    rect.left = 0;
    rect.right = static_cast<std::int16_t>(vstgui::pixelOf(width, scale));
    rect.bottom = static_cast<std::int16_t>(vstgui::pixelOf(height, scale));
    *r = &rect;
    return true;
}

int ResonatorEditor::chooseScale(void* parent) const {
    // No window of the host's: the headless picture, at the size the user chose.
    const double dpi = parent != nullptr ? vstgui::displayDpi(parent) : 0.0;
    return editorScale(size_, dpi);
}

void ResonatorEditor::showSizeEntries() {
    if (keyBars == nullptr || sizeEntries_ < 0) return;
    for (int i = 0; i < static_cast<int>(std::size(kSizeChoices)); ++i) {
        char text[CKeyBarEditor::kLabelBytes];
        std::snprintf(text, sizeof text, "%s%s", kSizeTexts[i],
                      size_ == kSizeChoices[i] ? " *" : "");
        keyBars->setEntry(sizeEntries_ + i, text);
    }
}

void ResonatorEditor::chooseSize(EditorSize size) {
    size_ = size;
    writeEditorSize(editorSettingsPath(), size);
    showSizeEntries();
    if (frame != nullptr && chooseScale(systemWindow_) != frame->getScale()) reopen_ = true;
}

void ResonatorEditor::reopenAtChosenSize() {
    reopen_ = false;
    void* parent = systemWindow_;
    close();
    if (!open(parent)) return;
    // The host fits its window to the size the new one took.
    vst2::ERect* r = nullptr;
    if (getRect(&r) && host() != nullptr) {
        host()->requestEditorSize(r->right - r->left, r->bottom - r->top);
    }
}

void ResonatorEditor::close() {
    userInterfaceThread_.store(std::thread::id{}, std::memory_order_release);
    AEffGUIEditor::close();
    aboutMenu = nullptr;
    knobMenu = nullptr;
    menuKnob_ = -1;
    keyBars = nullptr;
    pageTabs = nullptr;
    levelStrip = nullptr;
    programStepper_ = nullptr;
    for (auto& knob : knobByParameter) knob = nullptr;
}

void ResonatorEditor::idle() {
    // The window is not made anew while a press is handled: its frame is in use.
    if (reopen_ && frame != nullptr && !frame->inMouseHandler()) reopenAtChosenSize();
    if (frame != nullptr) applyPending();
    if (frame != nullptr) showTuningSource();
    if (frame != nullptr) showProgram();
    if (frame != nullptr) showLearning();
    AEffGUIEditor::idle();
    if (frame != nullptr && levelStrip != nullptr) {
        levelStrip->setLevels(model->envelopeLevels(), kNumKeys);
    }
}

void ResonatorEditor::parameterChanged(int index) {
    // The value is read from the effect when it is shown: the latest one wins.
    if (tracked(index)) toEditorParameters_.fetch_or(bitOf(index), std::memory_order_acq_rel);
}

void ResonatorEditor::tuningChanged() { toEditorTuning_.store(true, std::memory_order_release); }

void ResonatorEditor::controllersChanged() {
    toEditorControllers_.store(true, std::memory_order_release);
}

void ResonatorEditor::openKnobMenu(vstgui::CDrawContext* context, const CPoint& where,
                                   long parameter) {
    if (knobMenu == nullptr || parameter < 0 || parameter >= kNumGlobals) return;
    menuKnob_ = parameter;
    static_cast<PointMenu*>(knobMenu)->openAt(context, where);
}

void ResonatorEditor::showKnobReadout(vstgui::CDrawContext* context, long parameter) {
    if (keyBars == nullptr || parameter < 0 || parameter >= kNumGlobals) return;
    // The value in its unit, as the formats' hosts show it.
    char display[EditorModel::kDisplayBytes] = {};
    if (!model->parameterText(static_cast<int>(parameter), model->parameterValue(parameter),
                              display, sizeof display)) {
        model->parameterDisplay(static_cast<int>(parameter), display);
    }
    char text[CKeyBarEditor::kLabelBytes];
    const int controller = model->controllerOf(static_cast<int>(parameter));
    if (controller >= 0) {
        std::snprintf(text, sizeof text, "%s: %s (CC %d)", kGlobalParameters[parameter].control,
                      display, controller);
    } else {
        std::snprintf(text, sizeof text, "%s: %s", kGlobalParameters[parameter].control, display);
    }
    keyBars->setReadout(context, text);
}

void ResonatorEditor::showLearning() {
    if (!toEditorControllers_.exchange(false, std::memory_order_acq_rel)) return;
    if (keyBars == nullptr || frame == nullptr || editedKnob_ >= 0) return;
    const int learning = model->learningController();
    char text[CKeyBarEditor::kLabelBytes];
    if (learning >= 0) {
        // Until a control change arrives, the read-out says what the knob waits for.
        std::snprintf(text, sizeof text, "%s: MIDI Learn, move a controller",
                      kGlobalParameters[learning].control);
        keyBars->setReadout(frame->getContext(), text);
        learningShown_ = learning;
        return;
    }
    if (learningShown_ >= 0) {
        // Learned or forgotten: the knob's value and its controller, until the next edit.
        showKnobReadout(frame->getContext(), learningShown_);
        learningShown_ = -1;
    }
}

void ResonatorEditor::setParameter(long index, float /*value*/) {
    if (index == kTuningCommand) {
        tuningChanged();
    } else if (index >= 0 && index < kNumGlobals) {
        parameterChanged(static_cast<int>(index));
    }
}

void ResonatorEditor::loadPage(int kind) {
    if (!validKind(kind)) return;
    // The effect shows the pitch page after a program change, a chunk and a tuning
    // load: unless this editor made it, the steps no longer fit the program.
    if (!(ownChange_ && onUserInterfaceThread())) {
        toEditorForget_.store(true, std::memory_order_release);
    }
    if (onUserInterfaceThread()) {
        showPage(kind);
    } else {
        toEditorPage_.store(kind, std::memory_order_release);
    }
}

void ResonatorEditor::forgetIfTold() {
    if (toEditorForget_.exchange(false, std::memory_order_acq_rel)) history_ = EditHistory{};
}

void ResonatorEditor::applyPending() {
    forgetIfTold();
    const std::uint64_t changed = toEditorParameters_.exchange(0, std::memory_order_acq_rel);
    if ((changed & bitOf(kEditorPage)) != 0 && pageTabs != nullptr) {
        pageTabs->setValue(model->parameterValue(kEditorPage));
        pageTabs->setDirty(true);
        // The bars follow the tabs, whoever moved them.
        if (keyBars != nullptr && kindOfTabs() != keyBars->getKind()) showPage(kindOfTabs());
    }
    for (const layout::KnobPlace& place : layout::kKnobs) {
        vstgui::CKnob* knob = knobByParameter[place.parameter];
        if ((changed & bitOf(place.parameter)) == 0 || knob == nullptr) continue;
        knob->setValue(model->parameterValue(place.parameter));
        knob->setDirty(true);
    }
    const int kind = toEditorPage_.exchange(0, std::memory_order_acq_rel);
    if (kind != 0) showPage(kind);
    // Whatever page is shown, the tuning's texts follow the tuning.
    if (toEditorTuning_.exchange(false, std::memory_order_acq_rel) && keyBars != nullptr) {
        char text[CKeyBarEditor::kLabelBytes];
        formatWithName(text, sizeof text, "Load Tuning Map [%s]", model->tuningName());
        keyBars->setEntry(0, text);
        tuningLabel(text, sizeof text);
        keyBars->setLabel(text);
        frame->setDirty(true);
    }
}

void ResonatorEditor::tuningLabel(char* out, std::size_t size) {
    masterShown_ = model->followingMaster();
    if (masterShown_) {
        model->masterScaleName(masterName_, sizeof masterName_);
        formatWithName(out, size, "Tuning [MTS-ESP: %s]", masterName_);
    } else {
        formatWithName(out, size, "Tuning [%s]", model->tuningName());
    }
}

void ResonatorEditor::showTuningSource() {
    if (keyBars == nullptr) return;
    // A master comes, goes or renames its scale without telling anyone: look at each idle.
    const bool following = model->followingMaster();
    char name[sizeof masterName_];
    if (following) model->masterScaleName(name, sizeof name);
    const bool changed =
        following != masterShown_ || (following && std::strcmp(name, masterName_) != 0);
    if (changed && keyBars->getKind() == kPitchKind) {
        char label[CKeyBarEditor::kLabelBytes];
        tuningLabel(label, sizeof label);
        keyBars->setLabel(label);
        keyBars->setDirty(true);
    }
    // The follow entry stands before the size entries where the master's library is.
    if (sizeEntries_ > kFollowMasterEntry) {
        const char* text = followEntryText(model->followsMaster());
        if (std::strcmp(keyBars->getEntry(kFollowMasterEntry), text) != 0) {
            keyBars->setEntry(kFollowMasterEntry, text);
        }
    }
}

std::string ResonatorEditor::tooltip(vstgui::CView* view, const CPoint& where) {
    char text[CKeyBarEditor::kLabelBytes + 64] = "";
    if (view == nullptr) return {};
    if (view == pageTabs && pageTabs != nullptr) {
        const int x = where.x - pageTabs->getViewSize().left;
        for (int i = 0; i < pageTabs->getTabCount(); ++i) {
            if (x <= pageTabs->getTabOffset(i) ||
                x >= pageTabs->getTabOffset(i) + layout::kTabWidths[i]) {
                continue;
            }
            const bool shown = keyBars != nullptr && keyBars->getKind() == kindOfPage(i);
            std::snprintf(text, sizeof text, "%s: %s%s", kKeyPages[i].label, kPageMeanings[i],
                          shown ? " (shown)" : "");
        }
    } else if (view == keyBars && keyBars != nullptr) {
        const int bar = std::clamp((where.x - keyBars->getViewSize().left) / 7, 0, kNumKeys - 1);
        float values[kNumKeys];
        keyBars->getValues(values, kNumKeys);
        char value[CKeyBarEditor::kLabelBytes];
        barText(bar, values[bar], value, sizeof value);
        std::snprintf(text, sizeof text, "%s; drag to draw, Shift-drag moves all", value);
    } else if (view == programStepper_ && programStepper_ != nullptr) {
        if (programStepper_->previousButton().pointInside(where)) {
            std::snprintf(text, sizeof text, "Previous program");
        } else if (programStepper_->nextButton().pointInside(where)) {
            std::snprintf(text, sizeof text, "Next program");
        } else {
            std::snprintf(text, sizeof text, "Program %d of %d", model->currentProgram() + 1,
                          kNumPrograms);
        }
    } else {
        for (const layout::KnobPlace& place : layout::kKnobs) {
            if (knobByParameter[place.parameter] != view) continue;
            const GlobalParameter& p = kGlobalParameters[place.parameter];
            char value[EditorModel::kDisplayBytes] = {};
            if (!model->parameterText(place.parameter, model->parameterValue(place.parameter),
                                      value, sizeof value)) {
                model->parameterDisplay(place.parameter, value);
            }
            std::snprintf(text, sizeof text, "%s: %s; now %s", p.name, p.drives, value);
        }
    }
    return text;
}

void ResonatorEditor::showProgram() {
    if (programStepper_ == nullptr) return;
    // A host renames or changes the program without a word to the editor: look at each idle.
    char name[64] = {};
    model->currentProgramName(name, sizeof name);
    programStepper_->show(model->currentProgram(), name);
}

void ResonatorEditor::showPage(int kind) {
    if (frame == nullptr || keyBars == nullptr) return;
    if (!validKind(kind)) return;
    // Keys whose level is 0 draw dim, on every page.
    float flags[kNumKeys];
    float values[kNumKeys];
    model->keyValues(kindOfSlot(kSlotLevel), flags);
    model->keyValues(kind, values);
    keyBars->setActiveFlags(flags, kNumKeys);
    char label[CKeyBarEditor::kLabelBytes] = "";
    if (kind == kPitchKind) {
        tuningLabel(label, sizeof label);
    }
    keyBars->setLabel(label);
    keyBars->setKind(kind);
    keyBars->setValues(values, kNumKeys);
    keyBars->setDirty(true);
    // The tabs show the page the bars show, always.
    if (pageTabs != nullptr && kindOfTabs() != kind) {
        pageTabs->setValue(static_cast<float>(pageOfKind(kind)) /
                           static_cast<float>(kNumKeyPages - 1));
        pageTabs->setDirty(true);
    }
}

int ResonatorEditor::kindOfTabs() const {
    const int kind =
        pageTabs != nullptr ? kindOfPage(pageOfTabValue(pageTabs->getValue())) : kPitchKind;
    return validKind(kind) ? kind : kPitchKind;
}

KeyValueContext ResonatorEditor::keyContext(int key) {
    KeyValueContext context;
    if (key >= 0 && key < kNumKeys) {
        float pitches[kNumKeys];
        model->keyValues(kPitchKind, pitches);
        context.pitch = pitches[key];
        context.mapPitch = model->mapPitch(key);
    }
    return context;
}

void ResonatorEditor::barText(int bar, float value, char* out, std::size_t size) {
    const int kind = keyBars != nullptr ? keyBars->getKind() : 0;
    keyReadout(kind, bar, value, keyContext(bar), out, size);
}

void ResonatorEditor::openEntry(const CRect& over, const std::string& text,
                                vstgui::CTextEntry::Done done) {
    if (frame == nullptr) return;
    // Over the control, inside the window.
    constexpr int kWidth = 150;
    constexpr int kHeight = 18;
    int left = std::clamp(over.left, 2, layout::kEditorWidth - kWidth - 2);
    int top = over.top - kHeight - 2;
    if (top < 2) top = over.bottom + 2;
    frame->setModalView(
        new vstgui::CTextEntry({left, top, left + kWidth, top + kHeight}, text, std::move(done)));
    if (frame->getBackend() != nullptr) frame->getBackend()->takeKeyFocus();
}

void ResonatorEditor::setKnobTyped(int parameter, float value) {
    vstgui::CKnob* knob = getKnob(parameter);
    if (knob == nullptr) return;
    // One edit for the host, as a drag is.
    beginEdit(parameter);
    model->setParameterFromKnob(parameter, value);
    endEdit(parameter);
    knob->setValue(model->parameterValue(parameter));
    knob->setDirty(true);
}

void ResonatorEditor::openKnobEntry(vstgui::CKnob& knob, float before) {
    const int parameter = static_cast<int>(knob.getTag());
    char text[EditorModel::kDisplayBytes] = {};
    model->parameterText(parameter, knob.getValue(), text, sizeof text);
    openEntry(knob.getViewSize(), text,
              [this, parameter, before](bool accepted, const std::string& typed) {
                  float value = before;
                  if (accepted && !model->parameterFromText(parameter, typed.c_str(), &value)) {
                      return;  // no number in the unit: the default stays
                  }
                  if (value == model->parameterValue(parameter)) return;
                  continueKnob_ = true;  // one step with the double click's default
                  setKnobTyped(parameter, value);
              });
}

void ResonatorEditor::barDoubleClicked(int bar) {
    if (keyBars == nullptr || bar < 0 || bar >= kNumKeys) return;
    const int kind = keyBars->getKind();
    float values[kNumKeys];
    keyBars->getValues(values, kNumKeys);
    char text[CKeyBarEditor::kLabelBytes];
    keyReadout(kind, bar, values[bar], keyContext(bar), text, sizeof text);
    // The entry opens with the value's own text, after "key N: ".
    const char* shown = std::strchr(text, ':');
    std::string start = shown != nullptr ? shown + 2 : text;
    // The pitch page's text starts with the note: the entry takes the frequency.
    if (kind == kPitchKind) {
        const std::size_t comma = start.rfind(", ");
        if (comma != std::string::npos) start = start.substr(comma + 2);
    }
    const CRect place{keyBars->barLeft(bar), kBarsEntryTop, keyBars->barLeft(bar) + 7,
                      kBarsEntryTop + 1};
    openEntry(place, start, [this, bar, kind](bool accepted, const std::string& typed) {
        if (!accepted || keyBars == nullptr || keyBars->getKind() != kind) return;
        float value = 0.0f;
        if (!keyValueFromText(kind, typed.c_str(), keyContext(bar), &value)) return;
        frame->beginEdit(kKeyBarEdit);
        keyBars->setBarValue(bar, value);
        model->setKeyValue(bar, kind, value);
        frame->endEdit(kKeyBarEdit);
        // What the effect holds, which may be limited.
        float now[kNumKeys];
        model->keyValues(kind, now);
        keyBars->setBarValue(bar, now[bar]);
    });
}

void ResonatorEditor::showAboutBox() {
#if defined(_WIN32)
    // The system's own message box, modal, owned by no window.
    platform::showAboutBox(kAboutCaption, kAboutText);
#else
    // A plug-in on X11 has no message box of its own: a modal box in the frame.
    vstgui::showMessageBox(frame, kAboutCaption, kAboutText);
#endif
}

void ResonatorEditor::beginEdit(long index) {
    AEffGUIEditor::beginEdit(index);
    const bool knob = index >= 0 && index < kNumGlobals && knobByParameter[index] != nullptr;
    if (knob) editedKnob_ = index;
    // The state before the edit, for its step.
    if (ownChange_ || editingIndex_ >= 0 || keyBars == nullptr) return;
    forgetIfTold();
    editing_ = EditStep{};
    editing_.pageBefore = model->parameterValue(kEditorPage);
    if (index == kKeyBarEdit) {
        editing_.kind = EditStep::Kind::kKeys;
        editing_.index = keyBars->getKind();
        model->keyValues(editing_.index, editing_.keysBefore.data());
        editingIndex_ = index;
    } else if (knob) {
        editing_.kind = EditStep::Kind::kKnob;
        editing_.index = static_cast<int>(index);
        editing_.knobBefore = model->parameterValue(static_cast<int>(index));
        editingIndex_ = index;
    }
}

void ResonatorEditor::endEdit(long index) {
    AEffGUIEditor::endEdit(index);
    if (index == editingIndex_) {
        editingIndex_ = -1;
        editing_.pageAfter = model->parameterValue(kEditorPage);
        if (editing_.kind == EditStep::Kind::kKeys) {
            model->keyValues(editing_.index, editing_.keysAfter.data());
            if (editing_.keysAfter != editing_.keysBefore) history_.push(editing_);
        } else {
            editing_.knobAfter = model->parameterValue(editing_.index);
            EditStep* last = history_.last();
            if (continueKnob_ && last != nullptr && last->kind == EditStep::Kind::kKnob &&
                last->index == editing_.index) {
                // A typed value after the double click's default: one step from before both.
                last->knobAfter = editing_.knobAfter;
                if (last->knobAfter == last->knobBefore) history_.dropLast();
            } else if (editing_.knobAfter != editing_.knobBefore) {
                history_.push(editing_);
            }
            continueKnob_ = false;
        }
    }
    if (index != editedKnob_) return;
    editedKnob_ = -1;
    if (keyBars != nullptr && frame != nullptr) keyBars->setReadout(frame->getContext(), "");
}

bool ResonatorEditor::shortcut(const vstgui::VstKeyCode& key) {
    if ((key.modifier & vstgui::MODIFIER_CONTROL) == 0 || key.virt != 0) return false;
    const bool shift = (key.modifier & vstgui::MODIFIER_SHIFT) != 0;
    switch (key.character) {
        case 'z':
        case 'Z':
            shift ? redo() : undo();
            return true;
        case 'y':
        case 'Y':
            redo();
            return true;
        default:
            return false;
    }
}

void ResonatorEditor::undo() {
    forgetIfTold();
    const EditStep* step = history_.undo();
    if (step != nullptr) apply(*step, false);
}

void ResonatorEditor::redo() {
    forgetIfTold();
    const EditStep* step = history_.redo();
    if (step != nullptr) apply(*step, true);
}

void ResonatorEditor::apply(const EditStep& step, bool after) {
    ownChange_ = true;
    switch (step.kind) {
        case EditStep::Kind::kKeys: {
            const auto& values = after ? step.keysAfter : step.keysBefore;
            for (int k = 0; k < kNumKeys; ++k) model->setKeyValue(k, step.index, values[k]);
            break;
        }
        case EditStep::Kind::kKnob:
            setKnobTyped(step.index, after ? step.knobAfter : step.knobBefore);
            break;
        case EditStep::Kind::kProgram: {
            // The program as its chunk held it, with the pitches it had, which a map
            // loaded again would otherwise set.
            model->restoreProgramState(after ? step.programAfter : step.programBefore);
            const auto& pitches = after ? step.keysAfter : step.keysBefore;
            for (int k = 0; k < kNumKeys; ++k) model->setKeyValue(k, kPitchKind, pitches[k]);
            tuningChanged();
            break;
        }
    }
    // The page the edit was made on, shown with what it holds now.
    model->setParameterQuietly(kEditorPage, after ? step.pageAfter : step.pageBefore);
    if (pageTabs != nullptr) pageTabs->setValue(model->parameterValue(kEditorPage));
    showPage(kindOfTabs());
    ownChange_ = false;
}

template <class Load>
void ResonatorEditor::recordTuningLoad(Load load) {
    forgetIfTold();
    EditStep step;
    step.kind = EditStep::Kind::kProgram;
    step.pageBefore = model->parameterValue(kEditorPage);
    model->programState(step.programBefore);
    model->keyValues(kPitchKind, step.keysBefore.data());
    ownChange_ = true;
    load();
    ownChange_ = false;
    model->programState(step.programAfter);
    model->keyValues(kPitchKind, step.keysAfter.data());
    step.pageAfter = model->parameterValue(kEditorPage);
    if (step.programAfter != step.programBefore) history_.push(std::move(step));
}

void ResonatorEditor::valueChanged(vstgui::CDrawContext* context, vstgui::CControl* control) {
    if (control == nullptr) return;
    const long tag = control->getTag();
    const float v = control->getValue();
    switch (tag) {
        case kAboutTag:
            if (v == 0.0f) showAboutBox();
            break;
        case kKnobMenuTag:
            if (menuKnob_ < 0) break;
            if (isEntry(v, kLearnEntry)) {
                model->learnController(static_cast<int>(menuKnob_));
            } else if (isEntry(v, kForgetEntry)) {
                learningShown_ = static_cast<int>(menuKnob_);
                model->forgetController(static_cast<int>(menuKnob_));
            }
            menuKnob_ = -1;
            break;
        case kPageTabsTag: {
            // The page is the editor's business: no automation for the host.
            model->setParameterQuietly(kEditorPage, v);
            const int kind = kindOfPage(pageOfTabValue(v));
            if (keyBars != nullptr && validKind(kind)) {
                keyBars->setKind(kind);
                loadPage(keyBars->getKind());
            }
            break;
        }
        case kProgramStepperTag:
            // A program change as a host makes it: the steps of the last program go.
            model->chooseProgram(static_cast<int>(v));
            showProgram();
            break;
        case kKeyBarEdit: {
            if (keyBars == nullptr) break;
            float values[kNumKeys];
            keyBars->getValues(values, kNumKeys);
            const int kind = keyBars->getKind();
            for (int k = 0; k < kNumKeys; ++k) model->setKeyValue(k, kind, values[k]);
            control->update(context);
            break;
        }
        case kTuningCommand:
            if (sizeEntries_ >= 0 && v >= static_cast<float>(sizeEntries_) &&
                v < static_cast<float>(sizeEntries_ + std::size(kSizeChoices))) {
                chooseSize(kSizeChoices[static_cast<int>(v) - sizeEntries_]);
                if (keyBars != nullptr) keyBars->setValue(0.0f);
                break;
            }
            // The later entries by their index; otherwise the first entry loads a map, and a
            // reset of the bars (a Control-click, 0.5) shows the tuning's texts anew.
            if (isEntry(v, kLoadScaleEntry)) {
                recordTuningLoad([this] { model->chooseScalaFile(ScalaFile::kScale); });
            } else if (isEntry(v, kLoadMappingEntry)) {
                recordTuningLoad([this] { model->chooseScalaFile(ScalaFile::kMapping); });
            } else if (isEntry(v, kStandardTuningEntry)) {
                recordTuningLoad([this] { model->useStandardTuning(); });
            } else if (isEntry(v, kFollowMasterEntry)) {
                model->setFollowsMaster(!model->followsMaster());
            } else if (v == 0.0f) {
                recordTuningLoad([this] { model->loadTuningMap(); });
                break;
            } else {
                tuningChanged();
                break;
            }
            // The bars' value goes back to 0, as after the first entry, and the tuning's
            // texts name what the effect now holds.
            if (keyBars != nullptr) keyBars->setValue(0.0f);
            tuningChanged();
            break;
        default:
            model->setParameterFromKnob(static_cast<int>(tag), v);
            control->update(context);
            if (tag == editedKnob_) showKnobReadout(context, tag);
            break;
    }
}

}  // namespace korvelin
