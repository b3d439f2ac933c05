// The four editor bitmaps, drawn with the toolkit's own renderer and font, at
// scale 1 and at scale 2 (twice the width and height, text rasterised at twice
// the size, not enlarged). tools/make_bitmaps writes both sizes to resources/;
// a test checks that the files there are what this code draws.
#pragma once

#include "platform/vstgui/pixel_image.h"

namespace korvelin::artwork {

// Sizes at scale 1; at scale 2 the resource numbers are 1000 higher.
vstgui::PixelImage background(int scale = 1);  // resource 1, 640 × 420
vstgui::PixelImage knobHandle(int scale = 1);  // resource 100, 5 × 5
vstgui::PixelImage knobBody(int scale = 1);    // resource 101, 30 × 30
vstgui::PixelImage pageTabs(int scale = 1);    // resource 102, 617 × 364: 13 images of 28 rows

}  // namespace korvelin::artwork
