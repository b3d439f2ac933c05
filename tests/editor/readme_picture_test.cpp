// The README's picture of the editor is the headless picture itself: the
// editor with a factory program, drawn here, against docs/editor.png. The
// picture drawn goes to the build folder, where tools/render_readme_pictures.sh
// takes it from.
#include <png.h>

#include <fstream>
#include <iterator>

#include "effect/parameters.h"
#include "effect/program_record.h"
#include "tests/editor/editor_harness.h"
#include "tests/editor/png_writer.h"

namespace korvelin::testing {
namespace {

// The program chunk of a program file: its last 7076 bytes.
std::vector<std::uint8_t> programChunk(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::vector<std::uint8_t> bytes(std::istreambuf_iterator<char>(file), {});
    if (bytes.size() < kProgramChunkSize) return {};
    return std::vector<std::uint8_t>(bytes.end() - kProgramChunkSize, bytes.end());
}

vstgui::PixelImage readPng(const std::string& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return {};
    image.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) == 0) {
        png_image_free(&image);
        return {};
    }
    vstgui::PixelImage picture(static_cast<int>(image.width), static_cast<int>(image.height));
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * picture.width() + x) * 3];
            picture.setPixel(x, y, {p[0], p[1], p[2], 0});
        }
    }
    return picture;
}

TEST(ReadmePicture, IsTheEditorAsDrawnWithAFactoryProgram) {
    EditorHarness h;
    // The metallic plate (standard tuning: no map to find), on its page of output levels.
    std::vector<std::uint8_t> chunk =
        programChunk(KORVELIN_SOURCE_DIR "/examples/presets/06-metallic-plate.fxp");
    ASSERT_EQ(chunk.size(), kProgramChunkSize);
    ASSERT_EQ(
        h.dispatch(vst2::effSetChunk, 1, static_cast<vst2::intptr>(chunk.size()), chunk.data()), 1);
    h.idle(2);
    h.click({283, 105});  // the "out" tab
    h.idle(2);
    ASSERT_EQ(h.getParameter(kEditorPage), pageOfKind(kindOfSlot(kSlotLevel)) / 12.0f);
    const vstgui::PixelImage& drawn = h.frame().picture();
    ASSERT_TRUE(savePng(drawn, KORVELIN_TEST_OUTPUT_DIR "/readme-editor.png"));

    const vstgui::PixelImage committed = readPng(KORVELIN_SOURCE_DIR "/docs/editor.png");
    EXPECT_EQ(differingPixels(drawn, committed), 0)
        << "docs/editor.png is not the editor as drawn: run tools/render_readme_pictures.sh";
}

}  // namespace
}  // namespace korvelin::testing
