/*
 * Paints the editor's pictures in code and hands them back as pixel images. A lookup by resource
 * number picks the drawing function, and the scale in percent is passed down to it. Each picture
 * starts as a sheet of panel yellow. The larger ones are drawn in unscaled layout units through a
 * draw context that is given the percentage, while the two knob pictures work out their own
 * pixels. The background also calls the knob body drawing, so both show the same disc.
 */
#include "tools/bitmap_artwork.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "editor/layout.h"
#include "editor/palette.h"
#include "platform/vstgui/cdraw_context.h"

namespace korvelin::artwork {

using vstgui::CColor;
using vstgui::CDrawContext;
using vstgui::CRect;
using vstgui::PixelImage;

namespace {

using layout::kKnobSize;
using layout::kKnobTop;
constexpr int kTabCount = kNumKeyPages;
constexpr int kTabImageHeight = layout::kTabHeight;

// Mixes channel by channel in integers; adding total / 2 before the division rounds to nearest.
// With 100 and 201 at weight 1 of 2, (100 + 201 + 1) / 2 gives 151. weightOfB must lie in 0 to
// total, and total must not be zero. The result's fourth component is 0 whatever the inputs hold.
CColor blend(CColor a, CColor b, int weightOfB, int total) {
    auto mix = [&](int x, int y) {
        return static_cast<unsigned char>((x * (total - weightOfB) + y * weightOfB + total / 2) /
                                          total);
    };
    return {mix(a.red, b.red), mix(a.green, b.green), mix(a.blue, b.blue), 0};
}

// The product word in large letters with a row of ringing comb teeth under it.
void drawTitle(CDrawContext& c) {
    c.setFont(vstgui::kNormalFont, 36);
    c.setFontColor(kPanelBrown);
    c.drawString("Korvelin", {12, 12, 200, 52}, false, vstgui::kLeftText);
    c.setFillColor(kDimBrown);
    for (int i = 0; i < 21; ++i) {
        // Each tooth a little shorter than the one before, as a resonance dies away.
        const int h = static_cast<int>(std::lround(9.0 * std::exp(-0.09 * i)));
        // Teeth are 3 units wide with gaps of 3, standing on y = 61. The first is 9 high; the
        // last, at i = 20, is 9 · e^-1.8 ≈ 1.49, rounded to 1, so no tooth vanishes.
        const int x = 14 + 6 * i;
        c.fillRect({x, 61 - h, x + 3, 61});
    }
}

}  // namespace

PixelImage knobHandle(int percent) {
    const int size = vstgui::pixelOf(5, percent);
    PixelImage image(size, size, kPanelYellow);
    const CColor corner = blend(kPanelYellow, kDimBrown, 1, 2);
    for (int y : {0, 4}) {
        for (int x : {0, 4}) {
            // Both edges of a corner go through pixelOf, so the far corner ends at pixelOf(5),
            // exactly the image's size, at any scale.
            image.fill({vstgui::pixelOf(x, percent), vstgui::pixelOf(y, percent),
                        vstgui::pixelOf(x + 1, percent), vstgui::pixelOf(y + 1, percent)},
                       corner);
        }
    }
    return image;
}

PixelImage knobBody(int percent) {
    // A disc of radius 14 units around the centre, its edge smoothed by 4 × 4
    // samples a pixel, at the scale's own resolution.
    const int kSize = vstgui::pixelOf(kKnobSize, percent);
    const double kRadius = 14.0 * percent / 100.0;
    PixelImage image(kSize, kSize, kPanelYellow);
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            int inside = 0;
            for (int sy = 0; sy < 4; ++sy) {
                for (int sx = 0; sx < 4; ++sx) {
                    // Samples sit at the middles of quarter pixels, measured from the image's
                    // centre. For a 30-pixel image the first column's nearest sample is 0.875 - 15
                    // = -14.125, just outside radius 14, so a yellow margin remains.
                    const double px = x + (sx + 0.5) / 4.0 - kSize / 2.0;
                    const double py = y + (sy + 0.5) / 4.0 - kSize / 2.0;
                    if (px * px + py * py <= kRadius * kRadius) ++inside;
                }
            }
            // The count of 0 to 16 is the weight itself: 8 hits give an even mix.
            image.setPixel(x, y, blend(kPanelYellow, kDimBrown, inside, 16));
        }
    }
    return image;
}

