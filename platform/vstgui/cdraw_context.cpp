/*
 * Draws fills, lines, text and picture copies into a pixel picture, taking coordinates in units
 * and turning them into pixels at the context's scale. The drawing calls report the pixels they
 * reach through touch, which gathers them until takeTouched hands them over for display. An
 * offscreen context does the same over a picture it owns, which copyFrom then copies to another
 * context.
 */
#include "platform/vstgui/cdraw_context.h"

#include <cstdlib>

#include "platform/vstgui/cframe.h"
#include "platform/vstgui/font.h"

namespace vstgui {

int fontHeight(CFont font) {
    switch (font) {
        case kNormalFontVeryBig:
            return 18;
        case kNormalFontBig:
            return 14;
        case kNormalFont:
            return 12;
        case kNormalFontSmall:
            return 11;
        case kSystemFont:
        default:
            return 12;
    }
}

namespace {

int frameScale(const CFrame* frame) { return frame != nullptr ? frame->getScale() : kPercentOf1x; }

// The font's pixel height at a scale, rounded.
int scaledHeight(int height, int percent) { return (height * percent + 50) / 100; }

// Pixels of a picture spanning units from origin on.
int span(int origin, int units, int percent) {
    // Subtracts two pixel edges, since equal units can span different pixels: at 150 % one unit
    // covers 1 pixel from origin 0 but 2 from origin 1.
    return pixelOf(origin + units, percent) - pixelOf(origin, percent);
}

}  // namespace

CDrawContext::CDrawContext(CFrame* frame, PixelImage* target, int percent, CPoint origin)
    : frame_(frame),
      target_(target),
      clip_(kUnlimited),
      percent_(percent >= 25 && percent <= 800 ? percent : kPercentOf1x),
      origin_(origin) {
    font_ = Font::atHeight(scaledHeight(fontHeight(kNormalFontSmall), percent_));
}

CDrawContext::~CDrawContext() = default;

void CDrawContext::setFont(CFont font, int size) {
    font_ = Font::atHeight(scaledHeight(size > 0 ? size : fontHeight(font), percent_));
}

// Cut to the clip and the picture, so that takeTouched does not report pixels the drawing could
// not reach.
void CDrawContext::touch(const CRect& pixels) {
    touched_ =
        touched_.united(pixels.intersection(toPixels(clip_)).intersection(target_->bounds()));
}

CRect CDrawContext::takeTouched() {
    const CRect r = touched_;
    touched_ = {};
    return r;
}

void CDrawContext::fillRect(const CRect& r) {
    const CRect area = toPixels(r.intersection(clip_));
    target_->fill(area, fillColor_);
    touch(area);
}

void CDrawContext::drawRect(const CRect& r) {
    if (r.isEmpty()) return;
    // fillRect knows only the fill colour, so the frame colour stands in for it and is swapped
    // back at the end. The edges are one unit thick, 2 pixels at 200 %.
    const CColor saved = fillColor_;
    fillColor_ = frameColor_;
    fillRect({r.left, r.top, r.right, r.top + 1});
    fillRect({r.left, r.bottom - 1, r.right, r.bottom});
    fillRect({r.left, r.top, r.left + 1, r.bottom});
    fillRect({r.right - 1, r.top, r.right, r.bottom});
    fillColor_ = saved;
}

void CDrawContext::lineTo(const CPoint& p) {
    // Bresenham in units, both ends drawn; a unit is the pixels the scale gives it.
    int x = pen_.x, y = pen_.y;
    const int dx = std::abs(p.x - x), sx = x < p.x ? 1 : -1;
    const int dy = -std::abs(p.y - y), sy = y < p.y ? 1 : -1;
    // dy is held negative, so one error term steers both axes. From (0, 0) to (3, 1) err starts at
    // 2 and the units drawn are (0, 0), (1, 0), (2, 1) and (3, 1).
    int err = dx + dy;
    const CRect area = clip_.intersection(unitBounds());
    const std::uint32_t c = frameColor_.packed();
    CRect drawn;
    for (;;) {
        if (area.pointInside({x, y})) {
            for (int row = py(y); row < py(y + 1); ++row) {
                for (int column = px(x); column < px(x + 1); ++column)
                    target_->row(row)[column] = c;
            }
            drawn = drawn.united({x, y, x + 1, y + 1});
        }
        if (x == p.x && y == p.y) break;
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
    touch(toPixels(drawn));
    // The pen moves even when the clip hid the line, so chained calls join up.
    pen_ = p;
}

void CDrawContext::drawString(const char* text, const CRect& rect, bool opaque,
                              CHoriTxtAlign align) {
    if (opaque) fillRect(rect);
    if (font_ == nullptr || text == nullptr) return;
    // Placed in the picture's pixels, so that text at 2x sits as the font at
    // that size measures it.
    const CRect box = toPixels(rect);
    const int width = font_->textWidth(text);
    int x = box.left;
    // Text wider than the box gets a negative margin: 140 pixels in 100 start 20 left of the box,
    // and the area below cuts both ends.
    if (align == kCenterText) x = box.left + (box.width() - width) / 2;
    if (align == kRightText) x = box.right - width;
    const int height = font_->ascent() + font_->descent();
    const int baseline = box.top + (box.height() - height) / 2 + font_->ascent();
    const CRect area = toPixels(rect.intersection(clip_));
    font_->draw(*target_, text, x, baseline, fontColor_, area);
    touch(area);
}

int CDrawContext::getStringWidth(const char* text) const {
    if (font_ == nullptr) return 0;
    // 31 pixels at 150 % give 3249 / 150, so 21 units.
    return (font_->textWidth(text) * 100 + percent_ - 1) / percent_;
}

void CDrawContext::copyImage(const PixelImage& source, const CRect& sourceRect,
                             CPoint destination) {
    // The source's own pixel grid starts at its unit 0.
    const CRect from{pixelOf(sourceRect.left, percent_), pixelOf(sourceRect.top, percent_),
                     pixelOf(sourceRect.right, percent_), pixelOf(sourceRect.bottom, percent_)};
    // The destination depends on where this picture lies in the window, while the source counts
    // from its own unit 0.
    const CPoint to{px(destination.x), py(destination.y)};
    target_->copyFrom(source, from, to, toPixels(clip_));
    touch({to.x, to.y, to.x + from.width(), to.y + from.height()});
}

// Takes the size in the source's own pixels, so no row or column is lost to rounding through
// units.
void CDrawContext::copyPicture(const PixelImage& source, CPoint destination) {
    const CPoint to{px(destination.x), py(destination.y)};
    target_->copyFrom(source, source.bounds(), to, toPixels(clip_));
    touch({to.x, to.y, to.x + source.width(), to.y + source.height()});
}

long CDrawContext::getMouseButtons() { return frame_ != nullptr ? frame_->getMouseButtons() : 0; }

void CDrawContext::getMouseLocation(CPoint& where) {
    where = frame_ != nullptr ? frame_->getMouseLocation() : CPoint{};
}

// The base is built first and gets the address of picture_ before that exists, so its constructor
// may only store the pointer. picture_ comes last because its size needs percent_, already limited
// by the base.
COffscreenContext::COffscreenContext(CFrame* frame, int width, int height, CColor background,
                                     CPoint origin)
    : CDrawContext(frame, &picture_, frameScale(frame), origin),
      width_(width),
      height_(height),
      picture_(span(origin.x, width, percent_), span(origin.y, height, percent_), background) {}

COffscreenContext::~COffscreenContext() = default;

void COffscreenContext::copyFrom(CDrawContext* dest, const CRect& destRect, CPoint srcOffset) {
    if (dest == nullptr) return;
    // Without an offset the picture goes over whole and destRect's size is not used; otherwise a
    // part of destRect's size is copied.
    if (srcOffset.x == 0 && srcOffset.y == 0) {
        dest->copyPicture(picture_, {destRect.left, destRect.top});
        return;
    }
    dest->copyImage(
        picture_,
        {srcOffset.x, srcOffset.y, srcOffset.x + destRect.width(), srcOffset.y + destRect.height()},
        {destRect.left, destRect.top});
}

}  // namespace vstgui
