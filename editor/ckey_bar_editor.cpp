/*
 * Draws a row of vertical bars from an array of levels and lets the mouse change them, on top of
 * an option menu. drawBackground works out the bar widths that draw, barAt and strokeTo share, so
 * it has to run after a change of the bar count. mouse runs a whole drag in one loop: it writes
 * values, packs the bar and level under the pointer into value_, tells the listener under editTag
 * and redraws through setReadout. highlightedBar gets the bar back out of value_.
 */
#include "editor/ckey_bar_editor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "editor/palette.h"
#include "platform/vstgui/cframe.h"

namespace korvelin {

using vstgui::CColor;
using vstgui::CDrawContext;
using vstgui::COffscreenContext;
using vstgui::CPoint;
using vstgui::CRect;

namespace {

constexpr float kTopLevel = 0.999f;  // a drag never sets a bar quite to the top
constexpr CRect kLabelArea{6, 0, 200, 20};

// Floor division, so positions left of the view map below bar 0.
int floorDiv(int a, int b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0); }

}  // namespace

// images is built from viewWidth and viewHeight, so those two must stay declared before it in the
// class.
CKeyBarEditor::CKeyBarEditor(const CRect& size, vstgui::CControlListener* listener, long editTag,
                             long menuTag, vstgui::CFrame* frame, CColor backgroundColour,
                             CColor gridColour, CColor barColour, int numBars)
    : vstgui::COptionMenu(size, listener, menuTag, nullptr, nullptr, kNoDrawStyle | kPopupStyle),
      menuTag(menuTag),
      editTag(editTag),
      backgroundColour(backgroundColour),
      gridColour(gridColour),
      barColour(barColour),
      numBars(numBars),
      innerHeight(size.height() - 2),
      viewWidth(size.width()),
      viewHeight(size.height()),
      images(frame, viewWidth, viewHeight, backgroundColour, {size.left, size.top}) {
    // activeFlags has no initialiser in the class; without this fill, draw would read
    // indeterminate flags until setActiveFlags is called.
    std::fill(std::begin(activeFlags), std::end(activeFlags), 1.0f);
    frame_ = frame;
    drawBackground();
}

CKeyBarEditor::~CKeyBarEditor() = default;

bool CKeyBarEditor::attached(vstgui::CView* parent) {
    images.attach(frame_);
    return COptionMenu::attached(parent);
}

bool CKeyBarEditor::removed(vstgui::CView* parent) {
    images.detach();
    return COptionMenu::removed(parent);
}

void CKeyBarEditor::setLabel(const char* text) {
    std::strncpy(label, text != nullptr ? text : "", kLabelBytes - 1);
    // strncpy writes no terminator when the text fills the space, so the last byte is set by hand.
    label[kLabelBytes - 1] = '\0';
}

void CKeyBarEditor::getValues(float* dest, int n) const {
    if (dest == nullptr) return;
    n = std::clamp(n, 0, kCapacity);
    std::copy(values, values + n, dest);
}

void CKeyBarEditor::setValues(const float* src, int n) {
    if (src == nullptr) return;
    n = std::clamp(n, 0, kCapacity);
    std::copy(src, src + n, values);
    // The first five bars decide the highlight, through the value rules of a menu with the one
    // tuning-map entry: a mean outside 0 <= mean < 1 is ignored. The later entries of the menu
    // do not widen that range, so the picture stays what it was before they came.
    const float mean = (values[0] + values[1] + values[2] + values[3] + values[4]) * 0.2f;
    if (mean < 1.0f) COptionMenu::setValue(mean);
}

// The value is stored as given; only the copy packed into value_ is limited. The listener is not
// called.
void CKeyBarEditor::setBarValue(int bar, float value) {
    if (bar < 0 || bar >= numBars) return;
    values[bar] = value;
    const float step = numBars > 1 ? static_cast<float>(numBars - 1) : 1.0f;
    value_ = static_cast<float>(bar) / step + std::clamp(value, 0.0f, kTopLevel) / 8192.0f;
    setDirty(true);
}

// Flags from n on keep their old state, and the change shows at the next draw.
void CKeyBarEditor::setActiveFlags(const float* src, int n) {
    if (src == nullptr) return;
    n = std::clamp(n, 0, kCapacity);
    std::copy(src, src + n, activeFlags);
}

void CKeyBarEditor::setNumBars(int n) {
    numBars = n;
    drawBackground();
}

