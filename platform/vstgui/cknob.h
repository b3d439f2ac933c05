// A rotary knob: a body bitmap with a handle bitmap placed on a 270-degree arc
// by the value. Follows the mouse circularly or linearly (the host's knob mode)
// and takes the arrow keys and the wheel.
#pragma once

#include <functional>
#include <utility>

#include "platform/vstgui/cview.h"

namespace vstgui {

class CKnob : public CControl {
public:
    CKnob(const CRect& size, CControlListener* listener, long tag, CBitmap* background,
          CBitmap* handle, const CPoint& offset);
    ~CKnob() override;

    void draw(CDrawContext* context) override;
    void mouse(CDrawContext* context, CPoint& where) override;
    long onKeyDown(VstKeyCode& keyCode) override;
    bool onWheel(CDrawContext* context, const CPoint& where, float distance) override;

    // After a double click has given the default: what the owner does next
    // (the editor opens an entry for a typed value).
    void setDoubleClickAction(std::function<void(CKnob& knob, float before)> action) {
        doubleClick_ = std::move(action);
    }
    // Where the handle's top left corner goes for a value, in frame coordinates.
    CPoint handlePosition(float value) const;
    // Change per arrow key, and with Shift.
    static constexpr float kKeyStep = 0.01f;
    static constexpr float kFineKeyStep = 0.001f;
    // Units of vertical drag for the whole range in linear mode: 100 units up
    // add 0.5, wherever the drag starts; ten times as many with Shift.
    static constexpr int kLinearRange = 200;

private:
    float valueFromAngle(const CPoint& where) const;
    double angleOf(const CPoint& where) const;
    int knobMode() const;
    void changeBy(float delta);

    CBitmap* handle_;
    CPoint offset_;
    std::function<void(CKnob& knob, float before)> doubleClick_;
};

}  // namespace vstgui
