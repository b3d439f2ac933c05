#include "editor/resonator_editor.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "editor/palette.h"
#include "platform/vstgui/cmessage_box.h"
#include "platform/vstgui/display.h"
#if defined(_WIN32)
#include "platform/os/message_box.h"
#endif

namespace korvelin {

using vstgui::CBitmap;
using vstgui::CPoint;
using vstgui::CRect;

namespace {

constexpr const char* kAboutCaption = "Korvelin";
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

BitmapRef loadBitmap(int id, int scale) {
    BitmapRef bitmap(new CBitmap(id, scale));
    if (!bitmap->isLoaded()) bitmap.reset();
    return bitmap;
}

void formatWithName(char* out, std::size_t size, const char* format, const char* name) {
    std::snprintf(out, size, format, name != nullptr ? name : "");
}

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
                                       EditorSize::kDouble};
constexpr const char* kSizeTexts[] = {"Editor Size: Automatic", "Editor Size: 100 %",
                                      "Editor Size: 200 %"};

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
        frame = newFrame.release();
        userInterfaceThread_.store(std::this_thread::get_id(), std::memory_order_release);
        showSizeEntries();
        // The pitch page, which also sets the dim flags and the label.
        showPage(kindOfPage(keyBars->getKind()));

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
    rect.right = static_cast<std::int16_t>(width * scale);
    rect.bottom = static_cast<std::int16_t>(height * scale);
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
    for (auto& knob : knobByParameter) knob = nullptr;
}

void ResonatorEditor::idle() {
    // The window is not made anew while a press is handled: its frame is in use.
    if (reopen_ && frame != nullptr && !frame->inMouseHandler()) reopenAtChosenSize();
    if (frame != nullptr) applyPending();
    if (frame != nullptr) showTuningSource();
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
    char display[EditorModel::kDisplayBytes] = {};
    model->parameterDisplay(static_cast<int>(parameter), display);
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
    if (onUserInterfaceThread()) {
        showPage(kind);
    } else {
        toEditorPage_.store(kind, std::memory_order_release);
    }
}

void ResonatorEditor::applyPending() {
    const std::uint64_t changed = toEditorParameters_.exchange(0, std::memory_order_acq_rel);
    if ((changed & bitOf(kEditorPage)) != 0 && pageTabs != nullptr) {
        pageTabs->setValue(model->parameterValue(kEditorPage));
        pageTabs->setDirty(true);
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
    if (index >= 0 && index < kNumGlobals && knobByParameter[index] != nullptr) editedKnob_ = index;
}

void ResonatorEditor::endEdit(long index) {
    AEffGUIEditor::endEdit(index);
    if (index != editedKnob_) return;
    editedKnob_ = -1;
    if (keyBars != nullptr && frame != nullptr) keyBars->setReadout(frame->getContext(), "");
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
                model->chooseScalaFile(ScalaFile::kScale);
            } else if (isEntry(v, kLoadMappingEntry)) {
                model->chooseScalaFile(ScalaFile::kMapping);
            } else if (isEntry(v, kStandardTuningEntry)) {
                model->useStandardTuning();
            } else if (isEntry(v, kFollowMasterEntry)) {
                model->setFollowsMaster(!model->followsMaster());
            } else if (v == 0.0f) {
                model->loadTuningMap();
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
