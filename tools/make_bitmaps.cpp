// Writes the editor's four bitmaps into a folder (tools/make_bitmaps.sh passes
// resources/): the pictures of tools/bitmap_artwork.cpp as 24-bit BMP files,
// each at 1x and, with _2x in its name, at 2x.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/vstgui/bmp_codec.h"
#include "tools/bitmap_artwork.h"

namespace {

// True only when every byte was accepted and the close succeeded: stdio buffers its output, so a
// full disk may show up only at fclose. The close stands first in the return expression so that
// the file is closed after a short write too.
bool writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    struct Output {
        const char* name;
        vstgui::PixelImage picture;
    };
    // All eight pictures are drawn here, before the first file is opened; the loop below only
    // encodes and writes them.
    const Output outputs[] = {
        {"background.bmp", korvelin::artwork::background()},
        {"knob_handle.bmp", korvelin::artwork::knobHandle()},
        {"knob_body.bmp", korvelin::artwork::knobBody()},
        {"page_tabs.bmp", korvelin::artwork::pageTabs()},
        {"background_2x.bmp", korvelin::artwork::background(200)},
        {"knob_handle_2x.bmp", korvelin::artwork::knobHandle(200)},
        {"knob_body_2x.bmp", korvelin::artwork::knobBody(200)},
        {"page_tabs_2x.bmp", korvelin::artwork::pageTabs(200)},
    };
    for (const Output& out : outputs) {
        const std::string path = folder + "/" + out.name;
        // The first failure ends the run with status 1 and leaves the files already written in the
        // folder; status 2 is kept for a wrong argument count.
        if (!writeFile(path, vstgui::encodeBmp(out.picture))) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
        std::printf("%s: %d x %d\n", path.c_str(), out.picture.width(), out.picture.height());
    }
    return 0;
}
