// Text: one embedded sans-serif face, rasterised into 8-bit coverage at a pixel
// height, blended into pictures. Glyphs are made once per height and kept.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/vstgui/pixel_image.h"

namespace vstgui {

class Font {
public:
    // The face at this height (ascent + descent in pixels); null when the font
    // data cannot be read. Any thread; the result lives as long as the library.
    static const Font* atHeight(int pixelHeight);

    int ascent() const { return ascent_; }    // pixels above the baseline
    int descent() const { return descent_; }  // pixels below it
    int textWidth(const char* text) const;
    // Draws text with its left end at x and its baseline at baseline, cut to clip.
    void draw(PixelImage& image, const char* text, int x, int baseline, CColor colour,
              const CRect& clip) const;

    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;
    ~Font();

private:
    struct Glyph {
        int advance = 0;  // in 1/64 pixel
        int left = 0;     // bitmap offset from the pen
        int top = 0;      // bitmap offset from the baseline (negative: above)
        int width = 0;
        int height = 0;
        std::vector<std::uint8_t> coverage;
    };
    Font() = default;
    bool build(int pixelHeight);
    const Glyph* glyph(unsigned char c) const;

    static constexpr int kFirst = 32;
    static constexpr int kLast = 126;
    Glyph glyphs_[kLast - kFirst + 1];
    int kerning_[kLast - kFirst + 1][kLast - kFirst + 1] = {};  // 1/64 pixel
    int ascent_ = 0;
    int descent_ = 0;
};

}  // namespace vstgui