// Limits numBars to 1 .. kMaxBars, which keeps later indexing inside values and activeFlags.
void CKeyBarEditor::drawBackground() {
    numBars = std::clamp(numBars, 1, kMaxBars);
    COffscreenContext& image = images.background();
    image.resetClipRect();
    image.setFillColor(backgroundColour);
    image.fillRect({0, 0, viewWidth, viewHeight});
    image.setFrameColor(gridColour);
    image.drawRect({0, 0, viewWidth, viewHeight});
    // Whole pixels only: a view 900 wide with 88 bars gives bars of 10 and a barsWidth of 880. The
    // 20 columns left over belong to no bar, and barAt counts them as the last one.
    barWidth = viewWidth / numBars;
    for (int i = 0; i < numBars; ++i) {
        const int x = (i + 1) * barWidth;
        image.moveTo({x, 1});
        image.lineTo({x, viewHeight - 2});
    }
    barsWidth = barWidth * numBars;
    image.takeTouched();
}

// Undoes the packing of value_: with 88 bars, bar 3 at level 0.5 is 3/87 + 0.5/8192, and times 87
// that is about 3.005, so 3. The limits come before the cast because converting an out-of-range
// float to int is undefined; -1 and kMaxBars match no bar in draw.
int CKeyBarEditor::highlightedBar() const {
    const float h = std::floor(static_cast<float>(numBars - 1) * value_);
    return h == h ? static_cast<int>(std::clamp(h, -1.0f, static_cast<float>(kMaxBars))) : 0;
}

void CKeyBarEditor::draw(CDrawContext* context) {
    COffscreenContext& image = images.startDraw(frame_);
    const CColor dim = dimColour(backgroundColour, barColour);
    const int highlighted = highlightedBar();
    for (int i = 0; i < numBars; ++i) {
        const int x = i * barWidth;
        CColor colour = barColour;
        // An inactive bar stays dim even when it is the highlighted one.
        if (activeFlags[i] == 0.0f) {
            colour = dim;
        } else if (i == highlighted) {
            colour = kHighlightYellow;
        }
        float v = values[i];
        if (!(v > 0.0f)) continue;  // zero, below zero, not a number
        v = std::min(v, 4.0f);      // far above the top looks like just above it
        // In a view 102 high innerHeight is 100, so a value of 0.5 gives h = 50 and a bar from row
        // 51 down to 100.
        const int h = static_cast<int>(std::floor(static_cast<float>(innerHeight) * v));
        if (h <= 0) continue;
        image.setFillColor(colour);
        image.fillRect({x + 1, viewHeight - 1 - h, x + barWidth, viewHeight - 2});
    }
    image.setFont(vstgui::kNormalFontSmall);
    image.setFontColor(barColour);
    image.drawString(readout[0] != '\0' ? readout : label, kLabelArea, false, vstgui::kLeftText);
    image.takeTouched();
    if (context != nullptr) image.copyFrom(context, size_);
    setDirty(false);
}

// The text must not be null. An unchanged text returns early and saves a redraw; the comparison
// stops at the 255 characters that readout can hold, so a longer text still matches its shortened
// copy.
void CKeyBarEditor::setReadout(CDrawContext* context, const char* text) {
    if (std::strncmp(readout, text, sizeof readout - 1) == 0) return;
    std::snprintf(readout, sizeof readout, "%s", text);
    setDirty(true);
    if (context != nullptr) draw(context);
}

int CKeyBarEditor::barAt(int x) const {
    return std::clamp(floorDiv(x * numBars, barsWidth), 0, numBars - 1);
}

float CKeyBarEditor::levelAt(float y) const {
    return std::clamp(1.0f - y / static_cast<float>(viewHeight), 0.0f, kTopLevel);
}

// The bar at from is left alone, since the reading before has already set it. With bars 10 wide, a
// step from (5, 20) to (35, 80) gives bar 1 (middle 15) the row 40 and bar 2 (middle 25) the row
// 60.
void CKeyBarEditor::strokeTo(CPoint from, CPoint to) {
    const int first = barAt(from.x);
    const int last = barAt(to.x);
    // Every bar the pointer passed over between two readings takes the height
    // of the stroke's line over the bar's middle; the bar under the pointer
    // takes the pointer's own.
    if (first != last) {
        const int direction = last > first ? 1 : -1;
        for (int b = first + direction; b != last; b += direction) {
            const float middle = (static_cast<float>(b) + 0.5f) * static_cast<float>(barWidth);
            const float t =
                (middle - static_cast<float>(from.x)) / static_cast<float>(to.x - from.x);
            const float y = static_cast<float>(from.y) +
                            std::clamp(t, 0.0f, 1.0f) * static_cast<float>(to.y - from.y);
            values[b] = levelAt(y);
        }
    }
    values[last] = levelAt(static_cast<float>(to.y));
}

