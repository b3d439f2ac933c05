/*
 * Draws a rotary knob and turns mouse, key and wheel input into its value. Pointer positions
 * become angles clockwise from the top, and the 270-degree arc maps these to 0..1; drawing runs
 * the same mapping the other way to place the handle. Each input path changes value_ between
 * beginEdit() and endEdit(), and tells the listener in between if the control is dirty. The mouse
 * path keeps control in its own loop until the left button is up.
 */
#include "platform/vstgui/cknob.h"

#include <cmath>
#include <numbers>

#include "platform/vstgui/aeff_gui_editor.h"
#include "platform/vstgui/cframe.h"

namespace vstgui {

namespace {

// The arc runs from 135 degrees left of the top (value 0) to 135 degrees right of it (value 1).
constexpr double kArcHalf = 0.75 * std::numbers::pi;
constexpr double kArc = 2.0 * kArcHalf;

}  // namespace

CKnob::CKnob(const CRect& size, CControlListener* listener, long tag, CBitmap* background,
             CBitmap* handle, const CPoint& offset)
    : CControl(size, listener, tag, background), handle_(handle), offset_(offset) {
    // Paired with forget() in the destructor; the background goes to CControl instead.
    if (handle_ != nullptr) handle_->remember();
}

CKnob::~CKnob() {
    if (handle_ != nullptr) handle_->forget();
}

CPoint CKnob::handlePosition(float value) const {
    double v = value == value ? value : 0.0;
    v = v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v);
    const int handleWidth = handle_ != nullptr ? handle_->getWidth() : 0;
    const int handleHeight = handle_ != nullptr ? handle_->getHeight() : 0;
    const double cx = size_.left + size_.width() / 2.0;
    const double cy = size_.top + size_.height() / 2.0;
    // The handle runs inside the body's rim.
    const double radius = std::min(size_.width(), size_.height()) / 2.0 - handleWidth / 2.0 - 3.0;
    const double angle = -kArcHalf + kArc * v;  // from the top, clockwise
    const double x = cx + radius * std::sin(angle) - handleWidth / 2.0;
    const double y = cy - radius * std::cos(angle) - handleHeight / 2.0;
    return {static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y))};
}

void CKnob::draw(CDrawContext* context) {
    if (context != nullptr) {
        if (background_ != nullptr) background_->draw(context, size_, offset_);
        if (handle_ != nullptr) {
            const CPoint at = handlePosition(value_);
            handle_->draw(context,
                          {at.x, at.y, at.x + handle_->getWidth(), at.y + handle_->getHeight()});
        }
    }
    setDirty(false);
}

// Without a frame or an editor the knob is circular.
int CKnob::knobMode() const {
    const AEffGUIEditor* editor = frame_ != nullptr ? frame_->getEditor() : nullptr;
    return editor != nullptr ? editor->getKnobMode() : kCircularMode;
}

double CKnob::angleOf(const CPoint& where) const {
    const double dx = where.x - (size_.left + size_.width() / 2.0);
    const double dy = (size_.top + size_.height() / 2.0) - where.y;
    return std::atan2(dx, dy);  // 0 at the top, positive clockwise
}

// A pointer level with the centre on the right is at 90 degrees: (90 + 135) / 270 = 0.833.
float CKnob::valueFromAngle(const CPoint& where) const {
    double v = (angleOf(where) + kArcHalf) / kArc;
    // Below the knob, between the two ends, the nearer end holds.
    v = v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v);
    return static_cast<float>(v);
}

void CKnob::mouse(CDrawContext* context, CPoint& where) {
    if (!getMouseEnabled() || context == nullptr) return;
    const long buttons = context->getMouseButtons();
    if ((buttons & kLButton) == 0) return;
    if (buttons == (kLButton | kControl) || (buttons & kDoubleClick) != 0) {
        // Control-click and double click return to the default.
        const float before = value_;
        beginEdit();
        value_ = getDefaultValue();
        if (isDirty() && listener_ != nullptr) listener_->valueChanged(context, this);
        endEdit();
        // Runs after endEdit(), so whatever the action does lies outside this edit; before is the
        // value ahead of the reset.
        if ((buttons & kDoubleClick) != 0 && doubleClick_) doubleClick_(*this, before);
        return;
    }
    const bool fine = (buttons & kShift) != 0;
    // In linear mode a press alone changes nothing; the drag from it does.
    const int mode = fine ? kLinearMode : knobMode();
    const CPoint start = where;
    // Linear mode computes from the press, not the last step, so a drag past an end must come back
    // the same distance before the value moves.
    const float startValue = value_;
    double lastAngle = angleOf(where);
    beginEdit();
    for (;;) {
        if (mode == kCircularMode) {
            value_ = valueFromAngle(where);
        } else if (mode == kRelativeCircularMode) {
            const double angle = angleOf(where);
            double delta = angle - lastAngle;
            // Crossing the bottom makes the angle jump by a full turn: 170 to -170 degrees reads
            // as -340, corrected to +20, which adds 20 / 270 = 0.074.
            if (delta > std::numbers::pi) delta -= 2.0 * std::numbers::pi;
            if (delta < -std::numbers::pi) delta += 2.0 * std::numbers::pi;
            lastAngle = angle;
            value_ += static_cast<float>(delta / kArc);
        } else {
            const float range = static_cast<float>(fine ? 10 * kLinearRange : kLinearRange);
            value_ = startValue + static_cast<float>(start.y - where.y) / range;
        }
        bounceValue();
        if (isDirty() && listener_ != nullptr) listener_->valueChanged(context, this);
        doIdleStuff();
        context->getMouseLocation(where);
        // Tested after the value is set, so a short click still counts in circular mode.
        if ((context->getMouseButtons() & kLButton) == 0) break;
    }
    endEdit();
}

void CKnob::changeBy(float delta) {
    beginEdit();
    value_ += delta;
    bounceValue();
    // No mouse call supplies a context here, so it comes from the frame; without a frame the value
    // changes but the listener isn't told.
    if (isDirty() && listener_ != nullptr && frame_ != nullptr) {
        listener_->valueChanged(frame_->getContext(), this);
    }
    endEdit();
}

long CKnob::onKeyDown(VstKeyCode& keyCode) {
    const float step = (keyCode.modifier & MODIFIER_SHIFT) != 0 ? kFineKeyStep : kKeyStep;
    switch (keyCode.virt) {
        case VKEY_UP:
        case VKEY_RIGHT:
            changeBy(step);
            return kKeyTaken;
        case VKEY_DOWN:
        case VKEY_LEFT:
            changeBy(-step);
            return kKeyTaken;
        default:
            return kKeyNotTaken;
    }
}

bool CKnob::onWheel(CDrawContext* /*context*/, const CPoint& /*where*/, float distance) {
    if (!getMouseEnabled()) return false;
    changeBy(distance * kKeyStep);
    return true;
}

}  // namespace vstgui
