// The README's picture of the editor is the headless picture itself: the
// editor with a factory program, drawn here, against docs/editor.png. The
// picture drawn goes to the build folder, where tools/render_readme_pictures.sh
// takes it from.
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

    const vstgui::PixelImage committed = loadPng(KORVELIN_SOURCE_DIR "/docs/editor.png");
    EXPECT_EQ(differingPixels(drawn, committed), 0)
        << "docs/editor.png is not the editor as drawn: run tools/render_readme_pictures.sh";
}

}  // namespace
}  // namespace korvelin::testing
