// Writes the bundle's Turtle: manifest.ttl and korvelin.ttl (the plug-in, its
// ports and its editor). The control ports' names, symbols, defaults and units
// come from the parameter table, the identity from effect/core/plugin_identity.h, so
// the description cannot drift from the code. The bundle has no presets of its
// own: a new instance's 32 programs are all the same, and the factory programs
// are the presets of the factory bundle (korvelin-factory.lv2), each with its map.
//
//   lv2_describe BUNDLE_FOLDER
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>
#include <lv2/resize-port/resize-port.h>
#include <lv2/state/state.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <charconv>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>

#include "effect/core/plugin_identity.h"
#include "effect/core/resonator_core.h"
#include "effect/lv2/control_ports.h"

namespace {

using namespace korvelin;
using namespace korvelin::lv2;

// A float as the shortest decimal that reads back as the same float.
std::string decimal(float value) {
    // The shortest exact form matters because takeControlPorts() compares port values bit for bit,
    // so a default that read back slightly off could count as a change. std::to_chars also ignores
    // the locale, so the decimal separator is a point on every machine.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    // std::to_chars writes no terminating zero, so the text's end comes from result.ptr.
    std::string text(buffer, result.ptr);
    // Turtle reads a bare 1 as an integer, so 1.0f, which comes out as "1", becomes "1.0". A value
    // such as 1e-05 already has its exponent and stays as it is.
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

// A Turtle string literal.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        // Only these two characters are escaped, so a"b becomes "a\"b". A line break would pass
        // through unchanged, and this short form of literal can't hold one: texts must be a single
        // line.
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// The prefixes every file declares.
const std::pair<const char*, const char*> kPrefixTable[] = {
    {"atom", LV2_ATOM_PREFIX},
    {"bufsz", LV2_BUF_SIZE_PREFIX},
    {"doap", "http://usefulinc.com/ns/doap#"},
    {"foaf", "http://xmlns.com/foaf/0.1/"},
    {"lv2", LV2_CORE_PREFIX},
    {"midi", LV2_MIDI_PREFIX},
    {"opts", LV2_OPTIONS_PREFIX},
    {"owl", "http://www.w3.org/2002/07/owl#"},
    {"rdf", "http://www.w3.org/1999/02/22-rdf-syntax-ns#"},
    {"rdfs", "http://www.w3.org/2000/01/rdf-schema#"},
    {"rsz", LV2_RESIZE_PORT_PREFIX},
    {"state", LV2_STATE_PREFIX},
    {"ui", LV2_UI_PREFIX},
    {"urid", LV2_URID_PREFIX},
    {"xsd", "http://www.w3.org/2001/XMLSchema#"},
};

// Both files get the whole table, though the manifest uses only a few entries; Turtle allows
// unused prefixes. A prefixed term written below needs its entry here, or the file doesn't parse.
std::string prefixes() {
    std::string out;
    for (const auto& [name, uri] : kPrefixTable) {
        out += std::string("@prefix ") + name + ": <" + uri + "> .\n";
    }
    return out + "\n";
}

// Writes only the inside of a port's brackets. The caller supplies "[" and "]" with the commas
// between ports, which is why the last property ends without a semicolon.
void audioPort(std::ostream& out, int index, bool input, const char* symbol, const char* name) {
    out << "\t\ta lv2:AudioPort, " << (input ? "lv2:InputPort" : "lv2:OutputPort") << " ;\n"
        << "\t\tlv2:index " << index << " ;\n"
        << "\t\tlv2:symbol " << quoted(symbol) << " ;\n"
        << "\t\tlv2:name " << quoted(name) << "\n";
}

// A host reads manifest.ttl first to find what the bundle holds, so this carries just the types,
// the binary and a pointer to the rest. The relative name korvelin.ttl must match the file main()
// writes.
std::string manifest() {
    std::ostringstream out;
    out << prefixes();
    out << "<" << kPluginUri << ">\n"
        << "\ta lv2:Plugin ;\n"
        << "\tlv2:binary <" << kBinaryName << "> ;\n"
        << "\trdfs:seeAlso <korvelin.ttl> .\n\n";
    out << "<" << kEditorUri << ">\n"
        << "\ta ui:X11UI ;\n"
        << "\tui:binary <" << kBinaryName << "> ;\n"
        << "\trdfs:seeAlso <korvelin.ttl> .\n";
    return out.str();
}

// The plug-in is a single Turtle statement that stays open across the calls and the loop below, up
// to the closing "] .". The features and options named here mirror what instantiate() looks for:
// it returns null without urid:map and reads the maximum block length if given.
std::string plugin() {
    std::ostringstream out;
    out << prefixes();
    out << "<" << kPluginUri << ">\n"
        << "\ta lv2:Plugin, lv2:CombPlugin, doap:Project ;\n"
        << "\tdoap:name " << quoted(kPluginName) << " ;\n"
        << "\tdoap:maintainer [ foaf:name " << quoted(kVendorName) << " ] ;\n"
        << "\tlv2:minorVersion 0 ;\n"
        << "\tlv2:microVersion " << kVendorVersion << " ;\n"
        << "\trdfs:comment " << quoted(kPluginDescription) << " ;\n"
        << "\tlv2:requiredFeature urid:map ;\n"
        << "\tlv2:optionalFeature lv2:hardRTCapable, opts:options, bufsz:boundedBlockLength, "
           "state:threadSafeRestore ;\n"
        << "\topts:supportedOption bufsz:maxBlockLength ;\n"
        << "\tlv2:extensionData state:interface ;\n"
        << "\tui:ui <" << kEditorUri << "> ;\n"
        << "\tlv2:port [\n";
    // The indices are the constants Instance::connect() switches on, so description and code agree
    // on which buffer is which.
    audioPort(out, kPortInputLeft, true, "in_left", "Left input");
    out << "\t] , [\n";
    audioPort(out, kPortInputRight, true, "in_right", "Right input");
    out << "\t] , [\n";
    audioPort(out, kPortOutputLeft, false, "out_left", "Left output");
    out << "\t] , [\n";
    audioPort(out, kPortOutputRight, false, "out_right", "Right output");
    // With 88 levels, writeNotify() needs 408 bytes: 8 for the sequence body, 48 of headers and
    // 352 of floats. The 2048 requested leaves room; in a smaller buffer it writes only an empty
    // sequence. The 88 and the 30 in the text are typed by hand and must follow kNumKeys and
    // kNotifyInterval.
    out << "\t] , [\n"
        << "\t\ta lv2:InputPort, atom:AtomPort ;\n"
        << "\t\tatom:bufferType atom:Sequence ;\n"
        << "\t\tatom:supports midi:MidiEvent ;\n"
        << "\t\tlv2:designation lv2:control ;\n"
        << "\t\tlv2:index " << kPortEvents << " ;\n"
        << "\t\tlv2:symbol \"midi_in\" ;\n"
        << "\t\tlv2:name \"MIDI input\" ;\n"
        << "\t\trdfs:comment " << quoted(kChannelRule) << "\n"
        << "\t] , [\n"
        << "\t\ta lv2:OutputPort, atom:AtomPort ;\n"
        << "\t\tatom:bufferType atom:Sequence ;\n"
        << "\t\tlv2:index " << kPortNotify << " ;\n"
        << "\t\tlv2:symbol \"notify\" ;\n"
        << "\t\tlv2:name \"Editor feed\" ;\n"
        << "\t\trsz:minimumSize 2048 ;\n"
        << "\t\trdfs:comment \"The 88 envelope levels, 30 times a second\"\n";
    // Port kFirstControlPort + i belongs to entry i of kControlPorts, and connect() subtracts the
    // same offset. Reordering that table therefore renumbers the ports.
    for (int i = 0; i < kNumControlPorts; ++i) {
        const GlobalParameter& global = kControlPorts[i].global();
        // Every value is nominally 0 to 1; the table's unit says how the engine reads it.
        std::string comment = global.drives;
        if (*global.unit != '\0') comment += std::string("; the value is read as ") + global.unit;
        // Minimum and maximum are fixed, so a default in the table must lie within 0 to 1. Each
        // pass first closes the port before it, which leaves the last one open for the line after
        // the loop.
        out << "\t] , [\n"
            << "\t\ta lv2:InputPort, lv2:ControlPort ;\n"
            << "\t\tlv2:index " << kFirstControlPort + i << " ;\n"
            << "\t\tlv2:symbol " << quoted(global.symbol) << " ;\n"
            << "\t\tlv2:name " << quoted(global.name) << " ;\n"
            << "\t\trdfs:comment " << quoted(comment) << " ;\n"
            << "\t\tlv2:default " << decimal(global.defaultValue) << " ;\n"
            << "\t\tlv2:minimum 0.0 ;\n"
            << "\t\tlv2:maximum 1.0\n";
    }
    out << "\t] .\n\n";

    // The one state property a preset names.
    out << "<" << kStatePrefix << "program>\n"
        << "\ta rdf:Property, owl:DatatypeProperty ;\n"
        << "\trdfs:label \"program\" ;\n"
        << "\trdfs:comment \"The current program, 0 to " << kNumPrograms - 1 << "\" ;\n"
        << "\trdfs:range xsd:int .\n\n";

    // Instance access hands the editor a pointer to the running instance, so both must live in one
    // process. Its URI is written in full because the prefix table has no entry for it.
    out << "<" << kEditorUri << ">\n"
        << "\ta ui:X11UI ;\n"
        << "\tui:binary <" << kBinaryName << "> ;\n"
        << "\tlv2:requiredFeature ui:idleInterface, ui:parent, <" << LV2_INSTANCE_ACCESS_URI
        << "> ;\n"
        << "\tlv2:optionalFeature ui:resize, ui:touch ;\n"
        << "\tlv2:extensionData ui:idleInterface .\n";
    return out.str();
}

// The text goes to a neighbouring .part file first, so a failed write leaves an earlier
// description at the path untouched.
bool writeFile(const std::string& path, const std::string& text) {
    const std::string temporary = path + ".part";
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        file << text;
        // A failed open shows up here too, since the stream stays in its failed state. Flushing
        // now brings out write errors, such as a full disk, that the destructor would swallow.
        if (!file.flush()) return false;
    }
    // The inner scope has closed the stream by now, so the complete file takes the final name,
    // replacing an existing one.
    return std::rename(temporary.c_str(), path.c_str()) == 0;
}

}  // namespace

// Exit codes let a build tell the cases apart: 2 for wrong arguments, 1 for a failed write, 0 for
// success.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: lv2_describe BUNDLE_FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    // The folder must already exist, as opening a file doesn't create it. If the manifest fails,
    // the second file isn't attempted; if only the second fails, the new manifest remains.
    const bool ok = writeFile(folder + "/manifest.ttl", manifest()) &&
                    writeFile(folder + "/korvelin.ttl", plugin());
    if (!ok) {
        std::fprintf(stderr, "lv2_describe: cannot write the description into %s\n",
                     folder.c_str());
        return 1;
    }
    return 0;
}
