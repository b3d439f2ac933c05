// vst-render-probe PATH: the child process of `vst-render --scan`. Loads one
// file as a VST 2 plug-in and tells what it is, one "key<TAB>value" line per
// field; exit status 0 for a plug-in, 3 for a file that is not one. A plug-in
// that crashes takes only this process with it.
#include <cstdio>

#include "host/render/scan.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: vst-render-probe PATH\n");
        return 2;
    }
    return korvelin::render::probePluginToStream(argv[1]);
}
