/*
 * Connects the C function table that a host calls to the virtual methods of an effect object. The
 * constructor fills the table and stores the object's own address in it; the entry functions
 * recover that address and forward the call. For an AudioEffectX an opcode meets the extended
 * dispatcher first, and what that one doesn't know falls through to the base dispatcher. Texts
 * pass through a scratch buffer on their way out, while callHost carries the effect's requests the
 * other way. The object lives until effClose, whose entry deletes it.
 */
#include "platform/vst2/audio_effect.h"

#include <cstring>

namespace vst2 {

namespace {

// Larger than any text an effect writes; the dispatcher then cuts to the host's size.
constexpr std::size_t kScratchText = 512;

// Key modifiers arrive as a float; anything that is not a small whole number means none.
int modifiersOf(float opt) { return (opt >= 0.0f && opt < 65536.0f) ? static_cast<int>(opt) : 0; }

// The cast reverses the constructor's store of an AudioEffect pointer, so it must name that same
// type and not a derived one. A null table or a null object gives null, which the entries answer
// with 0 or by doing nothing.
AudioEffect* effectOf(AEffect* e) {
    return e != nullptr ? static_cast<AudioEffect*>(e->object) : nullptr;
}

// No exception may cross into the host: every entry catches and answers 0.
intptr VST2_CALL dispatchEntry(AEffect* e, int32 opcode, int32 index, intptr value, void* ptr,
                               float opt) {
    AudioEffect* effect = effectOf(e);
    if (effect == nullptr) return 0;
    try {
        // The dispatcher runs before the delete so that the virtual close() still finds a complete
        // object. The AEffect is a member of that object, so the host's pointer e is dead once
        // this returns.
        if (opcode == effClose) {
            effect->dispatcher(opcode, index, value, ptr, opt);
            delete effect;
            return 1;
        }
        return effect->dispatcher(opcode, index, value, ptr, opt);
    } catch (...) {
        return 0;
    }
}

void VST2_CALL processEntry(AEffect* e, float** inputs, float** outputs, int32 frames) {
    AudioEffect* effect = effectOf(e);
    if (effect == nullptr || inputs == nullptr || outputs == nullptr) return;
    try {
        effect->process(inputs, outputs, frames);
    } catch (...) {
    }
}

void VST2_CALL processReplacingEntry(AEffect* e, float** inputs, float** outputs, int32 frames) {
    AudioEffect* effect = effectOf(e);
    if (effect == nullptr || inputs == nullptr || outputs == nullptr) return;
    try {
        effect->processReplacing(inputs, outputs, frames);
    } catch (...) {
    }
}

void VST2_CALL setParameterEntry(AEffect* e, int32 index, float value) {
    AudioEffect* effect = effectOf(e);
    if (effect == nullptr) return;
    try {
        effect->setParameter(index, value);
    } catch (...) {
    }
}

float VST2_CALL getParameterEntry(AEffect* e, int32 index) {
    AudioEffect* effect = effectOf(e);
    if (effect == nullptr) return 0.0f;
    try {
        return effect->getParameter(index);
    } catch (...) {
        return 0.0f;
    }
}

// Runs a text getter into scratch space and hands the host at most bufferSize bytes.
template <typename Getter>
intptr textAnswer(void* ptr, std::size_t bufferSize, Getter getter) {
    if (ptr == nullptr) return 0;
    // Zero-filled, so a getter that writes nothing yields an empty text.
    char scratch[kScratchText] = {};
    const intptr result = getter(scratch);
    // Gives copyText an end to find even when the getter filled the whole scratch. The getter
    // itself must stay within kScratchText bytes.
    scratch[kScratchText - 1] = '\0';
    copyText(static_cast<char*>(ptr), scratch, bufferSize);
    return result;
}

// The same for a getter that answers whether it gives a text: a refusal writes nothing, and
// the host's buffer keeps what the host put there (hosts pre-fill a fallback name).
template <typename Getter>
intptr textIfGiven(void* ptr, std::size_t bufferSize, Getter getter) {
    if (ptr == nullptr) return 0;
    char scratch[kScratchText] = {};
    if (!getter(scratch)) return 0;
    scratch[kScratchText - 1] = '\0';
    copyText(static_cast<char*>(ptr), scratch, bufferSize);
    return 1;
}

}  // namespace

// The size counts the terminator: with 8 bytes, "Resonance" stops at n = 7 and arrives as
// "Resonan" plus the zero. A null source gives an empty text, and a zero size writes nothing. At
// most bufferSize - 1 source bytes are read, so a longer source needs no terminator within them.
// The two buffers must not overlap.
void copyText(char* destination, const char* source, std::size_t bufferSize) noexcept {
    if (destination == nullptr || bufferSize == 0) return;
    std::size_t n = 0;
    if (source != nullptr) {
        while (n + 1 < bufferSize && source[n] != '\0') ++n;
        std::memcpy(destination, source, n);
    }
    destination[n] = '\0';
}

AudioEffect::AudioEffect(HostCallback host, int32 programs, int32 params)
    : numPrograms(programs), numParams(params), audioMaster(host) {
    // Fields not assigned below stay zero, so the host finds no leftover memory in them.
    std::memset(&cEffect, 0, sizeof cEffect);
    cEffect.magic = kEffectMagic;
    cEffect.dispatcher = dispatchEntry;
    cEffect.process = processEntry;
    cEffect.setParameter = setParameterEntry;
    cEffect.getParameter = getParameterEntry;
    cEffect.numPrograms = programs;
    cEffect.numParams = params;
    // One input and two outputs are only defaults; a derived class changes them through
    // setNumInputs and setNumOutputs.
    cEffect.numInputs = 1;
    cEffect.numOutputs = 2;
    cEffect.flags = 0;
    cEffect.ioRatio = 1.0f;
    cEffect.object = this;
    cEffect.uniqueID = fourCC('N', 'o', 'E', 'f');
    cEffect.version = 1;
    // The entry is present in every effect's table; kFlagCanReplacing, clear until
    // canProcessReplacing() sets it, tells the host whether to use it.
    cEffect.processReplacing = processReplacingEntry;
}

// The derived part of the effect is already destroyed here, so an editor's destructor must not
// rely on overrides or members of the derived effect.
AudioEffect::~AudioEffect() { delete editor; }

void AudioEffect::setEditor(AEffEditor* newEditor) {
    // Without this test, setting the current editor again would delete it and then keep the
    // dangling pointer.
    if (editor == newEditor) return;
    delete editor;
    editor = newEditor;
    // Keeps the flag the host reads in step with the pointer; passing null removes the editor and
    // clears the flag.
    setFlag(kFlagHasEditor, editor != nullptr);
}

void AudioEffect::setFlag(int32 flag, bool state) {
    if (state) {
        cEffect.flags |= flag;
    } else {
        cEffect.flags &= ~flag;
    }
}

intptr AudioEffect::callHost(int32 opcode, int32 index, intptr value, void* ptr, float opt) {
    // Without a callback each request reads as refused, so wantEvents() and its siblings return
    // false.
    if (audioMaster == nullptr) return 0;
    return audioMaster(&cEffect, opcode, index, value, ptr, opt);
}

void AudioEffect::setParameterAutomated(int32 index, float value) {
    // The value is stored first, so a host that reads the parameter back during the automate call
    // gets the new one.
    setParameter(index, value);
    callHost(audioMasterAutomate, index, 0, nullptr, value);
}

intptr AudioEffect::dispatcher(int32 opcode, int32 index, intptr value, void* ptr, float opt) {
    switch (opcode) {
        case effOpen:
            open();
            return 0;
        // Runs only the virtual close(); the delete belongs to dispatchEntry.
        case effClose:
            close();
            return 1;
        // With 16 programs, 15 passes while -1 and 16 are ignored. The test comes before the
        // narrowing, so a 64-bit value such as 0x100000000 is dropped instead of becoming program
        // 0.
        case effSetProgram:
            // Hosts may send any number; only real program numbers reach the effect.
            if (value >= 0 && value < numPrograms) setProgram(static_cast<int32>(value));
            return 0;
        case effGetProgram:
            return getProgram();
        case effSetProgramName:
            if (ptr != nullptr) {
                // The effect gets a terminated, writable copy, cut to kProgramNameSize - 1
                // characters, and never the host's own memory.
                char name[kProgramNameSize];
                copyText(name, static_cast<const char*>(ptr), sizeof name);
                setProgramName(name);
            }
            return 0;
        case effGetProgramName:
            return textAnswer(ptr, kProgramNameSize, [&](char* t) {
                getProgramName(t);
                return intptr{0};
            });
        // The index goes on unchecked for all three parameter texts, so an override must itself
        // handle numbers outside its range.
        case effGetParamLabel:
            return textAnswer(ptr, kParamTextSize, [&](char* t) {
                getParameterLabel(index, t);
                return intptr{0};
            });
        case effGetParamDisplay:
            return textAnswer(ptr, kParamTextSize, [&](char* t) {
                getParameterDisplay(index, t);
                return intptr{0};
            });
        case effGetParamName:
            return textAnswer(ptr, kParamTextSize, [&](char* t) {
                getParameterName(index, t);
                return intptr{0};
            });
        case effSetSampleRate:
            setSampleRate(opt);
            return 0;
        case effSetBlockSize:
            setBlockSize(static_cast<int32>(value));
            return 0;
        // No on/off state is kept here: each call reaches the effect, so suspend() and resume()
        // must bear repetition.
        case effMainsChanged:
            // Some hosts resume twice, or suspend an effect they never resumed.
            if (value == 0) {
                suspend();
            } else {
                resume();
            }
            return 0;
        case effEditGetRect:
            // Some hosts ask for the rectangle before opening the editor, some only after.
            if (ptr == nullptr) return 0;
            *static_cast<ERect**>(ptr) = nullptr;
            if (editor == nullptr) return 0;
            // The host receives a pointer and no copy, so the rectangle must outlive this call.
            return editor->getRect(static_cast<ERect**>(ptr)) ? 1 : 0;
        case effEditOpen:
            return editor != nullptr && editor->open(ptr) ? 1 : 0;
        case effEditClose:
            if (editor != nullptr) editor->close();
            return 0;
        case effEditIdle:
            if (editor != nullptr) editor->idle();
            return 0;
        case effGetChunk:
            if (ptr == nullptr) return 0;
            // A nonzero index asks for the current program alone, zero for the whole bank. The
            // result is the byte count, and the data stays the effect's, so it must remain valid
            // after the return.
            return getChunk(static_cast<void**>(ptr), index != 0);
        case effSetChunk:
            // The upper bound is the largest int32. Without it a size of 0x100000010 would narrow
            // to 16. A size of zero still reaches setChunk.
            if (ptr == nullptr || value < 0 || value > 0x7fffffff) return 0;
            return setChunk(ptr, static_cast<int32>(value), index != 0);
        default:
            return 0;
    }
}

intptr AudioEffectX::dispatcher(int32 opcode, int32 index, intptr value, void* ptr, float opt) {
    switch (opcode) {
        case effGetTailSize:
            return getGetTailSize();
        case effProcessEvents:
            if (ptr == nullptr) return 0;
            return processEvents(static_cast<VstEvents*>(ptr));
        case effGetProgramNameIndexed:
            if (ptr == nullptr) return 0;
            return textIfGiven(ptr, kProgramNameSize, [&](char* t) {
                // The category travels in value and the program number in index.
                return getProgramNameIndexed(static_cast<int32>(value), index, t);
            });
        case effCopyProgram:
            return copyProgram(index) ? 1 : 0;
        case effGetInputProperties:
        case effGetOutputProperties: {
            if (ptr == nullptr) return 0;
            auto* pin = static_cast<VstPinProperties*>(ptr);
            // The override works on a copy that starts with the host's contents: fields it leaves
            // alone keep their values, and a refusal leaves the host's structure untouched.
            VstPinProperties local = *pin;
            const bool ok = opcode == effGetInputProperties ? getInputProperties(index, &local)
                                                            : getOutputProperties(index, &local);
            if (!ok) return 0;
            // An override may fill a label to its last byte, so both are terminated before the
            // host sees them.
            local.label[kPinLabelSize - 1] = '\0';
            local.shortLabel[sizeof local.shortLabel - 1] = '\0';
            *pin = local;
            return 1;
        }
        case effGetPlugCategory:
            return getPlugCategory();
        case effGetEffectName:
            return textIfGiven(ptr, kEffectNameSize, [&](char* t) { return getEffectName(t); });
        case effGetVendorString:
            return textIfGiven(ptr, kVendorStringSize, [&](char* t) { return getVendorString(t); });
        case effGetProductString:
            return textIfGiven(ptr, kProductStringSize,
                               [&](char* t) { return getProductString(t); });
        case effGetVendorVersion:
            return getVendorVersion();
        case effCanDo: {
            if (ptr == nullptr) return 0;
            char text[kScratchText];
            copyText(text, static_cast<const char*>(ptr), sizeof text);
            // Passed on as a number, since by VST convention a negative answer is a firm no and 0
            // means not known.
            return canDo(text);
        }
        case effIdle:
            return 0;
        case effGetVstVersion:
            return getVstVersion();
        case effEditKeyDown:
            if (editor == nullptr) return 0;
            // For example, opt 4.0 becomes modifiers 4, while -1.0, 65536.0 or NaN becomes 0. A
            // result of 1 tells the host that the editor used the key.
            return editor->onKeyDown(index, static_cast<int>(value), modifiersOf(opt)) ? 1 : 0;
        case effEditKeyUp:
            if (editor == nullptr) return 0;
            return editor->onKeyUp(index, static_cast<int>(value), modifiersOf(opt)) ? 1 : 0;
        case effSetEditKnobMode:
            if (editor == nullptr) return 0;
            return editor->setKnobMode(static_cast<int>(value)) ? 1 : 0;
        default:
            return AudioEffect::dispatcher(opcode, index, value, ptr, opt);
    }
}

bool AudioEffectX::wantEvents(int32 filter) {
    return callHost(audioMasterWantMidi, 0, filter) != 0;
}

bool AudioEffectX::needIdle() { return callHost(audioMasterNeedIdle) != 0; }

bool AudioEffectX::updateDisplay() { return callHost(audioMasterUpdateDisplay) != 0; }

// Brackets a user's gesture: call this before the first setParameterAutomated() of a drag and
// endEdit() with the same index after the last, so the host can record it as one change.
bool AudioEffectX::beginEdit(int32 index) { return callHost(audioMasterBeginEdit, index) != 0; }

bool AudioEffectX::endEdit(int32 index) { return callHost(audioMasterEndEdit, index) != 0; }

}  // namespace vst2
