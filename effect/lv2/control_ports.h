// The host parameters an LV2 host sees as control ports, in port order after
// the audio and event ports: the editor's knobs (the globals that act, and the
// "vel" knob), so that every knob is a port the host can automate and record.
// Which parameters they are, their names, symbols, defaults and units are the
// parameter table's; the bundle's description is generated from it, and the
// adapter maps ports to parameters with it.
#pragma once

#include <array>

#include "effect/core/parameter_facts.h"
#include "effect/parameters.h"

namespace korvelin::lv2 {

struct ControlPort {
    int parameter;  // host parameter index (0 to 40)
    constexpr const GlobalParameter& global() const { return kGlobalParameters[parameter]; }
    // The port's symbol: stable, hosts save automation by it.
    constexpr const char* symbol() const { return global().symbol; }
    constexpr const char* name() const { return global().name; }  // what hosts show
};

constexpr bool listed(const GlobalParameter& p) {
    return parameter_facts::listedIn(parameter_facts::Format::kLv2, p.index);
}

inline constexpr int kNumControlPorts = [] {
    int n = 0;
    for (const GlobalParameter& p : kGlobalParameters) n += listed(p) ? 1 : 0;
    return n;
}();

// The parameters LV2 lists, in parameter order.
inline constexpr std::array<ControlPort, kNumControlPorts> kControlPorts = [] {
    std::array<ControlPort, kNumControlPorts> ports{};
    int n = 0;
    for (const GlobalParameter& p : kGlobalParameters) {
        if (listed(p)) ports[n++] = {p.index};
    }
    return ports;
}();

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
