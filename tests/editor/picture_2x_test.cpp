// The editor at 2x as a picture: the headless window at 1280 × 840 with the
// text, knobs and tabs of a factory program, against a committed reference.
// KORVELIN_REWRITE_PICTURES=1 writes the reference anew, so the diff is the review.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "editor/editor_settings.h"
#include "effect/parameters.h"
#include "effect/program_record.h"
#include "tests/editor/editor_harness.h"
#include "tests/editor/png_writer.h"

namespace korvelin::testing {
namespace {

constexpr const char* kReference = KORVELIN_SOURCE_DIR "/tests/editor/data/editor_2x.png";

std::vector<std::uint8_t> programChunk(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::vector<std::uint8_t> bytes(std::istreambuf_iterator<char>(file), {});
    if (bytes.size() < kProgramChunkSize) return {};
    return std::vector<std::uint8_t>(bytes.end() - kProgramChunkSize, bytes.end());
}

// The editor at a scale, on the metallic plate's page of output levels.
vstgui::PixelImage pictureAt(const char* size, int percent) {
    testSettingsFolder();
    const std::string settings = editorSettingsPath();
    std::filesystem::create_directories(std::filesystem::path(settings).parent_path());
    std::ofstream(settings) << "editor-size=" << size << "\n";
    EditorHarness h;
    std::filesystem::remove(settings);
    EXPECT_EQ(h.frame().getScale(), percent);
    std::vector<std::uint8_t> chunk =
        programChunk(KORVELIN_SOURCE_DIR "/examples/presets/06-metallic-plate.fxp");
    EXPECT_EQ(chunk.size(), kProgramChunkSize);
    h.dispatch(vst2::effSetChunk, 1, static_cast<vst2::intptr>(chunk.size()), chunk.data());
    h.idle(2);
    h.click({vstgui::pixelOf(283, percent), vstgui::pixelOf(105, percent)});  // the "out" tab
    h.idle(2);
    EXPECT_EQ(h.getParameter(kEditorPage), pageOfKind(kindOfSlot(kSlotLevel)) / 12.0f);
    return h.frame().picture();
}

TEST(EditorPictureAt2x, IsTheCommittedReference) {
    const vstgui::PixelImage drawn = pictureAt("200", 200);
    ASSERT_EQ(drawn.width(), 1280);
    ASSERT_EQ(drawn.height(), 840);
    ASSERT_TRUE(savePng(drawn, KORVELIN_TEST_OUTPUT_DIR "/editor-2x.png"));
    if (std::getenv("KORVELIN_REWRITE_PICTURES") != nullptr) {
        ASSERT_TRUE(savePng(drawn, kReference));
    }
    const vstgui::PixelImage committed = loadPng(kReference);
    EXPECT_EQ(differingPixels(drawn, committed), 0)
        << "the editor at 2x is not " << kReference
        << ": look at editor-2x.png in the build folder, and if it is right, run the test "
           "with KORVELIN_REWRITE_PICTURES=1";
}

// At 150 % the picture is drawn at its own size (the README shows it).
TEST(EditorPictureAt2x, At150PercentIsTheCommittedReference) {
    const vstgui::PixelImage drawn = pictureAt("150", 150);
    ASSERT_EQ(drawn.width(), 960);
    ASSERT_EQ(drawn.height(), 630);
    ASSERT_TRUE(savePng(drawn, KORVELIN_TEST_OUTPUT_DIR "/editor-150.png"));
    const std::string reference = KORVELIN_SOURCE_DIR "/docs/editor-150.png";
    if (std::getenv("KORVELIN_REWRITE_PICTURES") != nullptr) {
        ASSERT_TRUE(savePng(drawn, reference));
    }
    EXPECT_EQ(differingPixels(drawn, loadPng(reference)), 0)
        << "docs/editor-150.png is not the editor as drawn at 150 %";
}

}  // namespace
}  // namespace korvelin::testing
