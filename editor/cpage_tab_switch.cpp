/*
 * Turns a click or drag along a row of tabs into a switch position. setTabWidth builds the table
 * of zones that mouse searches, so the widths must be set before a click can select anything. The
 * chosen index is stored in value_ as a fraction of the last position, and the listener is told of
 * changes while the button is still held.
 */
#include "editor/cpage_tab_switch.h"

#include <algorithm>

#include "platform/vstgui/cframe.h"

namespace korvelin {

using vstgui::kControl;
using vstgui::kLButton;

CPageTabSwitch::CPageTabSwitch(const vstgui::CRect& size, vstgui::CControlListener* listener,
                               long tag, long subPixmaps, vstgui::CCoord heightOfOneImage,
                               long iMaxPositions, vstgui::CBitmap* background,
                               const vstgui::CPoint& offset)
    : vstgui::CVerticalSwitch(size, listener, tag, subPixmaps, heightOfOneImage, iMaxPositions,
                              background, offset) {}

CPageTabSwitch::~CPageTabSwitch() = default;

// Only this tab's offset is computed, from the widths known now; changing an earlier width later
// does not move the tabs after it. Widths 49 and 60 put tab 2 at 109.
void CPageTabSwitch::setTabWidth(int index, int width) {
    if (index < 0 || index >= kMaxTabs) return;
    if (index >= tabCount) tabCount = index + 1;
    tabWidth[index] = width;
    int offset = 0;
    for (int i = 0; i < index; ++i) offset += tabWidth[i];
    tabOffset[index] = offset;
}

void CPageTabSwitch::mouse(vstgui::CDrawContext* context, vstgui::CPoint& where) {
    if (!getMouseEnabled() || context == nullptr) return;
    const long buttons = context->getMouseButtons();
    if ((buttons & kLButton) == 0) return;  // a right click does nothing
    if (buttons == (kLButton | kControl)) {
        value_ = getDefaultValue();
        if (isDirty() && listener_ != nullptr) listener_->valueChanged(context, this);
        return;
    }
    // Kept in a flag so that endEdit is called exactly when beginEdit was.
    const bool withEditor = frame_ != nullptr && frame_->getEditor() != nullptr;
    if (withEditor) beginEdit();
    const float positions = static_cast<float>(maxPositions_ - 1);
    for (;;) {
        const int x = where.x - size_.left;
        // A tab's left edge column belongs to no tab.
        for (int i = 0; i < tabCount; ++i) {
            if (tabOffset[i] < x && x < tabOffset[i] + tabWidth[i]) {
                // With 13 positions, tab 3 gives 3 / 12 = 0.25. Over no tab, value_ keeps the last
                // choice; the height of the mouse is not looked at.
                value_ = static_cast<float>(i) / positions;
            }
        }
        value_ = std::clamp(value_, 0.0f, 1.0f);
        if (isDirty() && listener_ != nullptr) listener_->valueChanged(context, this);
        doIdleStuff();
        context->getMouseLocation(where);
        // Any change of buttons or modifier keys ends the drag, not only letting go of the left
        // button.
        if (context->getMouseButtons() != buttons) break;
    }
    if (withEditor) endEdit();
}

}  // namespace korvelin
