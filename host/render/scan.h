// Listing the VST 2 plug-ins in a folder. Every file is probed in a child
// process of its own (the vst-render-probe helper), so that a plug-in which
// crashes or hangs while it loads is reported and the scan goes on.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace korvelin::render {

struct ScanEntry {
    enum class Outcome { kPlugin, kNotPlugin, kCrashed, kTimedOut };
    std::string path;
    Outcome outcome = Outcome::kNotPlugin;
    std::string reason;  // why it is not a plug-in, or how it died

    // What a plug-in says about itself.
    std::string name;
    std::string vendor;
    std::string product;
    long long vendorVersion = 0;
    long long vstVersion = 0;
    int uniqueId = 0;
    int version = 0;
    int category = 0;
    int inputs = 0;
    int outputs = 0;
    int parameters = 0;
    int programs = 0;
    int flags = 0;
};

// Probes every regular file under `folder` (subfolders too, in path order)
// with `probeProgram PATH`, allowing each `timeoutSeconds`. False with *error
// only when the folder cannot be listed.
bool scanFolder(const std::string& folder, const std::string& probeProgram, double timeoutSeconds,
                std::vector<ScanEntry>* entries, std::string* error);

// The probe's side, in the child: loads the plug-in, sends effOpen, and writes
// one "key<TAB>value" line per field to standard output; what the plug-in
// itself prints there is moved to standard error first, and a crash ends the
// process by its signal (no handler of the process's own catches it). Returns
// the exit status.
int probePluginToStream(const std::string& path);

// Where the helper is: beside the running program.
std::string probeProgramPath();

// One line per file; and the same as a JSON array of objects.
void printScan(const std::vector<ScanEntry>& entries, std::FILE* out);
std::string scanJson(const std::vector<ScanEntry>& entries);

}  // namespace korvelin::render
