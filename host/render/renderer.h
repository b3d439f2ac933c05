// One run of the command: loads the plug-in, sets its state, streams the input
// through it block by block with the MIDI events at their frames, and writes
// the output, pictures and preset, each only when complete.
#pragma once

#include <string>

#include "host/render/options.h"

namespace korvelin::render {

// Returns an exit status; on failure *error is the one-line reason.
int runRender(const RenderOptions& options, std::string* error);

}  // namespace korvelin::render
