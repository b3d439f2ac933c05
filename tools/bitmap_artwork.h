// The four editor bitmaps, drawn with the toolkit's own renderer and font.
// tools/make_bitmaps writes them to resources/; a test checks that the files
// there are what this code draws.
#pragma once

#include "platform/vstgui/pixel_image.h"

namespace korvelin::artwork {

vstgui::PixelImage background();  // resource 1, 640 × 420
vstgui::PixelImage knobHandle();  // resource 100, 5 × 5
vstgui::PixelImage knobBody();    // resource 101, 30 × 30
vstgui::PixelImage pageTabs();    // resource 102, 617 × 364: 13 images of 28 rows

// Layout the pictures and the editor share.
constexpr int kTabCount = 13;
constexpr int kTabImageHeight = 28;
constexpr int kTabWidths[kTabCount] = {49, 60, 58, 21, 22, 21, 22, 37, 42, 74, 67, 65, 82};
constexpr const char* kTabNames[kTabCount] = {"pitch",    "decay",    "bright",  "A",   "D",
                                              "S",        "R",        "out",     "pan", "out(vel)",
                                              "lfo freq", "brt(lfo)", "pan(lfo)"};

}  // namespace korvelin::artwork
