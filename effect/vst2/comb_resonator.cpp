/*
 * Translates between VST 2 calls and the resonator core. Audio, settings and text requests go
 * inward; edits, resize requests and idle calls from the core go outward through the nested Host
 * to the host callback. MIDI arrives in processEvents ahead of its block and reaches the core as
 * decoded events with their frame offsets. The sample rate and block size exist both in the core
 * and in the effect's own fields, so their setters update the two together.
 */
#include "effect/vst2/comb_resonator.h"

#include <cstdio>
#include <cstring>

#include "effect/core/midi_message.h"
#include "effect/core/parameter_facts.h"
#include "effect/core/plugin_identity.h"
#include "effect/core/text_field.h"

namespace korvelin {

CombResonator::CombResonator(vst2::HostCallback host)
    : AudioEffectX(host, kNumPrograms, kNumGlobals) {
    // Handed over in the body because vst2Host_ does not exist yet while the base classes are
    // constructed.
    ResonatorCore::setHost(&vst2Host_);
    if (host != nullptr) {
        setNumInputs(2);
        setNumOutputs(2);
        hasClip(false);
        hasVu(false);
        canProcessReplacing();
        needIdle();
    }
    setUniqueID(kUniqueId);
    // Has the host save through getChunk and setChunk, which also carry the key values and the
    // tuning path that a list of parameters would lose.
    programsAreChunks();
}

CombResonator::~CombResonator() = default;

// Only reports the value to the host; nothing is stored here.
void CombResonator::Host::performEdit(int index, float value) {
    face_.callHost(vst2::audioMasterAutomate, index, 0, nullptr, value);
}

bool CombResonator::Host::requestEditorSize(int width, int height) {
    return face_.callHost(vst2::audioMasterSizeWindow, width, height, nullptr, 0.0f) != 0;
}

void CombResonator::Host::parametersChanged(Changed /*what*/) { face_.updateDisplay(); }

void CombResonator::Host::idleDuringDrag() { face_.callHost(vst2::audioMasterIdle); }

void CombResonator::setSampleRate(float rate) {
    ResonatorCore::setSampleRate(rate);
    // Read back from the core instead of taken from the argument, so the two agree whatever the
    // core makes of it.
    sampleRate = ResonatorCore::rate();
}

void CombResonator::setBlockSize(int32 frames) {
    ResonatorCore::setBlockSize(frames);
    blockSize = frames;
}

void CombResonator::resume() {
    ResonatorCore::resume();
    wantEvents(1);
}

// Adds to what the output buffers hold, where processReplacing overwrites them; the last argument
// makes the difference.
void CombResonator::process(float** inputs, float** outputs, int32 frames) {
    processBlock(inputs, outputs, frames, false);
}

void CombResonator::processReplacing(float** inputs, float** outputs, int32 frames) {
    processBlock(inputs, outputs, frames, true);
}

// Each parameter's name, unit and value in that unit, as every format shows them
// (the table's, through the parameter facts); the host shows the value and the
// unit side by side ("4410" "samples").
void CombResonator::getParameterLabel(int32 index, char* label) {
    label[0] = '\0';
    if (index < 0 || index >= kNumGlobals) return;
    copyText(label, parameter_facts::unitOf(index), vst2::kParamTextSize);
}

void CombResonator::getParameterDisplay(int32 index, char* text) {
    text[0] = '\0';
    if (index < 0 || index >= kNumGlobals) return;
    char full[64];
    if (!parameter_facts::storedText(index, getParameter(index), full, sizeof full)) return;
    // The number alone: the unit is the label.
    std::size_t n = 0;
    while (full[n] != '\0' && full[n] != ' ') ++n;
    // "4410 samples" becomes "4410"; a text without a space stays whole.
    full[n] = '\0';
    copyText(text, full, vst2::kParamTextSize);
}

void CombResonator::getParameterName(int32 index, char* text) {
    text[0] = '\0';
    if (index < 0 || index >= kNumGlobals) return;
    copyText(text, kGlobalParameters[index].name, vst2::kParamTextSize);
}

int32 CombResonator::processEvents(vst2::VstEvents* events) {
    if (events == nullptr) return 0;
    // The record declares two slots, but the host's list runs on for numEvents:
    // index the list through a pointer, never through the two-slot array.
    vst2::VstEvent* const* list = events->events;
    for (int32 i = 0; i < events->numEvents; ++i) {
        const vst2::VstEvent* event = list[i];
        if (event == nullptr || event->type != vst2::kEventMidi) continue;
        const auto* midi = reinterpret_cast<const vst2::VstMidiEvent*>(event);
        std::uint8_t bytes[3];
        for (int b = 0; b < 3; ++b) bytes[b] = static_cast<std::uint8_t>(midi->midiData[b]);
        CoreEvent decoded;
        // A message that does not decode is skipped, and the rest of the list still counts.
        if (!coreEventOfMidi(0, bytes, &decoded)) continue;
        if (decoded.kind == CoreEvent::Kind::kNoteOn) {
            // Notes pass through the virtual noteOn and noteOff, so a derived class can step in;
            // other events go straight to the core.
            noteOn(decoded.key, bytes[2] & 0x7F, midi->deltaFrames, decoded.channel);
        } else if (decoded.kind == CoreEvent::Kind::kNoteOff) {
            noteOff(decoded.key, decoded.channel, midi->deltaFrames);
        } else {
            takeEvent(decoded, midi->deltaFrames);
        }
    }
    // A learned controller moved a knob: the host shows the values anew.
    if (takeControlledParameters() != 0) updateDisplay();
    return 1;
}

void CombResonator::noteOn(int note, int velocity, int frameOffset, int channel) {
    takeEvent(CoreEvent::noteOn(0, channel, note, velocityOfMidi(velocity)), frameOffset);
}

// Channel comes before the frame offset here, the reverse of noteOn. Both are ints, so a swapped
// call would still compile.
void CombResonator::noteOff(int note, int channel, int frameOffset) {
    takeEvent(CoreEvent::noteOff(0, channel, note), frameOffset);
}

bool CombResonator::getOutputProperties(int32 index, vst2::VstPinProperties* properties) {
    if (index < 0 || index > 1) return false;
    // Index 0 is labelled "Korvelin 1", index 1 "Korvelin 2".
    std::snprintf(properties->label, sizeof properties->label, "Korvelin %1d", index + 1);
    properties->flags = vst2::kPinIsActive | vst2::kPinIsStereo;
    return true;
}

bool CombResonator::getEffectName(char* name) {
    std::strcpy(name, kPluginName);
    return true;
}

bool CombResonator::getVendorString(char* text) {
    std::strcpy(text, kVendorName);
    return true;
}

bool CombResonator::getProductString(char* text) {
    std::strcpy(text, kProductName);
    return true;
}

int32 CombResonator::getVendorVersion() { return kVendorVersion; }

int32 CombResonator::canDo(char* text) {
    if (std::strcmp(text, "receiveVstEvents") == 0 ||
        std::strcmp(text, "receiveVstMidiEvent") == 0) {
        return 1;
    }
    // In VST 2 terms a plain no; 0 would mean the answer is not known.
    return -1;
}

}  // namespace korvelin
