// The row of 13 page names above the key bars. The picture is one of the
// bitmap's stacked images; the position comes from horizontal tab zones.
#pragma once

#include "platform/vstgui/cvertical_switch.h"

namespace korvelin {

// User-interface thread only.
class CPageTabSwitch : public vstgui::CVerticalSwitch {
public:
    static constexpr int kMaxTabs = 64;

    CPageTabSwitch(const vstgui::CRect& size, vstgui::CControlListener* listener, long tag,
                   long subPixmaps, vstgui::CCoord heightOfOneImage, long iMaxPositions,
                   vstgui::CBitmap* background, const vstgui::CPoint& offset);
    ~CPageTabSwitch() override;

    void mouse(vstgui::CDrawContext* context, vstgui::CPoint& where) override;
    // Tabs are set in increasing order: each starts where the ones before it end.
    virtual void setTabWidth(int index, int width);

    int getTabCount() const { return tabCount; }
    int getTabOffset(int index) const { return tabOffset[index]; }

private:
    int tabWidth[kMaxTabs] = {};
    int tabOffset[kMaxTabs] = {};
    int tabCount = 0;
};

}  // namespace korvelin
