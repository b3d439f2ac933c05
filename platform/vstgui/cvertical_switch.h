// A switch of several positions drawn from a bitmap of stacked images.
#pragma once

#include "platform/vstgui/cview.h"

namespace vstgui {

class CVerticalSwitch : public CControl {
public:
    CVerticalSwitch(const CRect& size, CControlListener* listener, long tag, long subPixmaps,
                    CCoord heightOfOneImage, long iMaxPositions, CBitmap* background,
                    const CPoint& offset);
    ~CVerticalSwitch() override;

    // Shows image (value × (positions − 1) + 0.5), truncated.
    void draw(CDrawContext* context) override;
    // Picks the position from the mouse's height in the view while the left button is held.
    void mouse(CDrawContext* context, CPoint& where) override;
    long imageIndex() const;

protected:
    CPoint offset_;
    long subPixmaps_;
    CCoord heightOfOneImage_;
    long maxPositions_;
};

}  // namespace vstgui
