// The host parameters an LV2 host sees as control ports, in port order after
// the audio and event ports: the globals that act, and the "vel" knob, so that
// every knob of the editor is a port the host can automate and record. The
// bundle's description is generated from this table, and the adapter maps
// ports to parameters with it.
#pragma once

#include "engine/key_params.h"

namespace korvelin::lv2 {

struct ControlPort {
    int parameter;        // host parameter index (0 to 40)
    const char* symbol;   // the port's symbol: stable, hosts save automation by it
    const char* name;     // what hosts show
    const char* comment;  // what it does, for the description
};

inline constexpr ControlPort kControlPorts[] = {
    {kFeedbackLevel, "feedback_level", "Feedback level", "Gain of the feedback path, used squared"},
    {kFeedbackVelocity, "feedback_velocity", "Feedback velocity",
     "The editor's vel knob: stored with the program, changes no sample"},
    {kFeedbackDistortion, "distortion", "Distortion",
     "Amount of the soft clipper before the feedback delay"},
    {kFeedbackCutoff, "cutoff", "Feedback cutoff", "Upper edge of the feedback band-pass"},
    {kPortamento, "portamento", "Portamento", "Glide time of the feedback delay"},
    {kFeedbackAttack, "feedback_attack", "Feedback attack", "Attack of the feedback voice"},
    {kFeedbackDecay, "feedback_decay", "Feedback decay", "Decay of the feedback voice"},
    {kFeedbackSustain, "feedback_sustain", "Feedback sustain",
     "Sustain level of the feedback voice"},
    {kFeedbackRelease, "feedback_release", "Feedback release", "Release of the feedback voice"},
    {kVolume, "volume", "Volume", "Output gain"},
    {kMix, "mix", "Mix", "Share of the wet signal in the output"},
};
inline constexpr int kNumControlPorts = sizeof kControlPorts / sizeof kControlPorts[0];

// Port indices: audio, events, then the control ports of the table.
enum Port : int {
    kPortInputLeft = 0,
    kPortInputRight = 1,
    kPortOutputLeft = 2,
    kPortOutputRight = 3,
    kPortEvents = 4,
    kPortNotify = 5,
    kFirstControlPort = 6,
};
inline constexpr int kNumPorts = kFirstControlPort + kNumControlPorts;

// The control port of a host parameter, or -1 where it has none.
constexpr int controlPortOf(int parameter) {
    for (int i = 0; i < kNumControlPorts; ++i) {
        if (kControlPorts[i].parameter == parameter) return kFirstControlPort + i;
    }
    return -1;
}

inline constexpr const char* kPluginUri = "urn:korvelin:comb-resonator";
inline constexpr const char* kEditorUri = "urn:korvelin:comb-resonator#editor";
inline constexpr const char* kStatePrefix = "urn:korvelin:comb-resonator#";
inline constexpr const char* kBinaryName = "korvelin.so";

}  // namespace korvelin::lv2
