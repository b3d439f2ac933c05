/*
 * Paints a row of cells, each coloured between two end colours by its level. setLevels stores the
 * levels and marks the view dirty, and draw paints them into an offscreen image and copies that to
 * the context. The cell width is 0 until drawBackground has run, directly or through setCount, so
 * one of them has to come before the first useful draw.
 */
#include "editor/ckey_level_strip.h"

#include <algorithm>

namespace korvelin {

using vstgui::CColor;
using vstgui::COffscreenContext;

CKeyLevelStrip::CKeyLevelStrip(const vstgui::CRect& size, vstgui::CControlListener* listener,
                               vstgui::CFrame* frame, CColor lowColour, CColor highColour,
                               int count)
    : vstgui::CControl(size, listener, 0, nullptr),
      lowColour(lowColour),
      highColour(highColour),
      count(count),
      viewWidth(size.width()),
      viewHeight(size.height()),
      images(frame, viewWidth, viewHeight, lowColour, {size.left, size.top}) {
    frame_ = frame;
    // Display only: clicks pass to nothing.
    setMouseEnabled(false);
}

CKeyLevelStrip::~CKeyLevelStrip() = default;

bool CKeyLevelStrip::attached(vstgui::CView* parent) {
    images.attach(frame_);
    return CControl::attached(parent);
}

bool CKeyLevelStrip::removed(vstgui::CView* parent) {
    images.detach();
    return CControl::removed(parent);
}

// Levels from n on keep their old values.
void CKeyLevelStrip::setLevels(const float* src, int n) {
    if (src == nullptr) return;
    n = std::clamp(n, 0, kCapacity);
    std::copy(src, src + n, levels);
    setDirty(true);
}

void CKeyLevelStrip::setCount(int n) {
    count = n;
    drawBackground();
}

// The only place that limits count; draw relies on it to stay inside levels.
void CKeyLevelStrip::drawBackground() {
    count = std::clamp(count, 1, kMaxCells);
    COffscreenContext& image = images.background();
    image.setFillColor(lowColour);
    image.fillRect({0, 0, viewWidth, viewHeight});
    image.setFrameColor(lowColour);
    image.drawRect({0, 0, viewWidth, viewHeight});
    // Rounded down: 88 cells in a width of 900 are 10 wide, and the last 20 columns stay in the
    // low colour.
    cellWidth = viewWidth / count;
    image.takeTouched();
}

CColor CKeyLevelStrip::cellColour(float v) const {
    // Levels beyond 0 .. 1 show as the nearer end.
    v = v == v ? std::clamp(v, 0.0f, 1.0f) : 0.0f;
    auto channel = [v](int low, int high) {
        // A channel going from 100 to 200 is 125 at v = 0.25; fractions are cut off.
        return static_cast<unsigned char>((1.0f - v) * static_cast<float>(low) +
                                          v * static_cast<float>(high));
    };
    return {channel(lowColour.red, highColour.red), channel(lowColour.green, highColour.green),
            channel(lowColour.blue, highColour.blue), 0};
}

void CKeyLevelStrip::draw(vstgui::CDrawContext* context) {
    COffscreenContext& image = images.startDraw(frame_);
    for (int i = 0; i < count; ++i) {
        const int x = i * cellWidth;
        image.setFillColor(cellColour(levels[i]));
        // Starting at x + 1 leaves a column between neighbouring cells.
        image.fillRect({x + 1, 2, x + cellWidth, viewHeight - 1});
    }
    image.takeTouched();
    if (context != nullptr) image.copyFrom(context, size_);
    setDirty(false);
}

}  // namespace korvelin
