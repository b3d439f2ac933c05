// The VST 2 face of the resonator: an AudioEffectX whose dispatcher calls,
// chunks and MIDI events go to the format-neutral core (effect/core/), and
// whose host callback serves the core as its host.
#pragma once

#include "effect/core/resonator_core.h"
#include "platform/vst2/audio_effect.h"

namespace korvelin {

using vst2::int32;

constexpr vst2::int32 kUniqueId = vst2::fourCC('Q', 'Z', 'R', 'B');

class CombResonator : public vst2::AudioEffectX, public ResonatorCore {
public:
    explicit CombResonator(vst2::HostCallback host);
    ~CombResonator() override;

    // Any thread. Values are stored as they come; index 43 is the tuning command.
    void setParameter(int32 index, float value) override {
        ResonatorCore::setParameter(index, value);
    }
    float getParameter(int32 index) override { return ResonatorCore::getParameter(index); }

    // Audio thread.
    void process(float** inputs, float** outputs, int32 frames) KORVELIN_NONBLOCKING override;
    void processReplacing(float** inputs, float** outputs,
                          int32 frames) KORVELIN_NONBLOCKING override;

    void setProgram(int32 program) override { ResonatorCore::setProgram(program); }
    int32 getProgram() override { return ResonatorCore::getProgram(); }
    void setProgramName(char* name) override { ResonatorCore::setProgramName(name); }
    void getProgramName(char* name) override { ResonatorCore::getProgramName(name); }
    void getParameterLabel(int32 index, char* label) override;
    void getParameterDisplay(int32 index, char* text) override;
    void getParameterName(int32 index, char* text) override;
    int32 getChunk(void** data, bool isPreset) override {
        return ResonatorCore::getChunk(data, isPreset);
    }
    int32 setChunk(void* data, int32 byteSize, bool isPreset) override {
        return ResonatorCore::setChunk(data, byteSize, isPreset);
    }
    void setSampleRate(float rate) override;
    void setBlockSize(int32 frames) override;
    void resume() override;
    // Audio thread, before the block the events belong to.
    int32 processEvents(vst2::VstEvents* events) KORVELIN_NONBLOCKING override;
    bool getProgramNameIndexed(int32 category, int32 index, char* text) override {
        return ResonatorCore::getProgramNameIndexed(category, index, text);
    }
    bool copyProgram(int32 destination) override { return ResonatorCore::copyProgram(destination); }
    bool getOutputProperties(int32 index, vst2::VstPinProperties* properties) override;
    bool getEffectName(char* name) override;
    bool getVendorString(char* text) override;
    bool getProductString(char* text) override;
    int32 getVendorVersion() override;
    int32 canDo(char* text) override;
    // The longest ring's time to the engine's rest level at the live settings.
    int32 getGetTailSize() override { return liveTailSamples(); }

    // Audio thread (from processEvents): a MIDI note at frameOffset of the coming
    // block, as the core takes it.
    virtual void noteOff(int note, int channel, int frameOffset);
    virtual void noteOn(int note, int velocity, int frameOffset, int channel);

private:
    // The core's host: the VST 2 host callback.
    class Host final : public HostServices {
    public:
        explicit Host(CombResonator& face) : face_(face) {}
        void beginEdit(int index) override { face_.vst2::AudioEffectX::beginEdit(index); }
        void performEdit(int index, float value) override;
        void endEdit(int index) override { face_.vst2::AudioEffectX::endEdit(index); }
        bool requestEditorSize(int width, int height) override;
        void parametersChanged(Changed what) override;
        void idleDuringDrag() override;

    private:
        CombResonator& face_;
    };
    Host vst2Host_{*this};
};

}  // namespace korvelin
