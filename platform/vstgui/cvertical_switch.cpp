/*
 * Shows one image out of a vertical strip according to the value, and sets the value from the
 * mouse height. mouse() turns the height into a row and the row into a value; imageIndex() turns
 * the value back into an image for draw(). The two agree when there are as many images as
 * positions.
 */
#include "platform/vstgui/cvertical_switch.h"

namespace vstgui {

CVerticalSwitch::CVerticalSwitch(const CRect& size, CControlListener* listener, long tag,
                                 long subPixmaps, CCoord heightOfOneImage, long iMaxPositions,
                                 CBitmap* background, const CPoint& offset)
    : CControl(size, listener, tag, background),
      offset_(offset),
      subPixmaps_(subPixmaps),
      heightOfOneImage_(heightOfOneImage),
      maxPositions_(iMaxPositions > 1 ? iMaxPositions : 2) {
    setDefaultValue(0.0f);
}

CVerticalSwitch::~CVerticalSwitch() = default;

long CVerticalSwitch::imageIndex() const {
    const float v = value_ == value_ ? value_ : 0.0f;
    const float position = v * static_cast<float>(maxPositions_ - 1) + 0.5f;
    if (!(position > 0.0f)) return 0;
    const long last = subPixmaps_ > 0 ? subPixmaps_ - 1 : 0;
    // Compared as a float before the cast, so a huge value ends at the last image instead of
    // overflowing the conversion.
    if (position >= static_cast<float>(last + 1)) return last;
    return static_cast<long>(position);
}

void CVerticalSwitch::draw(CDrawContext* context) {
    if (background_ != nullptr && context != nullptr) {
        // Rows that would come from below the bitmap keep what the window shows there.
        background_->draw(
            context, size_,
            {offset_.x, offset_.y + static_cast<int>(imageIndex()) * heightOfOneImage_});
    }
    setDirty(false);
}

void CVerticalSwitch::mouse(CDrawContext* context, CPoint& where) {
    if (!getMouseEnabled() || context == nullptr) return;
    const long buttons = context->getMouseButtons();
    if ((buttons & kLButton) == 0) return;
    if (buttons == (kLButton | kControl)) {
        value_ = getDefaultValue();
        if (isDirty() && listener_ != nullptr) listener_->valueChanged(context, this);
        return;
    }
    beginEdit();
    const float step = 1.0f / static_cast<float>(maxPositions_ - 1);
    do {
        // With 4 positions and a height of 80, an offset of 50 gives row 200 / 80 = 2 and value
        // 0.667; imageIndex() then computes 2.5 and picks image 2.
        const int row = (where.y - size_.top) * static_cast<int>(maxPositions_) / size_.height();
        value_ = static_cast<float>(row) * step;
        // The pointer may leave the view during the drag, which gives rows outside the range.
        bounceValue();
        if (isDirty() && listener_ != nullptr) listener_->valueChanged(context, this);
        doIdleStuff();
        context->getMouseLocation(where);
    } while (context->getMouseButtons() == buttons);
    endEdit();
}

}  // namespace vstgui
