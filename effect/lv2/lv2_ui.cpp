// The LV2 editor: the core's editor window, opened inside the host's parent
// window. It reaches the core through the instance pointer the host hands over
// (instance-access); knob changes go to the host as control port writes, a new
// size as ui:resize.
#include <lv2/core/lv2.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/ui/ui.h>

#include <cstdint>
#include <cstring>
#include <new>

#include "effect/lv2/lv2_plugin.h"

namespace korvelin::lv2 {

namespace {

class Editor final : public EditorLink {
public:
    Editor(Instance* instance, LV2UI_Write_Function write, LV2UI_Controller controller,
           const LV2UI_Touch* touch, const LV2UI_Resize* resize)
        : instance_(instance),
          write_(write),
          controller_(controller),
          touch_(touch),
          resize_(resize) {}

    // User-interface thread, all of them.
    bool open(void* parent) {
        EditorWindow* editor = instance_->core()->editor();
        if (editor == nullptr || !editor->open(parent)) return false;
        editor_ = editor;
        instance_->attachEditor(this);
        return true;
    }

    ~Editor() {
        instance_->attachEditor(nullptr);
        if (editor_ != nullptr) editor_->close();
    }

    LV2UI_Widget widget() const { return reinterpret_cast<LV2UI_Widget>(editor_->nativeHandle()); }

    void idle() { editor_->idle(); }

    // The host moved a port: the knob shows the effect's value, which run()
    // takes from the port; marking it here redraws the knob at the next idle.
    void portEvent(std::uint32_t port, float value) {
        if (port < static_cast<std::uint32_t>(kFirstControlPort) ||
            port >= static_cast<std::uint32_t>(kNumPorts)) {
            return;
        }
        editor_->showValue(kControlPorts[port - kFirstControlPort].parameter, value);
    }

    void writePort(int port, float value) override {
        write_(controller_, static_cast<std::uint32_t>(port), sizeof value, 0, &value);
    }

    bool resizeWindow(int width, int height) override {
        return resize_ != nullptr && resize_->ui_resize(resize_->handle, width, height) == 0;
    }

    void touchPort(int port, bool grabbed) override {
        if (touch_ != nullptr)
            touch_->touch(touch_->handle, static_cast<std::uint32_t>(port), grabbed);
    }

private:
    Instance* instance_;
    LV2UI_Write_Function write_;
    LV2UI_Controller controller_;
    const LV2UI_Touch* touch_;
    const LV2UI_Resize* resize_;
    EditorWindow* editor_ = nullptr;
};

LV2UI_Handle instantiate(const LV2UI_Descriptor* /*descriptor*/, const char* pluginUri,
                         const char* /*bundle*/, LV2UI_Write_Function write,
                         LV2UI_Controller controller, LV2UI_Widget* widget,
                         const LV2_Feature* const* features) {
    if (pluginUri == nullptr || std::strcmp(pluginUri, kPluginUri) != 0 || write == nullptr) {
        return nullptr;
    }
    Instance* instance = nullptr;
    void* parent = nullptr;
    const LV2UI_Resize* resize = nullptr;
    const LV2UI_Touch* touch = nullptr;
    for (int i = 0; features != nullptr && features[i] != nullptr; ++i) {
        const char* uri = features[i]->URI;
        if (std::strcmp(uri, LV2_INSTANCE_ACCESS_URI) == 0) {
            instance = static_cast<Instance*>(features[i]->data);
        } else if (std::strcmp(uri, LV2_UI__parent) == 0) {
            parent = features[i]->data;
        } else if (std::strcmp(uri, LV2_UI__resize) == 0) {
            resize = static_cast<const LV2UI_Resize*>(features[i]->data);
        } else if (std::strcmp(uri, LV2_UI__touch) == 0) {
            touch = static_cast<const LV2UI_Touch*>(features[i]->data);
        }
    }
    // Without the instance there is no effect to show; without a parent no
    // window to show it in. The host then offers its own controls.
    if (instance == nullptr || parent == nullptr) return nullptr;
    try {
        auto* editor = new (std::nothrow) Editor(instance, write, controller, touch, resize);
        if (editor == nullptr) return nullptr;
        if (!editor->open(parent)) {
            delete editor;
            return nullptr;
        }
        // The window's size at the scale it opened at.
        int width = 0, height = 0;
        if (instance->core()->editor()->size(&width, &height)) editor->resizeWindow(width, height);
        if (widget != nullptr) *widget = editor->widget();
        return editor;
    } catch (...) {
        return nullptr;
    }
}

void cleanup(LV2UI_Handle handle) { delete static_cast<Editor*>(handle); }

void portEvent(LV2UI_Handle handle, std::uint32_t port, std::uint32_t size, std::uint32_t format,
               const void* buffer) {
    if (format != 0 || size != sizeof(float) || buffer == nullptr) return;
    float value;
    std::memcpy(&value, buffer, sizeof value);
    static_cast<Editor*>(handle)->portEvent(port, value);
}

int idle(LV2UI_Handle handle) {
    static_cast<Editor*>(handle)->idle();
    return 0;
}

const LV2UI_Idle_Interface kIdleInterface = {idle};

const void* extensionData(const char* uri) {
    if (std::strcmp(uri, LV2_UI__idleInterface) == 0) return &kIdleInterface;
    return nullptr;
}

const LV2UI_Descriptor kUiDescriptor = {kEditorUri, instantiate, cleanup, portEvent, extensionData};

}  // namespace

}  // namespace korvelin::lv2

extern "C" __attribute__((visibility("default"))) const LV2UI_Descriptor* lv2ui_descriptor(
    std::uint32_t index) {
    return index == 0 ? &korvelin::lv2::kUiDescriptor : nullptr;
}
