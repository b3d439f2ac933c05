// The seam between the effect and its editor, in both directions. The editor
// knows the effect only as an EditorModel; the effect knows its editor only as
// an EditorView. Neither includes the other's header.
#pragma once

#include <cstddef>
#include <vector>

namespace korvelin {

// The two kinds of Scala file a program's tuning may name.
enum class ScalaFile { kScale, kMapping };

// What the effect tells its editor. Called on whatever thread made the change;
// the editor records it and shows it on the user-interface thread.
class EditorView {
public:
    // Global parameter index (0 to 40) has a new value.
    virtual void parameterChanged(int index) = 0;
    // Show the per-key values of a kind (3 to 15) in the key bars: after a
    // tuning load and after a program change, the pitch page.
    virtual void loadPage(int kind) = 0;
    // The tuning scale, and so its name, may have changed.
    virtual void tuningChanged() = 0;
    // A controller was assigned to a knob, or an assignment forgotten.
    virtual void controllersChanged() = 0;

protected:
    ~EditorView() = default;
};

// What the editor asks of the effect. User-interface thread unless said.
class EditorModel {
public:
    // Any thread: the live value of global parameter index (0 to 40).
    virtual float parameterValue(int index) = 0;
    // A control the host is not told about (the page tabs): sets the value.
    virtual void setParameterQuietly(int index, float value) = 0;
    // A knob: sets the value and tells the host, as automation.
    virtual void setParameterFromKnob(int index, float value) = 0;
    // The 88 live values of a page's kind, key 0 first.
    virtual void keyValues(int kind, float* values) = 0;
    // One key's value of a kind, and what derives from it.
    virtual void setKeyValue(int key, int kind, float value) = 0;
    // The pitch value (the pitch page's) the tuning in force gives key 0 to 87.
    virtual float mapPitch(int key) = 0;
    // Asks the user for a tuning map with the open-file dialog and loads it.
    virtual void loadTuningMap() = 0;
    // The display text of global parameter index (0 to 40), its value in its unit, at most
    // kDisplayBytes - 1 characters.
    static constexpr int kDisplayBytes = 128;
    virtual void parameterDisplay(int index, char* text) = 0;
    // A knob's value in its unit ("0.01 gain", "4410 samples"), as every format's
    // host is shown it, to four significant digits; false when it does not fit. And back from such
    // a text or a bare number in the unit, limited to 0 .. 1; false for anything else.
    virtual bool parameterText(int index, float value, char* text, std::size_t size) = 0;
    virtual bool parameterFromText(int index, const char* text, float* value) = 0;
    // The name of the tuning scale in force.
    virtual const char* tuningName() = 0;
    // Asks for a Scala scale or keyboard mapping with the open-file dialog; a chosen file that
    // reads becomes the program's tuning with the other file of its pair. Cancel: no change.
    virtual void chooseScalaFile(ScalaFile which) = 0;
    // The current program back to the standard tuning.
    virtual void useStandardTuning() = 0;
    // MTS-ESP: the library is installed, so following a master can be switched.
    virtual bool masterAvailable() = 0;
    // The keys follow a connected master right now.
    virtual bool followingMaster() = 0;
    // Any thread: this instance follows a master when one is connected (from its start on).
    virtual bool followsMaster() = 0;
    virtual void setFollowsMaster(bool follow) = 0;
    // The master's scale name, cut to fit; empty without a master.
    virtual void masterScaleName(char* out, std::size_t size) = 0;
    // The current program as a program chunk holds it, and back as a host's
    // program chunk restores it (the program's map is loaded again): what the
    // editor's undo of a tuning load keeps and gives back.
    virtual void programState(std::vector<unsigned char>& bytes) = 0;
    virtual void restoreProgramState(const std::vector<unsigned char>& bytes) = 0;
    // The programs: the current one (0 to kNumPrograms - 1) and its name, cut
    // to fit; choosing one is a program change as a host makes it, and the
    // host is told that the program and the values it shows changed.
    virtual int currentProgram() = 0;
    virtual void currentProgramName(char* out, std::size_t size) = 0;
    virtual void chooseProgram(int program) = 0;
    // The envelope levels of the 88 keys as of the last block.
    virtual const float* envelopeLevels() = 0;
    // MIDI controllers, for the knobs (global parameters a knob shows): the next
    // control change received is assigned to the knob; forgetting drops its
    // assignment. Any thread: the controller assigned to a parameter, or -1, and
    // the parameter waiting for its controller, or -1.
    virtual void learnController(int index) = 0;
    virtual void forgetController(int index) = 0;
    virtual int controllerOf(int index) = 0;
    virtual int learningController() = 0;

protected:
    ~EditorModel() = default;
};

}  // namespace korvelin
