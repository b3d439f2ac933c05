// Drawing into a picture: the frame's window picture, or an offscreen one.
#pragma once

#include <memory>

#include "platform/vstgui/cgeometry.h"
#include "platform/vstgui/pixel_image.h"

namespace vstgui {

class CFrame;
class Font;

// Mouse buttons and modifier keys, as getMouseButtons reports them.
enum CButton : long {
    kLButton = 1,
    kMButton = 2,
    kRButton = 4,
    kShift = 8,
    kControl = 16,
    kAlt = 32,
    // The press is the second of a double click (reported with the press only).
    kDoubleClick = 256,
};

enum CFont { kSystemFont, kNormalFontVeryBig, kNormalFontBig, kNormalFont, kNormalFontSmall };

enum CHoriTxtAlign { kLeftText, kCenterText, kRightText };

// Every coordinate a context takes is in view units, the 1x layout's pixels; a
// context draws at a scale given in percent (100, 150, 200 ...): unit u's
// pixels begin at floor(u × percent / 100), so that rectangles side by side
// tile without gaps at every scale, text with the font rasterised at that
// scale's height, and pictures it copies are ones drawn at its own scale.
// A picture that holds part of a window (a view's own) names its origin in
// the window, so that its pixels fall on the window's pixel grid.
constexpr int kPercentOf1x = 100;
// The first pixel of unit u at a scale, and the unit a pixel lies in.
constexpr int pixelOf(int units, int percent) {
    const long long p = static_cast<long long>(units) * percent;
    return static_cast<int>(p >= 0 ? p / 100 : -((-p + 99) / 100));
}
constexpr int unitOf(int pixels, int percent) {
    // The largest u whose first pixel is at or before the pixel.
    const long long p = static_cast<long long>(pixels) * 100;
    int u = static_cast<int>(p >= 0 ? p / percent : -((-p + percent - 1) / percent));
    while (pixelOf(u, percent) > pixels) --u;
    while (pixelOf(u + 1, percent) <= pixels) ++u;
    return u;
}

class CDrawContext {
public:
    // Draws into target, which outlives the context; frame (may be null) answers
    // the mouse questions. percent is the scale; origin is where the target's
    // top left corner lies in the window, in units.
    CDrawContext(CFrame* frame, PixelImage* target, int percent = kPercentOf1x, CPoint origin = {});
    virtual ~CDrawContext();

    CDrawContext(const CDrawContext&) = delete;
    CDrawContext& operator=(const CDrawContext&) = delete;

    void setFillColor(CColor c) { fillColor_ = c; }
    void setFrameColor(CColor c) { frameColor_ = c; }
    void setFontColor(CColor c) { fontColor_ = c; }
    CColor getFillColor() const { return fillColor_; }
    CColor getFrameColor() const { return frameColor_; }
    CColor getFontColor() const { return fontColor_; }
    // One of the standard fonts, or any face height in pixels when size > 0.
    void setFont(CFont font, int size = 0);
    const Font* getFont() const { return font_; }

    void fillRect(const CRect& r);  // in the fill colour
    void drawRect(const CRect& r);  // one-pixel outline of r in the frame colour
    void moveTo(const CPoint& p) { pen_ = p; }
    void lineTo(const CPoint& p);  // in the frame colour, both ends included
    // A single line in the font colour, vertically centred in rect, cut to it.
    void drawString(const char* text, const CRect& rect, bool opaque = false,
                    CHoriTxtAlign align = kCenterText);
    int getStringWidth(const char* text) const;  // in units, rounded up
    // Copies a rectangle of a picture drawn at this context's scale (from its own
    // origin) to (x, y); the rectangle and the point are in units.
    void copyImage(const PixelImage& source, const CRect& sourceRect, CPoint destination);
    // Copies a whole picture so that its top left pixel is at unit point destination.
    void copyPicture(const PixelImage& source, CPoint destination);

    void setClipRect(const CRect& clip) { clip_ = clip; }
    CRect getClipRect() const { return clip_.intersection(unitBounds()); }
    void resetClipRect() { clip_ = kUnlimited; }

    long getMouseButtons();
    void getMouseLocation(CPoint& where);

    PixelImage& image() { return *target_; }
    CFrame* getFrame() const { return frame_; }
    int getScale() const { return percent_; }  // in percent
    // The part of the picture drawn since the last call, in the picture's pixels.
    CRect takeTouched();

protected:
    // The picture's own bounds limit every drawing; the clip only narrows them.
    static constexpr CRect kUnlimited{-(1 << 28), -(1 << 28), 1 << 28, 1 << 28};
    // Units to the picture's pixels, and the picture's extent in units.
    int px(int x) const { return pixelOf(x + origin_.x, percent_) - pixelOf(origin_.x, percent_); }
    int py(int y) const { return pixelOf(y + origin_.y, percent_) - pixelOf(origin_.y, percent_); }
    CRect toPixels(const CRect& r) const {
        return {px(r.left), py(r.top), px(r.right), py(r.bottom)};
    }
    CRect unitBounds() const {
        const int left = pixelOf(origin_.x, percent_);
        const int top = pixelOf(origin_.y, percent_);
        return {0, 0, unitOf(left + target_->width() - 1, percent_) + 1 - origin_.x,
                unitOf(top + target_->height() - 1, percent_) + 1 - origin_.y};
    }
    void touch(const CRect& pixels);  // in the picture's pixels

    CFrame* frame_;
    PixelImage* target_;
    CRect clip_;
    CRect touched_;
    CColor fillColor_ = kWhiteCColor;
    CColor frameColor_ = kBlackCColor;
    CColor fontColor_ = kBlackCColor;
    const Font* font_ = nullptr;
    CPoint pen_;
    int percent_ = kPercentOf1x;
    CPoint origin_;
};

// A view-sized picture of its own, for composing before one copy to the window.
class COffscreenContext : public CDrawContext {
public:
    // width × height units at the frame's scale (100 % without a frame), for a
    // view whose top left corner is at origin in the window.
    COffscreenContext(CFrame* frame, int width, int height, CColor background = kBlackCColor,
                      CPoint origin = {});
    ~COffscreenContext() override;

    int getWidth() const { return width_; }    // in units
    int getHeight() const { return height_; }  // in units
    // Copies the whole picture to dest, its top left corner at destRect's.
    void copyFrom(CDrawContext* dest, const CRect& destRect, CPoint srcOffset = {});
    const PixelImage& picture() const { return picture_; }

private:
    int width_;
    int height_;
    PixelImage picture_;
};

// Standard pixel height of each font; the small font is the one the editor uses.
int fontHeight(CFont font);

}  // namespace vstgui
