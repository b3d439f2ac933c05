// The four editor bitmaps, drawn with the toolkit's own renderer and font at any
// scale in percent (at 200 % twice the width and height, text rasterised at twice
// the size, not enlarged). tools/make_bitmaps writes 100 % and 200 % to
// resources/, and a test checks that the files there are what this code draws;
// the editor draws the other scales when it opens at one.
#pragma once

#include "platform/vstgui/pixel_image.h"

namespace korvelin::artwork {

// Sizes at 100 %; at 200 % the resource numbers are 1000 higher.
vstgui::PixelImage background(int percent = 100);  // resource 1, 640 × 420
vstgui::PixelImage knobHandle(int percent = 100);  // resource 100, 5 × 5
vstgui::PixelImage knobBody(int percent = 100);    // resource 101, 30 × 30
// Resource 102, 617 × 364: 13 images of 28 rows.
vstgui::PixelImage pageTabs(int percent = 100);
// The bitmap of a resource number (1, 100, 101, 102) at a scale; empty for another number.
vstgui::PixelImage bitmap(int resourceId, int percent);

}  // namespace korvelin::artwork
