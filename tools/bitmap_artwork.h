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

}  // namespace korvelin::artwork
