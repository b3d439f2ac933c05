#include "editor/resonator_editor.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "editor/palette.h"
#include "platform/vstgui/cmessage_box.h"
#if defined(_WIN32)
#include "platform/os/message_box.h"
#endif

namespace korvelin {

using vstgui::CBitmap;
using vstgui::CPoint;
using vstgui::CRect;

namespace {

constexpr int kTabCount = 13;
constexpr int kTabHeight = 28;
constexpr int kTabWidths[kTabCount] = {49, 60, 58, 21, 22, 21, 22, 37, 42, 74, 67, 65, 82};
constexpr int kKnobTop = 365;
constexpr int kKnobSize = 30;
constexpr int kFirstKnob = 18;
constexpr int kLastKnob = 28;

// Window column of each knob, by tag.
constexpr int knobLeft(int tag) {
    constexpr int lefts[kLastKnob - kFirstKnob + 1] = {118, 153, 188, 223, 273, 308,
                                                       343, 378, 413, 586, 551};
    return lefts[tag - kFirstKnob];
}

// The live per-key slot each page shows, by kind 3 to 15.
constexpr int kKindSlot[kLastKeyKind - kFirstKeyKind + 1] = {
    kSlotPitch,      kSlotDecay,           kSlotBrightness, kSlotEnvAttack, kSlotEnvDecay,
    kSlotEnvSustain, kSlotEnvRelease,      kSlotLevel,      kSlotPan,       kSlotEnvToLevel,
    kSlotLfoRate,    kSlotLfoToBrightness, kSlotLfoToPan};

constexpr const char* kAboutCaption = "Korvelin";
constexpr const char* kAboutText =
    "Korvelin v0.93\n"
    "88 tuned comb resonators, made by Korvelin Audio";

bool tracked(long index) {
    return index == kEditorPage || (index >= kFirstKnob && index <= kLastKnob) ||
           index == kTuningCommand;
}

std::uint64_t bitOf(long index) { return std::uint64_t{1} << index; }

// A bitmap reference that is given back however open ends.
struct BitmapRelease {
    void operator()(CBitmap* bitmap) const {
        if (bitmap != nullptr) bitmap->forget();
    }
};
using BitmapRef = std::unique_ptr<CBitmap, BitmapRelease>;

BitmapRef loadBitmap(int id) {
    BitmapRef bitmap(new CBitmap(id));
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

}  // namespace

ResonatorEditor::ResonatorEditor(CombResonator* effect)
    : vstgui::AEffGUIEditor(effect), effect(effect) {
    // The editor is registered already: construction must not throw from here on.
    try {
        background = new CBitmap(kBackgroundBitmap);
    } catch (...) {
        background = nullptr;  // open tries again
    }
    const bool loaded = background != nullptr && background->isLoaded();
    rect.top = 0;
    rect.left = 0;
    rect.bottom = static_cast<std::int16_t>(loaded ? background->getHeight() : kEditorHeight);
    rect.right = static_cast<std::int16_t>(loaded ? background->getWidth() : kEditorWidth);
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
    AEffGUIEditor::open(ptr);

    try {
        // A background that failed to load at construction gets another chance.
        if (background == nullptr || !background->isLoaded()) {
            if (background != nullptr) background->forget();
            background = nullptr;
            BitmapRef reloaded = loadBitmap(kBackgroundBitmap);
            if (reloaded == nullptr) return false;
            background = reloaded.release();
        }
        BitmapRef body = loadBitmap(kKnobBodyBitmap);
        BitmapRef handle = loadBitmap(kKnobHandleBitmap);
        BitmapRef tabs = loadBitmap(kPageTabsBitmap);
        if (body == nullptr || handle == nullptr || tabs == nullptr) return false;

        auto newFrame = std::make_unique<vstgui::CFrame>(
            CRect{0, 0, background->getWidth(), background->getHeight()}, ptr, this);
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

        auto tabSwitch =
            std::make_unique<CPageTabSwitch>(CRect{11, 92, 628, 121}, this, kPageTabsTag, kTabCount,
                                             kTabHeight, kTabCount, tabs.get(), CPoint{0, 0});
        for (int i = 0; i < kTabCount; ++i) tabSwitch->setTabWidth(i, kTabWidths[i]);
        tabSwitch->setValue(effect->getParameter(kEditorPage));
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
        formatWithName(text, sizeof text, "Load Tuning Map [%s]", effect->tuningName());
        bars->addEntry(text, kLoadTuningMapEntry);
        bars->addEntry("Load Scala Scale (.scl)", kLoadScaleEntry);
        bars->addEntry("Load Keyboard Mapping (.kbm)", kLoadMappingEntry);
        bars->addEntry("Standard Tuning", kStandardTuningEntry);
        if (effect->masterAvailable()) {
            bars->addEntry(followEntryText(effect->followsMaster()), kFollowMasterEntry);
        }
        f->addView(bars.release());
        frame = newFrame.release();
        userInterfaceThread_.store(std::this_thread::get_id(), std::memory_order_release);
        // The pitch page, which also sets the dim flags and the label.
        showPage(keyBars->getKind() + kFirstKeyKind);

        auto strip = std::make_unique<CKeyLevelStrip>(CRect{11, 330, 628, 337}, this, frame,
                                                      kPanelBrown, kPanelYellow, kNumKeys);
        strip->setCount(kNumKeys);
        levelStrip = strip.get();
        frame->addView(strip.release());

        std::unique_ptr<vstgui::CKnob> knobs[kLastKnob - kFirstKnob + 1];
        for (int tag : {18, 19, 20, 21, 22, 23, 24, 25, 26, 28, 27}) {
            const int left = knobLeft(tag);
            knobs[tag - kFirstKnob] = std::make_unique<vstgui::CKnob>(
                CRect{left, kKnobTop, left + kKnobSize, kKnobTop + kKnobSize}, this, tag, knobBody,
                knobHandle, CPoint{0, 0});
            knobByParameter[tag] = knobs[tag - kFirstKnob].get();
        }
        for (int tag : {18, 19, 20, 21, 22, 23, 24, 25, 26, 28, 27}) {
            knobByParameter[tag]->setValue(effect->getParameter(tag));
        }
        feedbackLevelKnob = knobByParameter[18];
        feedbackVelocityKnob = knobByParameter[19];
        portamentoKnob = knobByParameter[22];
        attackKnob = knobByParameter[23];
        decayKnob = knobByParameter[24];
        sustainKnob = knobByParameter[25];
        releaseKnob = knobByParameter[26];
        distortionKnob = knobByParameter[20];
        cutoffKnob = knobByParameter[21];
        mixKnob = knobByParameter[28];
        volumeKnob = knobByParameter[27];
        for (int tag : {18, 19, 22, 23, 24, 25, 26, 20, 21, 28, 27}) {
            frame->addView(knobs[tag - kFirstKnob].release());
        }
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

void ResonatorEditor::close() {
    userInterfaceThread_.store(std::thread::id{}, std::memory_order_release);
    AEffGUIEditor::close();
    aboutMenu = nullptr;
    keyBars = nullptr;
    pageTabs = nullptr;
    levelStrip = nullptr;
    for (auto& knob : knobByParameter) knob = nullptr;
    feedbackLevelKnob = feedbackVelocityKnob = portamentoKnob = attackKnob = decayKnob =
        sustainKnob = releaseKnob = distortionKnob = cutoffKnob = mixKnob = volumeKnob = nullptr;
}

void ResonatorEditor::idle() {
    if (frame != nullptr) applyPending();
    if (frame != nullptr) showTuningSource();
    AEffGUIEditor::idle();
    if (frame != nullptr && levelStrip != nullptr) {
        levelStrip->setLevels(effect->envelopeLevels(), kNumKeys);
    }
}

void ResonatorEditor::setParameter(long index, float /*value*/) {
    // The value is read from the effect when it is shown: the latest one wins.
    if (tracked(index)) toEditorParameters_.fetch_or(bitOf(index), std::memory_order_acq_rel);
}

void ResonatorEditor::loadPage(int kind) {
    if (kind < kFirstKeyKind || kind > kLastKeyKind) return;
    if (onUserInterfaceThread()) {
        showPage(kind);
    } else {
        toEditorPage_.store(kind, std::memory_order_release);
    }
}

void ResonatorEditor::applyPending() {
    const std::uint64_t changed = toEditorParameters_.exchange(0, std::memory_order_acq_rel);
    if ((changed & bitOf(kEditorPage)) != 0 && pageTabs != nullptr) {
        pageTabs->setValue(effect->getParameter(kEditorPage));
        pageTabs->setDirty(true);
    }
    for (int index = kFirstKnob; index <= kLastKnob; ++index) {
        if ((changed & bitOf(index)) == 0 || knobByParameter[index] == nullptr) continue;
        knobByParameter[index]->setValue(effect->getParameter(index));
        knobByParameter[index]->setDirty(true);
    }
    const int kind = toEditorPage_.exchange(0, std::memory_order_acq_rel);
    if (kind != 0) showPage(kind);
    if ((changed & bitOf(kTuningCommand)) != 0 && keyBars != nullptr) {
        char text[CKeyBarEditor::kLabelBytes];
        formatWithName(text, sizeof text, "Load Tuning Map [%s]", effect->tuningName());
        keyBars->setEntry(0, text);
        tuningLabel(text, sizeof text);
        keyBars->setLabel(text);
        frame->setDirty(true);
    }
}

void ResonatorEditor::tuningLabel(char* out, std::size_t size) {
    masterShown_ = effect->followingMaster();
    if (masterShown_) {
        effect->masterScaleName(masterName_, sizeof masterName_);
        formatWithName(out, size, "Tuning [MTS-ESP: %s]", masterName_);
    } else {
        formatWithName(out, size, "Tuning [%s]", effect->tuningName());
    }
}

void ResonatorEditor::showTuningSource() {
    if (keyBars == nullptr) return;
    // A master comes, goes or renames its scale without telling anyone: look at each idle.
    const bool following = effect->followingMaster();
    char name[sizeof masterName_];
    if (following) effect->masterScaleName(name, sizeof name);
    const bool changed =
        following != masterShown_ || (following && std::strcmp(name, masterName_) != 0);
    if (changed && keyBars->getKind() == kFirstKeyKind) {
        char label[CKeyBarEditor::kLabelBytes];
        tuningLabel(label, sizeof label);
        keyBars->setLabel(label);
        keyBars->setDirty(true);
    }
    if (keyBars->getNbEntries() > kFollowMasterEntry) {
        const char* text = followEntryText(effect->followsMaster());
        if (std::strcmp(keyBars->getEntry(kFollowMasterEntry), text) != 0) {
            keyBars->setEntry(kFollowMasterEntry, text);
        }
    }
}

void ResonatorEditor::showPage(int kind) {
    if (frame == nullptr || keyBars == nullptr) return;
    if (kind < kFirstKeyKind || kind > kLastKeyKind) return;
    const KeyParams* keys = effect->keyParams();
    float flags[kNumKeys];
    float values[kNumKeys];
    const int slot = kKindSlot[kind - kFirstKeyKind];
    for (int k = 0; k < kNumKeys; ++k) {
        flags[k] = keys[k].slot[kSlotLevel];
        values[k] = keys[k].slot[slot];
    }
    keyBars->setActiveFlags(flags, kNumKeys);
    char label[CKeyBarEditor::kLabelBytes] = "";
    if (kind == kFirstKeyKind) {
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

void ResonatorEditor::valueChanged(vstgui::CDrawContext* context, vstgui::CControl* control) {
    if (control == nullptr) return;
    const long tag = control->getTag();
    const float v = control->getValue();
    switch (tag) {
        case kAboutTag:
            if (v == 0.0f) showAboutBox();
            break;
        case kPageTabsTag: {
            // The page is the editor's business: no automation for the host.
            effect->setParameter(kEditorPage, v);
            const int kind = static_cast<int>(std::floor(v * 12.5f)) + kFirstKeyKind;
            if (keyBars != nullptr && kind >= kFirstKeyKind && kind <= kLastKeyKind) {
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
            for (int k = 0; k < kNumKeys; ++k) effect->setKeyParam(k, kind, values[k]);
            control->update(context);
            break;
        }
        case kTuningCommand:
            // A Control-click reports 0.5 under this tag: like every value but the later
            // entries' indices, it goes to the effect's tuning command as it stands.
            if (isEntry(v, kLoadScaleEntry)) {
                effect->chooseScalaFile(CombResonator::ScalaFile::kScale);
            } else if (isEntry(v, kLoadMappingEntry)) {
                effect->chooseScalaFile(CombResonator::ScalaFile::kMapping);
            } else if (isEntry(v, kStandardTuningEntry)) {
                effect->useStandardTuning();
            } else if (isEntry(v, kFollowMasterEntry)) {
                effect->setFollowsMaster(!effect->followsMaster());
            } else {
                effect->setParameter(kTuningCommand, v);
                break;
            }
            // The menu entry and the label name the tuning the effect now holds; the bars'
            // value goes back to 0, as after the first entry.
            if (keyBars != nullptr) keyBars->setValue(0.0f);
            setParameter(kTuningCommand, 0.0f);
            break;
        default:
            effect->setParameterAutomated(static_cast<vst2::int32>(tag), v);
            control->update(context);
            break;
    }
}

}  // namespace korvelin
