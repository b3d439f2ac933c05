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

// Every coordinate a context takes is in view units, the 1x layout's pixels;
// a context of scale 2 draws each unit as 2 × 2 pixels of its picture, text with
// the font rasterised at twice the height, and pictures it copies are ones drawn
// at its own scale.
class CDrawContext {
public:
    // Draws into target, which outlives the context; frame (may be null) answers
    // the mouse questions. scale is 1 or 2 pixels per unit.
    CDrawContext(CFrame* frame, PixelImage* target, int scale = 1);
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
    // Copies a rectangle of a picture drawn at this context's scale to (x, y);
    // the rectangle and the point are in units.
    void copyImage(const PixelImage& source, const CRect& sourceRect, CPoint destination);

    void setClipRect(const CRect& clip) { clip_ = clip; }
    CRect getClipRect() const { return clip_.intersection(unitBounds()); }
    void resetClipRect() { clip_ = kUnlimited; }

    long getMouseButtons();
    void getMouseLocation(CPoint& where);

    PixelImage& image() { return *target_; }
    CFrame* getFrame() const { return frame_; }
    int getScale() const { return scale_; }
    // The part of the picture drawn since the last call, in the picture's pixels.
    CRect takeTouched();

protected:
    // The picture's own bounds limit every drawing; the clip only narrows them.
    static constexpr CRect kUnlimited{-(1 << 28), -(1 << 28), 1 << 28, 1 << 28};
    // Units to the picture's pixels, and the picture's extent in units.
    CRect toPixels(const CRect& r) const {
        return {r.left * scale_, r.top * scale_, r.right * scale_, r.bottom * scale_};
    }
    CRect unitBounds() const {
        return {0, 0, target_->width() / scale_, target_->height() / scale_};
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
    int scale_ = 1;
};

// A view-sized picture of its own, for composing before one copy to the window.
class COffscreenContext : public CDrawContext {
public:
    // width × height units at the frame's scale (1 without a frame).
    COffscreenContext(CFrame* frame, int width, int height, CColor background = kBlackCColor);
    ~COffscreenContext() override;

    int getWidth() const { return picture_.width() / scale_; }    // in units
    int getHeight() const { return picture_.height() / scale_; }  // in units
    // Copies the picture from srcOffset on into destRect of dest.
    void copyFrom(CDrawContext* dest, const CRect& destRect, CPoint srcOffset = {});
    const PixelImage& picture() const { return picture_; }

private:
    PixelImage picture_;
};

// Standard pixel height of each font; the small font is the one the editor uses.
int fontHeight(CFont font);

}  // namespace vstgui