void CKeyBarEditor::mouse(CDrawContext* context, CPoint& where) {
    if (!getMouseEnabled() || frame_ == nullptr || context == nullptr) return;
    const long buttons = context->getMouseButtons();
    // An exact match: with a further modifier held, the press goes on to the tests below. The bars
    // keep their values here, and the listener sees the menu's tag.
    if (buttons == (vstgui::kLButton | vstgui::kControl)) {
        value_ = getDefaultValue();
        if (isDirty() && listener_ != nullptr) listener_->valueChanged(context, this);
        return;
    }
    if ((buttons & vstgui::kRButton) != 0) {
        recordClick(where);
        takeFocus(context);
        return;
    }
    if ((buttons & vstgui::kLButton) == 0) return;
    // Returns ahead of beginEdit, so no edit is left open. With no barText_ a double click draws
    // like a single press.
    if ((buttons & vstgui::kDoubleClick) != 0 && barText_ != nullptr) {
        // The first press of the two set the bar; the second asks for a typed value.
        barText_->barDoubleClicked(barAt(where.x - size_.left));
        return;
    }

    const float height = static_cast<float>(viewHeight);
    const float startLevel = 1.0f - static_cast<float>(where.y - size_.top) / height;
    frame_->beginEdit(editTag);
    // Read once, so pressing or letting go of Shift during the drag does not change its mode.
    const bool shift = (buttons & vstgui::kShift) != 0;
    float previousRaw = startLevel;
    CPoint previous{where.x - size_.left, where.y - size_.top};
    // The first pass handles the press itself: the stroke has no length and sets one bar, while
    // the Shift delta is 0 and moves nothing. Every way out of the loop leads to endEdit.
    for (bool released = false;;) {
        const int x = where.x - size_.left;
        const int y = where.y - size_.top;
        const int bar = barAt(x);
        const float raw = 1.0f - static_cast<float>(y) / height;
        const float level = std::clamp(raw, 0.0f, kTopLevel);
        if (shift) {
            // Raw levels, not limited ones: the bars follow the mouse beyond the edges.
            const float delta = raw - previousRaw;
            // Each step is limited on its own, so bars that reach an end lose their distance to
            // the others: 0.9 and 0.5 moved up by 0.2 become 1.0 and 0.7, and moved back down 0.8
            // and 0.5.
            for (int i = 0; i < numBars; ++i) values[i] = std::clamp(values[i] + delta, 0.0f, 1.0f);
            previousRaw = raw;
        } else {
            strokeTo(previous, {x, y});
        }
        previous = {x, y};
        const float step = numBars > 1 ? static_cast<float>(numBars - 1) : 1.0f;
        // The level share stays below 1/8192, too small to reach the next bar even with 1023 bars,
        // where one bar is 1/1022.
        value_ = static_cast<float>(bar) / step + level / 8192.0f;
        if (isDirty() && listener_ != nullptr) {
            // The control carries editTag only during this call, so the listener can tell a bar
            // edit from a menu choice.
            setTag(editTag);
            listener_->valueChanged(context, this);
            setTag(menuTag);
        }
        // The value of the bar under the mouse, as the host shows values.
        char text[kLabelBytes];
        if (barText_ != nullptr) {
            barText_->barText(bar, values[bar], text, sizeof text);
        } else {
            std::snprintf(text, sizeof text, "key %d: %.4f", bar, static_cast<double>(values[bar]));
        }
        setReadout(context, text);
        doIdleStuff();
        if (released) break;
        // Where the button came up is the stroke's last position.
        released = (context->getMouseButtons() & vstgui::kLButton) == 0;
        // A release at the place already handled ends the loop; a release elsewhere gets one more
        // pass, which ends at the test above.
        const CPoint before = where;
        context->getMouseLocation(where);
        if (released && where.x == before.x && where.y == before.y) break;
    }
    frame_->endEdit(editTag);
    // Emptying the read-out brings the label back.
    setReadout(context, "");
}

}  // namespace korvelin
