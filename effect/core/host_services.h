// What the core asks of the host it runs in, whatever the format: the begin,
// value and end of a user's edit of a parameter, a new size for the editor's
// window, and that the parameters' values or names changed. Each format's
// adapter implements it in its own calls; the core and its editor know no other
// way to the host.
#pragma once

namespace korvelin {

class HostServices {
public:
    // User-interface thread: a knob's gesture and the values it sets on the way.
    virtual void beginEdit(int index) = 0;
    virtual void performEdit(int index, float value) = 0;
    virtual void endEdit(int index) = 0;
    // User-interface thread: the editor's window is now width × height pixels;
    // true when the host fits its window to it.
    virtual bool requestEditorSize(int width, int height) = 0;
    // Control side (the editor chose a program): the values or the names and
    // texts of the parameters changed, so that a host reads them anew. Values a
    // controller sets on the audio thread come as takeControlledParameters.
    enum class Changed { kValues, kNames };
    virtual void parametersChanged(Changed what) = 0;
    // User-interface thread, during a long mouse drag: lets the host run its own
    // user interface meanwhile. Nothing by default.
    virtual void idleDuringDrag() {}

protected:
    ~HostServices() = default;
};

}  // namespace korvelin
