/*
 * Moves a plug-in's settings to and from preset records, finds a parameter by index or name, and
 * prints a description of the plug-in as text or JSON. Applying and capturing both follow the
 * plug-in's chunk flag: with it the state travels as one opaque chunk, without it as parameter
 * values per program. Those values are read and written through the selected program, so bank work
 * steps through the programs and then sets the selection again. The fallible functions return
 * false with a reason in *error.
 */
#include "host/render/plugin_state.h"

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <utility>

#include "host/render/json.h"
#include "host/text.h"

namespace korvelin::render {

namespace {

// Makes two names comparable: spaces and tabs at the ends go, letters become lower case, and inner
// spaces stay, so " Cut Off" and "cut off" match. A text of only blanks becomes the empty string.
std::string foldedName(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    const std::size_t last = text.find_last_not_of(" \t");
    std::string out = text.substr(first, last - first + 1);
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a plain char holding a non-ASCII byte may be.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::string identifierText(std::int32_t id) {
    char hex[16];
    // The cast makes a negative identifier print as its 32-bit pattern: -1 gives FFFFFFFF. Eight
    // digits and the terminator fit the buffer with room to spare.
    std::snprintf(hex, sizeof hex, "%08X", static_cast<unsigned>(id));
    // Appended piece by piece: GCC 12 warns of a text put before a string.
    std::string text(1, '\'');
    return text.append(host::fourCharacters(id)).append("' (0x").append(hex).append(")");
}

// The effect flags --info names, in the text and the JSON alike.
constexpr std::pair<std::int32_t, const char*> kFlags[] = {
    {vst2::kFlagHasEditor, "editor"},
    {vst2::kFlagCanReplacing, "replacing"},
    {vst2::kFlagProgramChunks, "chunks"},
    {vst2::kFlagIsSynth, "synth"},
    {vst2::kFlagNoSoundInStop, "no-sound-in-stop"},
    {vst2::kFlagCanDoubleReplacing, "double"},
};

// The one test that decides between chunks and parameter values, for loading and saving alike.
bool keepsChunks(const vst2::AEffect& effect) {
    return (effect.flags & vst2::kFlagProgramChunks) != 0;
}

// Hands a chunk to the plug-in, as one program when `program` is true and as the whole bank
// otherwise. The flag is tested first, so a plug-in that keeps no chunks is never sent one.
bool setChunkChecked(host::Plugin& plugin, const std::vector<std::uint8_t>& chunk, bool program,
                     std::string* error) {
    if (!keepsChunks(*plugin.effect())) {
        *error = std::string("holds a ") + (program ? "program" : "bank") +
                 " chunk, but the plug-in keeps no chunks (it takes parameter presets)";
        return false;
    }
    // Plug-ins answer 1 for a chunk they took; one of a size they do not
    // expect they refuse with 0.
    if (plugin.setChunk(chunk, program) == 0) {
        *error = "the plug-in refused the " + std::to_string(chunk.size()) + "-byte " +
                 (program ? "program" : "bank") + " chunk (a preset of the wrong size or kind)";
        return false;
    }
    return true;
}

// Writes values and name into whichever program is selected, so a caller loading a bank must
// select the target first. The count must match exactly, and it is checked before the first write,
// so a mismatch changes nothing in that program.
bool setParameters(host::Plugin& plugin, const PresetProgram& program, std::string* error) {
    const int count = plugin.effect()->numParams;
    if (static_cast<int>(program.parameters.size()) != count) {
        *error = "holds " + std::to_string(program.parameters.size()) +
                 " parameter values, but the plug-in has " + std::to_string(count) + " parameters";
        return false;
    }
    for (int i = 0; i < count; ++i) {
        plugin.setParameter(i, program.parameters[static_cast<std::size_t>(i)]);
    }
    plugin.setProgramName(program.name);
    return true;
}

}  // namespace

// Loads a preset by its kind. The identifier is compared before anything is sent, so a preset of
// another plug-in leaves this one untouched. Three kinds finish inside the switch; a bank of
// separate programs breaks out of it to the loop below.
bool applyPreset(host::Plugin& plugin, const PresetFile& preset, std::string* error) {
    const vst2::AEffect& effect = *plugin.effect();
    if (preset.fxId != effect.uniqueID) {
        *error = "is for another plug-in: its identifier is " + identifierText(preset.fxId) +
                 ", this plug-in's is " + identifierText(effect.uniqueID);
        return false;
    }
    switch (preset.kind) {
        case PresetKind::kProgramChunk:
            return setChunkChecked(plugin, preset.chunk, true, error);
        case PresetKind::kBankChunk: {
            if (!setChunkChecked(plugin, preset.chunk, false, error)) return false;
            // The bank's current program, when it names one the plug-in has.
            if (preset.currentProgram >= 0 && preset.currentProgram < effect.numPrograms) {
                plugin.setProgram(preset.currentProgram);
            }
            return true;
        }
        case PresetKind::kProgramParameters:
            // front() needs at least one program in the record; this kind must not arrive with an
            // empty list.
            return setParameters(plugin, preset.programs.front(), error);
        case PresetKind::kBankPrograms:
            break;
    }
    const int programs = static_cast<int>(preset.programs.size());
    // A bank may hold fewer programs than the plug-in: 10 programs for a plug-in with 16 fill 0 to
    // 9, and the loop does not visit the other 6.
    if (programs > effect.numPrograms) {
        *error = "holds " + std::to_string(programs) + " programs, but the plug-in has " +
                 std::to_string(effect.numPrograms);
        return false;
    }
    // Read before the loop, which moves the selection with each program it fills.
    const int previous = plugin.getProgram();
    for (int p = 0; p < programs; ++p) {
        plugin.setProgram(p);
        // The helper's reason is written to follow a subject, so the prefix completes it: "program
        // 3 holds 10 parameter values, but the plug-in has 12 parameters".
        if (!setParameters(plugin, preset.programs[static_cast<std::size_t>(p)], error)) {
            *error = "program " + std::to_string(p) + " " + *error;
            plugin.setProgram(previous);
            return false;
        }
    }
    // The loop leaves the last filled program selected. The bank's own choice replaces it when it
    // lies within the plug-in's range; otherwise the earlier selection returns.
    const bool current = preset.currentProgram >= 0 && preset.currentProgram < effect.numPrograms;
    plugin.setProgram(current ? preset.currentProgram : previous);
    return true;
}

// Fills *preset from the plug-in's present state, for the whole bank or just the selected program.
// The record is reset first, so nothing from earlier use remains in it, and on failure it holds
// only part of a preset.
bool capturePreset(host::Plugin& plugin, bool bank, PresetFile* preset, std::string* error) {
    const vst2::AEffect& effect = *plugin.effect();
    *preset = PresetFile{};
    preset->fxId = effect.uniqueID;
    preset->fxVersion = effect.version;
    if (keepsChunks(effect)) {
        // The argument asks for a program chunk, the opposite sense of `bank`.
        preset->chunk = plugin.getChunk(!bank);
        if (preset->chunk.empty()) {
            *error = std::string("the plug-in gave no ") + (bank ? "bank" : "program") + " chunk";
            return false;
        }
        if (bank) {
            preset->kind = PresetKind::kBankChunk;
            preset->numPrograms = effect.numPrograms;
            preset->currentProgram = plugin.getProgram();
        } else {
            preset->kind = PresetKind::kProgramChunk;
            preset->numParams = effect.numParams;
            // Only the name goes in here; the parameter list stays empty because the chunk carries
            // the values.
            preset->programs.push_back(PresetProgram{plugin.programName(), {}});
        }
        return true;
    }

    // Takes a snapshot of the selected program. It has no program argument, so the bank loop must
    // call setProgram before each use.
    auto current = [&plugin, &effect]() {
        PresetProgram program{plugin.programName(), {}};
        for (int i = 0; i < effect.numParams; ++i) {
            program.parameters.push_back(plugin.getParameter(i));
        }
        return program;
    };
    if (!bank) {
        preset->kind = PresetKind::kProgramParameters;
        preset->numParams = effect.numParams;
        preset->programs.push_back(current());
        return true;
    }
    preset->kind = PresetKind::kBankPrograms;
    const int previous = plugin.getProgram();
    // Recorded before the loop; asked afterwards, the plug-in would report the last program
    // visited.
    preset->currentProgram = previous;
    for (int p = 0; p < effect.numPrograms; ++p) {
        plugin.setProgram(p);
        preset->programs.push_back(current());
    }
    plugin.setProgram(previous);
    return true;
}

// Turns an option into a parameter index. A non-empty name takes precedence over the index, and
// *index is written only on success.
bool resolveParameter(host::Plugin& plugin, const ParameterOption& option, int* index,
                      std::string* error) {
    const int count = plugin.effect()->numParams;
    if (option.name.empty()) {
        if (option.index >= count) {
            *error = "there is no parameter " + std::to_string(option.index) +
                     ": the plug-in has " + std::to_string(count) + " (0 to " +
                     std::to_string(count - 1) + ")";
            return false;
        }
        *index = option.index;
        return true;
    }
    const std::string wanted = foldedName(option.name);
    // Every match is collected instead of stopping at the first, since a plug-in may give several
    // parameters the same name and a silent choice could set the wrong one.
    std::vector<int> matches;
    for (int i = 0; i < count; ++i) {
        if (foldedName(plugin.parameterName(i)) == wanted) matches.push_back(i);
    }
    if (matches.empty()) {
        *error = "no parameter is named \"" + option.name + "\" (--info lists them)";
        return false;
    }
    if (matches.size() > 1) {
        std::string list;
        // At most four indices are listed: matches 2, 5, 7, 9 and 11 read "2, 5, 7, 9, ...", while
        // the message still gives the full count of 5.
        for (std::size_t m = 0; m < matches.size() && m < 4; ++m) {
            list += (m > 0 ? ", " : "") + std::to_string(matches[m]);
        }
        if (matches.size() > 4) list += ", ...";
        *error = "the name \"" + option.name + "\" is shared by " + std::to_string(matches.size()) +
                 " parameters (" + list + "); set it by index instead";
        return false;
    }
    *index = matches.front();
    return true;
}

// Writes the description as aligned text. It makes no call that sets a program or parameter, so
// the values shown are those of the selected program.
void printInfo(host::Plugin& plugin, const std::string& path, std::FILE* out) {
    const vst2::AEffect& effect = *plugin.effect();
    std::fprintf(out, "plug-in:        %s\n", path.c_str());
    std::fprintf(out, "effect name:    %s\n", plugin.effectName().c_str());
    std::fprintf(out, "vendor:         %s\n", plugin.vendorString().c_str());
    std::fprintf(out, "product:        %s\n", plugin.productString().c_str());
    std::fprintf(out, "vendor version: %" PRIdPTR "\n", plugin.vendorVersion());
    std::fprintf(out, "VST version:    %" PRIdPTR "\n", plugin.vstVersion());
    std::fprintf(out, "unique ID:      %s\n", identifierText(effect.uniqueID).c_str());
    std::fprintf(out, "version:        %d\n", effect.version);
    std::fprintf(out, "category:       %" PRIdPTR "\n", plugin.plugCategory());
    std::fprintf(out, "inputs:         %d\n", effect.numInputs);
    std::fprintf(out, "outputs:        %d\n", effect.numOutputs);
    std::fprintf(out, "latency:        %d samples\n", effect.initialDelay);
    std::string flags;
    // Bits without an entry in the table show up only in the hexadecimal number printed below.
    for (const auto& [bit, name] : kFlags) {
        if ((effect.flags & bit) != 0) flags += std::string(flags.empty() ? "" : ", ") + name;
    }
    std::fprintf(out, "flags:          0x%X (%s)\n", static_cast<unsigned>(effect.flags),
                 flags.empty() ? "none" : flags.c_str());
    // The comparison is with 0 because a plug-in may answer -1 for no, which would count as true
    // if tested directly. Either of the two questions is enough.
    const bool midi =
        plugin.canDo("receiveVstMidiEvent") > 0 || plugin.canDo("receiveVstEvents") > 0;
    std::fprintf(out, "MIDI input:     %s\n", midi ? "yes" : "no");

    std::fprintf(out, "\nparameters (%d):\n", effect.numParams);
    for (int i = 0; i < effect.numParams; ++i) {
        // The widths are minimums: a longer name is printed whole and pushes the later columns
        // right.
        std::fprintf(out, "  %4d  %-24s %-16s %-8s %.6g\n", i, plugin.parameterName(i).c_str(),
                     plugin.parameterDisplay(i).c_str(), plugin.parameterLabel(i).c_str(),
                     static_cast<double>(plugin.getParameter(i)));
    }
    std::fprintf(out, "\nprograms (%d, current %d):\n", effect.numPrograms, plugin.getProgram());
    for (int p = 0; p < effect.numPrograms; ++p) {
        // A fresh string for each program, so a name left unfilled prints empty instead of
        // repeating the previous one.
        std::string name;
        plugin.programNameIndexed(p, &name);
        std::fprintf(out, "  %4d  %s\n", p, name.c_str());
    }
}

// Gives much the same facts as the text form, as one document built in memory and printed in a
// single call at the end. Each beginObject or beginArray needs its matching end, in nesting order.
void printInfoJson(host::Plugin& plugin, const std::string& path, std::FILE* out) {
    const vst2::AEffect& effect = *plugin.effect();
    JsonWriter json;
    json.beginObject();
    json.key("plugin").value(path);
    json.key("effect_name").value(plugin.effectName());
    json.key("vendor").value(plugin.vendorString());
    json.key("product").value(plugin.productString());
    json.key("vendor_version").value(static_cast<std::int64_t>(plugin.vendorVersion()));
    json.key("vst_version").value(static_cast<std::int64_t>(plugin.vstVersion()));
    std::string id;
    // Takes the identifier's bytes from the highest down: 0x41424344 becomes "ABCD". The number
    // itself follows as a signed value, so an identifier with its top bit set appears negative
    // there.
    for (int shift = 24; shift >= 0; shift -= 8) {
        id += static_cast<char>((static_cast<std::uint32_t>(effect.uniqueID) >> shift) & 0xFF);
    }
    json.key("unique_id").value(id);
    json.key("unique_id_number").value(static_cast<std::int64_t>(effect.uniqueID));
    json.key("version").value(effect.version);
    json.key("category").value(static_cast<std::int64_t>(plugin.plugCategory()));
    json.key("inputs").value(effect.numInputs);
    json.key("outputs").value(effect.numOutputs);
    json.key("latency").value(effect.initialDelay);
    json.key("flags").beginArray();
    for (const auto& [bit, name] : kFlags) {
        if ((effect.flags & bit) != 0) json.value(name);
    }
    json.endArray();
    // What hosts commonly ask; a plug-in answers 1 (yes), -1 (no) or 0 (does not know).
    static const char* const kQuestions[] = {
        "receiveVstEvents",
        "receiveVstMidiEvent",
        "sendVstEvents",
        "sendVstMidiEvent",
        "receiveVstTimeInfo",
        "offline",
        "noRealTime",
        "bypass",
        "midiProgramNames",
        "plugAsChannelInsert",
        "plugAsSend",
        "mixDryWet",
        "1in1out",
        "1in2out",
        "2in1out",
        "2in2out",
    };
    json.key("can_do").beginObject();
    for (const char* question : kQuestions) {
        // The raw answer is kept, so a reader can tell "no" from "does not know"; midi_input below
        // reduces two of these answers to true or false.
        json.key(question).value(static_cast<std::int64_t>(plugin.canDo(question)));
    }
    json.endObject();
    json.key("midi_input")
        .value(plugin.canDo("receiveVstMidiEvent") > 0 || plugin.canDo("receiveVstEvents") > 0);
    json.key("parameters").beginArray();
    for (int i = 0; i < effect.numParams; ++i) {
        json.beginObject();
        json.key("index").value(i);
        json.key("name").value(plugin.parameterName(i));
        json.key("label").value(plugin.parameterLabel(i));
        json.key("display").value(plugin.parameterDisplay(i));
        json.key("value").value(static_cast<double>(plugin.getParameter(i)));
        json.endObject();
    }
    json.endArray();
    json.key("current_program").value(plugin.getProgram());
    json.key("programs").beginArray();
    for (int p = 0; p < effect.numPrograms; ++p) {
        std::string name;
        plugin.programNameIndexed(p, &name);
        json.beginObject();
        json.key("index").value(p);
        json.key("name").value(name);
        json.endObject();
    }
    json.endArray();
    json.endObject();
    std::fprintf(out, "%s\n", json.text().c_str());
}

}  // namespace korvelin::render
