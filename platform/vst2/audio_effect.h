// Effect base classes: the host's dispatcher calls become virtual operations,
// and the effect's requests become calls of the host callback.
#pragma once

#include <cstddef>

#include "platform/vst2/aeff_editor.h"
#include "platform/vst2/vst2_abi.h"

namespace vst2 {

// Copies text into a host buffer of bufferSize bytes, cut to fit and zero-terminated.
void copyText(char* destination, const char* source, std::size_t bufferSize) noexcept;

class AudioEffect {
public:
    AudioEffect(HostCallback host, int32 numPrograms, int32 numParams);
    virtual ~AudioEffect();

    AudioEffect(const AudioEffect&) = delete;
    AudioEffect& operator=(const AudioEffect&) = delete;

    AEffect* getAeffect() { return &cEffect; }
    AEffEditor* getEditor() const { return editor; }
    void setEditor(AEffEditor* newEditor);  // the effect owns it from now on
    HostCallback hostCallback() const { return audioMaster; }

    // Any thread (the host decides); see each effect for its own rules.
    virtual void setParameter(int32 /*index*/, float /*value*/) {}
    virtual float getParameter(int32 /*index*/) { return 0.0f; }
    // Sets the value, then tells the host (automate).
    virtual void setParameterAutomated(int32 index, float value);

    // Audio thread.
    virtual void process(float** /*inputs*/, float** /*outputs*/, int32 /*frames*/) {}
    virtual void processReplacing(float** /*inputs*/, float** /*outputs*/, int32 /*frames*/) {}

    virtual intptr dispatcher(int32 opcode, int32 index, intptr value, void* ptr, float opt);

    virtual void open() {}
    virtual void close() {}
    virtual void setProgram(int32 program) { curProgram = program; }
    virtual void setProgramName(char* /*name*/) {}
    virtual void getProgramName(char* name) { name[0] = '\0'; }
    virtual int32 getProgram() { return curProgram; }
    virtual void getParameterLabel(int32 /*index*/, char* label) { label[0] = '\0'; }
    virtual void getParameterDisplay(int32 /*index*/, char* text) { text[0] = '\0'; }
    virtual void getParameterName(int32 /*index*/, char* text) { text[0] = '\0'; }
    virtual int32 getChunk(void** /*data*/, bool /*isPreset*/) { return 0; }
    virtual int32 setChunk(void* /*data*/, int32 /*byteSize*/, bool /*isPreset*/) { return 0; }
    virtual void setSampleRate(float rate) { sampleRate = rate; }
    virtual void setBlockSize(int32 frames) { blockSize = frames; }
    virtual void suspend() {}
    virtual void resume() {}

    float getSampleRate() const { return sampleRate; }
    int32 getBlockSize() const { return blockSize; }

protected:
    void setNumInputs(int32 inputs) { cEffect.numInputs = inputs; }
    void setNumOutputs(int32 outputs) { cEffect.numOutputs = outputs; }
    void setUniqueID(int32 id) { cEffect.uniqueID = id; }
    void setFlag(int32 flag, bool state);
    void canProcessReplacing(bool state = true) { setFlag(kFlagCanReplacing, state); }
    void programsAreChunks(bool state = true) { setFlag(kFlagProgramChunks, state); }
    void hasClip(bool state) { setFlag(kFlagHasClip, state); }
    void hasVu(bool state) { setFlag(kFlagHasVu, state); }

    intptr callHost(int32 opcode, int32 index = 0, intptr value = 0, void* ptr = nullptr,
                    float opt = 0.0f);

    float sampleRate = 44100.0f;
    int32 blockSize = 1024;
    int32 numPrograms;
    int32 numParams;
    int32 curProgram = 0;
    AEffEditor* editor = nullptr;
    HostCallback audioMaster;
    AEffect cEffect;
};

class AudioEffectX : public AudioEffect {
public:
    AudioEffectX(HostCallback host, int32 numPrograms, int32 numParams)
        : AudioEffect(host, numPrograms, numParams) {}

    intptr dispatcher(int32 opcode, int32 index, intptr value, void* ptr, float opt) override;

    virtual int32 processEvents(VstEvents* /*events*/) { return 0; }
    virtual bool getProgramNameIndexed(int32 /*category*/, int32 /*index*/, char* /*text*/) {
        return false;
    }
    virtual bool copyProgram(int32 /*destination*/) { return false; }
    virtual bool getInputProperties(int32 /*index*/, VstPinProperties* /*properties*/) {
        return false;
    }
    virtual bool getOutputProperties(int32 /*index*/, VstPinProperties* /*properties*/) {
        return false;
    }
    virtual bool getEffectName(char* /*name*/) { return false; }
    virtual bool getVendorString(char* /*text*/) { return false; }
    virtual bool getProductString(char* /*text*/) { return false; }
    virtual int32 getVendorVersion() { return 0; }
    virtual int32 canDo(char* /*text*/) { return 0; }
    virtual int32 getVstVersion() { return 2300; }
    virtual int32 getPlugCategory() { return 0; }
    // Samples of output after the input stops; 0: not said, 1: none.
    virtual int32 getGetTailSize() { return 0; }

    // Requests to the host.
    bool wantEvents(int32 filter = 1);
    bool needIdle();
    bool updateDisplay();
    bool beginEdit(int32 index);
    bool endEdit(int32 index);
};

}  // namespace vst2
