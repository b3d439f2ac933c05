// One LV2 instance: the resonator core, its ports, and the link to an open
// editor. The instance is the core's host: a knob's edit becomes a control
// port write wrapped in its touch, a new editor size the UI's ui:resize.
#pragma once

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <atomic>
#include <cstdint>
#include <memory>

#include "effect/core_with_editor.h"
#include "effect/lv2/control_ports.h"
#include "effect/tuning_files.h"

namespace korvelin::lv2 {

// What the editor sends to the host (lv2_ui.cpp implements it): control port
// writes, the touch of a knob and a new size. User-interface thread.
class EditorLink {
public:
    virtual void writePort(int port, float value) = 0;
    virtual void touchPort(int port, bool grabbed) = 0;
    // The editor's window took a new size in pixels: ui:resize asks the host to fit.
    virtual bool resizeWindow(int width, int height) = 0;

protected:
    ~EditorLink() = default;
};

class Instance final : public HostServices {
public:
    // Construction and create() may allocate: the instantiation thread.
    Instance(double rate, const LV2_URID_Map* map);
    ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    bool create();
    void keepFeatures(const LV2_Feature* const* features);
    void setBlockLength(int frames);
    void connect(std::uint32_t port, void* data);
    void activate();

    // Audio thread: never blocks, never allocates, any frame count.
    void run(std::uint32_t frames) noexcept;

    // Any thread but the audio thread; restore may run while run() does.
    LV2_State_Status save(LV2_State_Store_Function store, LV2_State_Handle handle,
                          const LV2_Feature* const* features);
    LV2_State_Status restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle,
                             const LV2_Feature* const* features);

    // User-interface thread: the editor's view of the instance.
    CoreWithEditor* core() const { return core_.get(); }
    void attachEditor(EditorLink* link);  // null detaches

    // The core's host.
    void beginEdit(int index) override;
    void performEdit(int index, float value) override;
    void endEdit(int index) override;
    bool requestEditorSize(int width, int height) override;
    // The editor chose a program: the host's ports take the values it brought.
    void parametersChanged(Changed what) override;

private:
    struct Uris {
        LV2_URID atomChunk, atomInt, atomFloat, atomVector, atomObject, atomSequence;
        LV2_URID midiEvent, maxBlock, nominalBlock;
        LV2_URID bank, record, program, envelopes, levels, controllers;
        LV2_URID tuningMap[kNumPrograms];        // a program's map or Scala scale
        LV2_URID keyboardMapping[kNumPrograms];  // a program's Scala keyboard mapping
    };

    // Points the bank's programs whose tuning files are missing at copies
    // written from the state's contents. The restoring thread, never the audio thread.
    void placeMissingFiles(ProgramRecord* bank, LV2_State_Retrieve_Function retrieve,
                           LV2_State_Handle handle, const LV2_Feature* const* features);
    // The key under which a program's file of that role is saved.
    LV2_URID tuningKeyOf(int program, tuning_files::TuningRole role) const;

    void takeControlPorts() noexcept;
    void writeNotify(std::uint32_t frames) noexcept;

    double rate_;
    Uris uris_{};
    std::unique_ptr<CoreWithEditor> core_;
    const LV2_State_Make_Path* makePath_ = nullptr;
    const LV2_State_Free_Path* freePath_ = nullptr;

    // Ports, as the host connects them.
    const float* inputs_[2] = {};
    float* outputs_[2] = {};
    const LV2_Atom_Sequence* eventsIn_ = nullptr;
    LV2_Atom_Sequence* notify_ = nullptr;
    const float* controls_[kNumControlPorts] = {};

    // Audio side.
    float applied_[kNumControlPorts] = {};  // the port values the core was given last
    double framesSinceNotify_ = 0.0;

    std::atomic<EditorLink*> editorLink_{nullptr};
};

}  // namespace korvelin::lv2
