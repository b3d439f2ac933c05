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

CDrawContext::CDrawContext(CFrame* frame, PixelImage* target)
    : frame_(frame), target_(target), clip_(kUnlimited) {
    font_ = Font::atHeight(fontHeight(kNormalFontSmall));
}

CDrawContext::~CDrawContext() = default;

void CDrawContext::setFont(CFont font, int size) {
    font_ = Font::atHeight(size > 0 ? size : fontHeight(font));
}

void CDrawContext::touch(const CRect& r) {
    touched_ = touched_.united(r.intersection(clip_).intersection(target_->bounds()));
}

CRect CDrawContext::takeTouched() {
    const CRect r = touched_;
    touched_ = {};
    return r;
}

void CDrawContext::fillRect(const CRect& r) {
    const CRect area = r.intersection(clip_);
    target_->fill(area, fillColor_);
    touch(area);
}

void CDrawContext::drawRect(const CRect& r) {
    if (r.isEmpty()) return;
    const CColor saved = fillColor_;
    fillColor_ = frameColor_;
    fillRect({r.left, r.top, r.right, r.top + 1});
    fillRect({r.left, r.bottom - 1, r.right, r.bottom});
    fillRect({r.left, r.top, r.left + 1, r.bottom});
    fillRect({r.right - 1, r.top, r.right, r.bottom});
    fillColor_ = saved;
}

void CDrawContext::lineTo(const CPoint& p) {
    // Bresenham, both ends drawn.
    int x = pen_.x, y = pen_.y;
    const int dx = std::abs(p.x - x), sx = x < p.x ? 1 : -1;
    const int dy = -std::abs(p.y - y), sy = y < p.y ? 1 : -1;
    int err = dx + dy;
    const CRect area = clip_.intersection(target_->bounds());
    const std::uint32_t c = frameColor_.packed();
    CRect drawn;
    for (;;) {
        if (area.pointInside({x, y})) {
            target_->row(y)[x] = c;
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
    touch(drawn);
    pen_ = p;
}

void CDrawContext::drawString(const char* text, const CRect& rect, bool opaque,
                              CHoriTxtAlign align) {
    if (opaque) fillRect(rect);
    if (font_ == nullptr || text == nullptr) return;
    const int width = font_->textWidth(text);
    int x = rect.left;
    if (align == kCenterText) x = rect.left + (rect.width() - width) / 2;
    if (align == kRightText) x = rect.right - width;
    const int height = font_->ascent() + font_->descent();
    const int baseline = rect.top + (rect.height() - height) / 2 + font_->ascent();
    const CRect area = rect.intersection(clip_);
    font_->draw(*target_, text, x, baseline, fontColor_, area);
    touch(area);
}

int CDrawContext::getStringWidth(const char* text) const {
    return font_ != nullptr ? font_->textWidth(text) : 0;
}

void CDrawContext::copyImage(const PixelImage& source, const CRect& sourceRect,
                             CPoint destination) {
    target_->copyFrom(source, sourceRect, destination, clip_);
    touch({destination.x, destination.y, destination.x + sourceRect.width(),
           destination.y + sourceRect.height()});
}

long CDrawContext::getMouseButtons() { return frame_ != nullptr ? frame_->getMouseButtons() : 0; }

void CDrawContext::getMouseLocation(CPoint& where) {
    where = frame_ != nullptr ? frame_->getMouseLocation() : CPoint{};
}

COffscreenContext::COffscreenContext(CFrame* frame, int width, int height, CColor background)
    : CDrawContext(frame, &picture_), picture_(width, height, background) {}

COffscreenContext::~COffscreenContext() = default;

void COffscreenContext::copyFrom(CDrawContext* dest, const CRect& destRect, CPoint srcOffset) {
    if (dest == nullptr) return;
    dest->copyImage(
        picture_,
        {srcOffset.x, srcOffset.y, srcOffset.x + destRect.width(), srcOffset.y + destRect.height()},
        {destRect.left, destRect.top});
}

}  // namespace vstgui
