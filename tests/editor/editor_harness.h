// The effect with its editor, in this process, driven through its descriptor
// record as a host drives it, with the window on the headless backend so that
// tests can script the mouse and read every pixel.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "editor/palette.h"
#include "editor/resonator_editor.h"
#include "effect/vst2/comb_resonator_edit.h"
#include "platform/os/file_dialog.h"
#include "platform/vstgui/cframe.h"
#include "platform/vstgui/headless_window.h"

namespace vstgui {
inline std::ostream& operator<<(std::ostream& out, const CColor& c) {
    return out << "(" << int{c.red} << ", " << int{c.green} << ", " << int{c.blue} << ")";
}
}  // namespace vstgui

namespace korvelin::testing {

using vstgui::CColor;
using vstgui::CPoint;
using vstgui::MouseState;

constexpr CColor kBlack{0, 0, 0, 0};

struct HostCall {
    vst2::int32 opcode;
    vst2::int32 index;
    float opt;
};

// Answers as a plain host and records every call the effect makes.
class RecordingHost {
public:
    static RecordingHost& instance();
    static vst2::intptr VST2_CALL callback(vst2::AEffect* effect, vst2::int32 opcode,
                                           vst2::int32 index, vst2::intptr value, void* ptr,
                                           float opt);
    std::vector<HostCall> calls() const;
    // Only automate (0), beginEdit (43) and endEdit (44), in order.
    std::vector<HostCall> editCalls() const;
    int count(vst2::int32 opcode) const;
    void clear();
    // Called with each opcode as the effect calls the host (empty: nothing).
    void setObserver(std::function<void(vst2::int32 opcode)> observer);

private:
    mutable std::mutex mutex_;
    std::vector<HostCall> calls_;
    std::function<void(vst2::int32 opcode)> observer_;
};

// Answers the open-file dialog with a path, or cancels; counts the questions.
class ScriptedDialog : public platform::FileDialog {
public:
    std::string answer;  // empty: cancel
    int asked = 0;
    std::string lastTitle;
    std::string lastFilter;
    bool chooseFile(const platform::FileDialogRequest& request, char* path,
                    std::size_t size) override;
};

class EditorHarness {
public:
    // Creates the effect; opens the editor unless told not to.
    explicit EditorHarness(bool openEditor = true);
    ~EditorHarness();  // effClose, as a host ends

    EditorHarness(const EditorHarness&) = delete;
    EditorHarness& operator=(const EditorHarness&) = delete;

    vst2::AEffect* aeffect() { return effect_->getAeffect(); }
    CombResonatorEdit& effect() { return *effect_; }
    ResonatorEditor& editor() { return *static_cast<ResonatorEditor*>(effect_->getEditor()); }
    vstgui::CFrame& frame() { return *editor().getFrame(); }
    vstgui::HeadlessWindow& window() {
        return *static_cast<vstgui::HeadlessWindow*>(frame().getBackend());
    }
    CKeyBarEditor& keyBars() { return *editor().getKeyBars(); }
    CPageTabSwitch& pageTabs() { return *editor().getPageTabs(); }
    ScriptedDialog& dialog() { return dialog_; }
    RecordingHost& host() { return RecordingHost::instance(); }

    vst2::intptr dispatch(vst2::int32 opcode, vst2::int32 index = 0, vst2::intptr value = 0,
                          void* ptr = nullptr, float opt = 0.0f);
    bool open() { return dispatch(vst2::effEditOpen) == 1; }
    void close() { dispatch(vst2::effEditClose); }
    void idle(int times = 1);
    void setParameter(int index, float value) { aeffect()->setParameter(aeffect(), index, value); }
    float getParameter(int index) { return aeffect()->getParameter(aeffect(), index); }

    // The window's picture.
    CColor pixel(int x, int y) { return frame().picture().pixel(x, y); }
    // A press with its drag samples, delivered at the next idle.
    void drag(std::vector<MouseState> samples);
    void click(CPoint where, long buttons = vstgui::kLButton) { drag({{where, buttons}}); }

private:
    std::unique_ptr<CombResonatorEdit> effect_;
    ScriptedDialog dialog_;
};

// Key bars' view origin in the window, and the column of a bar's left edge.
constexpr int kBarsLeft = 11;
constexpr int kBarsTop = 125;
constexpr int barColumn(int bar) { return kBarsLeft + 7 * bar; }

std::string tuningDataPath(const char* name);

// The folder the editor's settings file lives in for this test process (its
// environment points there from the first harness on; the file starts absent).
const std::string& testSettingsFolder();

// How many pixels of two pictures differ; -1 when their sizes do.
int differingPixels(const vstgui::PixelImage& a, const vstgui::PixelImage& b);

}  // namespace korvelin::testing
