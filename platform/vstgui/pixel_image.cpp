/*
 * Allocates a picture and does its bulk work, filling and copying. Both operations cut their
 * rectangle to the picture first, so callers may pass areas that reach over its edges.
 */
#include "platform/vstgui/pixel_image.h"

#include <algorithm>

namespace vstgui {

// Negative sizes become 0, giving an empty picture.
PixelImage::PixelImage(int width, int height, CColor fill)
    : width_(std::max(width, 0)),
      height_(std::max(height, 0)),
      pixels_(static_cast<std::size_t>(width_) * height_, fill.packed()) {}

void PixelImage::fill(const CRect& r, CColor c) {
    const CRect area = r.intersection(bounds());
    const std::uint32_t p = c.packed();
    for (int y = area.top; y < area.bottom; ++y) {
        std::fill(row(y) + area.left, row(y) + area.right, p);
    }
}

void PixelImage::copyFrom(const PixelImage& source, const CRect& sourceRect, CPoint destination,
                          const CRect& clip) {
    // Work in destination coordinates: where the source rectangle lands, cut by
    // both pictures and the clip.
    const CRect sourceIn = sourceRect.intersection(source.bounds());
    // Taken from the uncut rectangle, so cutting does not shift the picture: with sourceRect.left
    // = -3 and destination.x = 10, dx is 13 and source column 0 lands at 13.
    const int dx = destination.x - sourceRect.left;
    const int dy = destination.y - sourceRect.top;
    const CRect target = sourceIn.offset(dx, dy).intersection(bounds()).intersection(clip);
    for (int y = target.top; y < target.bottom; ++y) {
        const std::uint32_t* from = source.row(y - dy) + (target.left - dx);
        std::copy(from, from + target.width(), row(y) + target.left);
    }
}

}  // namespace vstgui
