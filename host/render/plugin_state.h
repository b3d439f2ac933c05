// The plug-in's state as the command line and preset files address it:
// loading and saving .fxp/.fxb, finding parameters by name, and --info.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "host/plugin_host.h"
#include "host/render/options.h"
#include "host/render/preset_file.h"

namespace korvelin::render {

// Checks that the preset is for this plug-in and fits it, then hands it over:
// a chunk through setChunk; parameter values one by one, with the program name.
bool applyPreset(host::Plugin& plugin, const PresetFile& preset, std::string* error);

// The current program, or the whole bank, in the container the plug-in's kind
// calls for: its chunks when it keeps them, else parameter values.
bool capturePreset(host::Plugin& plugin, bool bank, PresetFile* preset, std::string* error);

// The parameter an option addresses. By name only when exactly one parameter
// has that name (compared without case and surrounding spaces).
bool resolveParameter(host::Plugin& plugin, const ParameterOption& option, int* index,
                      std::string* error);

// Identity, channels, flags, parameters and programs, as text.
void printInfo(host::Plugin& plugin, const std::string& path, std::FILE* out);
// The same as one JSON document (for --info --json), with the plug-in's
// answers to the usual canDo questions.
void printInfoJson(host::Plugin& plugin, const std::string& path, std::FILE* out);

}  // namespace korvelin::render
