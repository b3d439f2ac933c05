// An in-memory picture, 0x00RRGGBB per pixel, rows top to bottom. Every drawing
// of the toolkit lands in one of these, so a picture is the same on every
// platform and any pixel can be read back.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/vstgui/cgeometry.h"

namespace vstgui {

class PixelImage {
public:
    PixelImage() = default;
    PixelImage(int width, int height, CColor fill = {});

    int width() const { return width_; }
    int height() const { return height_; }
    CRect bounds() const { return {0, 0, width_, height_}; }
    bool empty() const { return width_ == 0 || height_ == 0; }

    std::uint32_t* row(int y) { return pixels_.data() + static_cast<std::size_t>(y) * width_; }
    const std::uint32_t* row(int y) const {
        return pixels_.data() + static_cast<std::size_t>(y) * width_;
    }
    CColor pixel(int x, int y) const { return CColor::fromPacked(row(y)[x]); }
    void setPixel(int x, int y, CColor c) { row(y)[x] = c.packed(); }

    // Fills the part of r that lies inside the picture.
    void fill(const CRect& r, CColor c);
    // Copies the part of source's rectangle from (sourceLeft, sourceTop) that
    // lands inside both pictures and inside clip, to destination (x, y).
    void copyFrom(const PixelImage& source, const CRect& sourceRect, CPoint destination,
                  const CRect& clip);

private:
    int width_ = 0;
    int height_ = 0;
    std::vector<std::uint32_t> pixels_;
};

}  // namespace vstgui
