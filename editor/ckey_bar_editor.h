// The panel of 88 bars: draws the per-key values of one page and lets the user
// draw them with the mouse. Knows nothing of keys or parameters; the editor
// loads the values and writes them back.
#pragma once

#include <cstddef>

#include "editor/view_images.h"
#include "platform/vstgui/cdraw_context.h"
#include "platform/vstgui/coption_menu.h"

namespace korvelin {

// Says what a bar's value means, for the read-out over the bars.
class BarText {
public:
    virtual void barText(int bar, float value, char* out, std::size_t size) = 0;
    // A double click on a bar: the owner asks for a typed value.
    virtual void barDoubleClicked(int bar) = 0;

protected:
    ~BarText() = default;
};

// User-interface thread only.
class CKeyBarEditor : public vstgui::COptionMenu {
public:
    static constexpr int kMaxBars = 1023;
    static constexpr int kCapacity = 1024;
    static constexpr int kLabelBytes = 256;

    CKeyBarEditor(const vstgui::CRect& size, vstgui::CControlListener* listener, long editTag,
                  long menuTag, vstgui::CFrame* frame, vstgui::CColor backgroundColour,
                  vstgui::CColor gridColour, vstgui::CColor barColour, int numBars);
    ~CKeyBarEditor() override;

    void draw(vstgui::CDrawContext* context) override;
    void mouse(vstgui::CDrawContext* context, vstgui::CPoint& where) override;
    bool removed(vstgui::CView* parent) override;
    bool attached(vstgui::CView* parent) override;

    virtual void setLabel(const char* text);
    // A text shown in the label's place until it is set empty: the value under
    // the mouse while a knob or a bar is dragged. Redraws at once.
    void setReadout(vstgui::CDrawContext* context, const char* text);
    const char* getReadout() const { return readout; }
    // Who words the read-out of the bar under the mouse (none: the bare value).
    void setBarText(BarText* text) { barText_ = text; }
    virtual void getValues(float* dest, int n) const;
    // One bar's value, as a typed entry sets it; the highlight moves to it.
    void setBarValue(int bar, float value);
    // Where bar's column starts, in frame coordinates.
    int barLeft(int bar) const { return size_.left + bar * barWidth; }
    virtual void setValues(const float* src, int n);
    virtual void setActiveFlags(const float* src, int n);
    virtual void setNumBars(int n);
    virtual void setKind(int k) { kind = k; }
    virtual int getKind() const { return kind; }
    virtual void drawBackground();

    const char* getLabel() const { return label; }
    int getNumBars() const { return numBars; }
    int getBarWidth() const { return barWidth; }
    // The bar drawn in the highlight colour.
    int highlightedBar() const;

private:
    // The bar under a view column, limited to the bars.
    int barAt(int x) const;
    // The level a drag sets at a view row.
    float levelAt(float y) const;
    // A stroke's step from one reading of the pointer to the next (view coordinates).
    void strokeTo(vstgui::CPoint from, vstgui::CPoint to);

    char label[kLabelBytes] = {};
    char readout[kLabelBytes] = {};
    long menuTag;
    long editTag;
    vstgui::CColor backgroundColour;
    vstgui::CColor gridColour;
    vstgui::CColor barColour;
    int numBars = 0;
    int barWidth = 0;
    int barsWidth = 0;
    int innerHeight;
    float values[kCapacity] = {};
    float activeFlags[kCapacity];
    int viewWidth;
    int viewHeight;
    ViewImages images;
    int kind = 0;
    BarText* barText_ = nullptr;
};

}  // namespace korvelin
