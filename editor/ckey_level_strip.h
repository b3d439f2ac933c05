// The thin strip below the key bars: one cell per key, coloured from brown
// (silent) to yellow (full level) by the key's envelope. Display only.
#pragma once

#include "editor/view_images.h"
#include "platform/vstgui/cview.h"

namespace korvelin {

// User-interface thread only.
class CKeyLevelStrip : public vstgui::CControl {
public:
    static constexpr int kMaxCells = 1023;
    static constexpr int kCapacity = 1024;

    CKeyLevelStrip(const vstgui::CRect& size, vstgui::CControlListener* listener,
                   vstgui::CFrame* frame, vstgui::CColor lowColour, vstgui::CColor highColour,
                   int count);
    ~CKeyLevelStrip() override;

    void draw(vstgui::CDrawContext* context) override;
    bool removed(vstgui::CView* parent) override;
    bool attached(vstgui::CView* parent) override;
    bool wantsFocus() const override { return false; }

    virtual void setLevels(const float* src, int n);
    virtual void setCount(int n);
    virtual void drawBackground();

    int getCount() const { return count; }
    int getCellWidth() const { return cellWidth; }
    // The colour of a cell at level v.
    vstgui::CColor cellColour(float v) const;

private:
    vstgui::CColor lowColour;
    vstgui::CColor highColour;
    int count;
    int cellWidth = 0;
    float levels[kCapacity] = {};
    int viewWidth;
    int viewHeight;
    ViewImages images;
};

}  // namespace korvelin
