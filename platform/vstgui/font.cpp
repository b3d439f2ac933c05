/*
 * Rasterises printable ASCII from the embedded face once per pixel height, then measures and
 * blends text from the stored tables. atHeight returns a cached Font that build has filled with
 * coverage bitmaps, advances and pair kerning; after that the object is only read. textWidth and
 * draw walk a string by the same steps, with a pen in 1/64 pixel that is rounded only where a
 * whole pixel is needed, so the measured width matches where the drawn text ends.
 */
#include "platform/vstgui/font.h"

#include <cmath>
#include <map>
#include <mutex>

#include "platform/vstgui/resources.h"

#define STB_TRUETYPE_IMPLEMENTATION
#define STBTT_STATIC
#include <stb/stb_truetype.h>

namespace vstgui {

namespace {

int toSixtyFourths(float pixels) { return static_cast<int>(std::lround(pixels * 64.0f)); }

}  // namespace

Font::~Font() = default;

const Font* Font::atHeight(int pixelHeight) {
    static std::mutex mutex;
    static std::map<int, std::unique_ptr<Font>> fonts;
    // Heights 4 to 200 are accepted, both included; others return null without taking a place in
    // the cache.
    if (pixelHeight < 4 || pixelHeight > 200) return nullptr;
    // Held through build as well, so two threads asking for the same new height cannot both make
    // it.
    std::lock_guard<std::mutex> lock(mutex);
    auto found = fonts.find(pixelHeight);
    if (found != fonts.end()) return found->second.get();
    std::unique_ptr<Font> font(new Font());
    if (!font->build(pixelHeight)) font.reset();
    const Font* result = font.get();
    // A failed build is stored too, as null: later calls for that height return null at once
    // instead of trying again.
    fonts.emplace(pixelHeight, std::move(font));
    return result;
}

bool Font::build(int pixelHeight) {
    const ResourceData data = embeddedFont();
    if (data.empty()) return false;
    stbtt_fontinfo info;
    const int offset = stbtt_GetFontOffsetForIndex(data.data, 0);
    if (offset < 0 || !stbtt_InitFont(&info, data.data, offset)) return false;

    // The height is the face's ascent plus descent, as a text cell is measured.
    const float scale = stbtt_ScaleForPixelHeight(&info, static_cast<float>(pixelHeight));
    int ascent = 0, descent = 0, gap = 0;
    stbtt_GetFontVMetrics(&info, &ascent, &descent, &gap);
    ascent_ = static_cast<int>(std::lround(ascent * scale));
    // The face gives descent as a negative number, hence the sign change. Both values are rounded
    // separately, so their sum can miss pixelHeight by one: 11.5 and 4.5 become 12 and 5 at height
    // 16.
    descent_ = static_cast<int>(std::lround(-descent * scale));

    for (int c = kFirst; c <= kLast; ++c) {
        Glyph& g = glyphs_[c - kFirst];
        int advance = 0, bearing = 0;
        stbtt_GetCodepointHMetrics(&info, c, &advance, &bearing);
        g.advance = toSixtyFourths(advance * scale);
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        stbtt_GetCodepointBitmapBox(&info, c, scale, scale, &x0, &y0, &x1, &y1);
        g.left = x0;
        g.top = y0;
        // A character without ink, such as the space, has an empty box: no coverage is stored, but
        // its advance still moves the pen.
        g.width = x1 > x0 ? x1 - x0 : 0;
        g.height = y1 > y0 ? y1 - y0 : 0;
        g.coverage.assign(static_cast<std::size_t>(g.width) * g.height, 0);
        if (g.width > 0 && g.height > 0) {
            stbtt_MakeCodepointBitmap(&info, g.coverage.data(), g.width, g.height, g.width, scale,
                                      scale, c);
        }
        for (int d = kFirst; d <= kLast; ++d) {
            kerning_[c - kFirst][d - kFirst] =
                toSixtyFourths(stbtt_GetCodepointKernAdvance(&info, c, d) * scale);
        }
    }
    return true;
}

const Font::Glyph* Font::glyph(unsigned char c) const {
    // Keeps the index inside glyphs_. The test is per byte, so a two-byte UTF-8 character shows as
    // two question marks.
    if (c < kFirst || c > kLast) c = '?';
    return &glyphs_[c - kFirst];
}

int Font::textWidth(const char* text) const {
    if (text == nullptr) return 0;
    int pen = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        pen += glyph(c)->advance;
        // p[1] is at worst the terminator, which is below kFirst and so adds no kerning. Bytes
        // replaced by '?' are not kerned either, as the test looks at the original byte.
        const auto next = static_cast<unsigned char>(p[1]);
        if (next >= kFirst && next <= kLast && c >= kFirst && c <= kLast) {
            pen += kerning_[c - kFirst][next - kFirst];
        }
    }
    // Adding half a pixel rounds to nearest: 100/64 gives 132 >> 6 = 2.
    return (pen + 32) >> 6;
}

void Font::draw(PixelImage& image, const char* text, int x, int baseline, CColor colour,
                const CRect& clip) const {
    if (text == nullptr) return;
    const CRect area = clip.intersection(image.bounds());
    int pen = x * 64;
    for (const char* p = text; *p != '\0'; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        const Glyph* g = glyph(c);
        const int gx = ((pen + 32) >> 6) + g->left;
        const int gy = baseline + g->top;
        for (int row = 0; row < g->height; ++row) {
            const int y = gy + row;
            // area lies within the picture, so this test and the column test below also keep the
            // writes to out in bounds.
            if (y < area.top || y >= area.bottom) continue;
            std::uint32_t* out = image.row(y);
            for (int col = 0; col < g->width; ++col) {
                const int px = gx + col;
                if (px < area.left || px >= area.right) continue;
                const int a = g->coverage[static_cast<std::size_t>(row) * g->width + col];
                if (a == 0) continue;
                const CColor under = CColor::fromPacked(out[px]);
                // Weighted mean of the pixel below and the text colour, rounded to nearest: u = 0,
                // t = 200, a = 128 gives 25727 / 255 = 100. Full coverage yields t exactly.
                auto mix = [a](int u, int t) {
                    return static_cast<std::uint8_t>((u * (255 - a) + t * a + 127) / 255);
                };
                out[px] = CColor{mix(under.red, colour.red), mix(under.green, colour.green),
                                 mix(under.blue, colour.blue), 0}
                              .packed();
            }
        }
        pen += g->advance;
        const auto next = static_cast<unsigned char>(p[1]);
        if (next >= kFirst && next <= kLast && c >= kFirst && c <= kLast) {
            pen += kerning_[c - kFirst][next - kFirst];
        }
    }
}

}  // namespace vstgui