PixelImage pageTabs(int percent) {
    constexpr int kWidth = 617;
    PixelImage image(vstgui::pixelOf(kWidth, percent),
                     vstgui::pixelOf(kTabCount * kTabImageHeight, percent), kPanelYellow);
    CDrawContext c(nullptr, &image, percent);
    c.setFont(vstgui::kNormalFontSmall);
    c.setFontColor(vstgui::kBlackCColor);
    c.setFrameColor(vstgui::kBlackCColor);
    for (int k = 0; k < kTabCount; ++k) {
        const int top = k * kTabImageHeight;
        const int bottom = top + kTabImageHeight;
        // Row k shows tab k selected. The clip keeps its drawing out of the neighbouring rows.
        c.setClipRect({0, top, kWidth, bottom});
        int offset = 0;
        for (int i = 0; i < kTabCount; ++i) {
            const int right = offset + layout::kTabWidths[i];
            if (i == k) {
                c.setFillColor(kLightYellow);
                c.fillRect({offset + 1, top + 1, right, bottom - 1});
            }
            // A tab's left edge column is the line between it and the one before.
            if (i > 0) {
                c.moveTo({offset, top + 1});
                c.lineTo({offset, bottom - 2});
            }
            // The last tab reaches beyond the strip: its name sits in the part that shows.
            const int visibleRight = right < kWidth ? right : kWidth - 1;
            c.drawString(kKeyPages[i].label, {offset + 1, top, visibleRight, bottom}, false,
                         vstgui::kCenterText);
            offset = right;
        }
        // The frame comes last so that it lies over the fills and names.
        c.drawRect({0, top, kWidth, bottom});
    }
    return image;
}

PixelImage background(int percent) {
    PixelImage image(vstgui::pixelOf(layout::kEditorWidth, percent),
                     vstgui::pixelOf(layout::kEditorHeight, percent), kPanelYellow);
    CDrawContext c(nullptr, &image, percent);
    c.setFillColor(kLightYellow);
    c.fillRect({0, 0, 640, 9});
    drawTitle(c);

    c.setFont(vstgui::kNormalFont, 13);
    c.setFontColor(vstgui::kBlackCColor);
    c.drawString("Korvelin Audio", {400, 36, 628, 56}, false, vstgui::kRightText);
    c.setFont(vstgui::kNormalFontSmall);
    c.setFontColor(kPanelBrown);
    c.drawString("comb resonator", {400, 18, 628, 36}, false, vstgui::kRightText);

    c.setFillColor(kPanelBrown);
    c.fillRect({11, 64, 640, 67});

    c.setFrameColor(vstgui::kBlackCColor);
    c.drawRect({11, 92, 628, 121});
    c.setFillColor(kPanelBrown);
    c.fillRect({11, 125, 628, 325});
    c.fillRect({11, 330, 628, 337});

    c.setFrameColor(vstgui::kBlackCColor);
    c.drawRect({11, 343, 628, 402});
    c.setFont(vstgui::kNormalFontSmall);
    c.setFontColor(vstgui::kBlackCColor);
    c.drawString("feedback", {20, kKnobTop, 110, kKnobTop + kKnobSize}, false, vstgui::kLeftText);
    c.drawString("out", {470, kKnobTop, 543, kKnobTop + kKnobSize}, false, vstgui::kRightText);
    // The two groups of knobs, set apart by a dim rule.
    c.setFrameColor(kDimBrown);
    c.moveTo({458, 350});
    c.lineTo({458, 395});

    // Left to right: neighbouring captions' boxes overlap by a few columns.
    std::array<layout::KnobPlace, std::size(layout::kKnobs)> knobs;
    std::copy(std::begin(layout::kKnobs), std::end(layout::kKnobs), knobs.begin());
    // Sorting a copy fixes which caption covers the shared columns, whatever the layout table's
    // order; each entry carries its parameter along.
    std::sort(knobs.begin(), knobs.end(), [](auto a, auto b) { return a.left < b.left; });
    const PixelImage body = knobBody(percent);
    for (const layout::KnobPlace& knob : knobs) {
        c.drawString(kGlobalParameters[knob.parameter].control,
                     {knob.left - 5, 350, knob.left + kKnobSize + 5, 364}, false,
                     vstgui::kCenterText);
        // The body is already in scaled pixels, so it must be made with the same percentage as the
        // context.
        c.copyPicture(body, {knob.left, kKnobTop});
    }
    return image;
}

// Scale is chosen by percent alone: 1100 yields an empty image, while 100 at 200 % yields the
// large handle.
PixelImage bitmap(int resourceId, int percent) {
    switch (resourceId) {
        case 1:
            return background(percent);
        case 100:
            return knobHandle(percent);
        case 101:
            return knobBody(percent);
        case 102:
            return pageTabs(percent);
        default:
            return {};
    }
}

}  // namespace korvelin::artwork
