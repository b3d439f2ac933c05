// vst-render: renders audio files, generated signals and MIDI through a VST 2
// or CLAP plug-in, with presets, parameters, progress and pictures. `--help`
// tells how.
#include <csignal>
#include <cstdio>
#include <exception>
#include <string>

#include "host/render/options.h"
#include "host/render/pending_file.h"
#include "host/render/renderer.h"

int main(int argc, char** argv) {
    using namespace korvelin::render;
    RenderOptions options;
    std::string error;
    switch (parseOptions(argc, argv, &options, &error)) {
        case ParseResult::kHelp:
            printUsage(stdout);
            return kExitOk;
        case ParseResult::kVersion:
            std::printf("%s\n", versionText().c_str());
            return kExitOk;
        case ParseResult::kError:
            std::fprintf(stderr, "vst-render: %s\n", error.c_str());
            return kExitUsage;
        case ParseResult::kRun:
            break;
    }
    // A helper program that stops reading is an error to report, not a reason to die.
    std::signal(SIGPIPE, SIG_IGN);
    removePendingFilesOnInterrupt();
    try {
        return runCommand(options);
    } catch (const std::exception& exception) {
        // Each render catches its own; this is for what lies around them.
        std::fprintf(stderr, "vst-render: %s\n", exception.what());
        return kExitFailure;
    }
}
