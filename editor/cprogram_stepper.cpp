/*
 * Draws the program's number and name between two arrow buttons and turns clicks and wheel turns
 * into a request for a neighbouring program. The request goes through step, which puts the wanted
 * program in value_ and calls the listener, leaving program_ and the text as they were. The
 * display moves on only when show is called with the new program.
 */
#include "editor/cprogram_stepper.h"

#include <cstdio>

#include "editor/palette.h"

namespace korvelin {

using vstgui::CRect;

namespace {

constexpr vstgui::CColor kInk{0, 0, 0, 0};

// A small triangle pointing left or right, in the middle of a button.
void drawArrow(vstgui::CDrawContext* context, const CRect& button, bool left) {
    const int cx = (button.left + button.right) / 2;
    const int cy = (button.top + button.bottom) / 2;
    for (int i = 0; i < 5; ++i) {
        // For left, x runs from the tip at cx - 2 to the tallest column at cx + 2; for right it
        // runs the other way.
        const int x = left ? cx - 2 + i : cx + 2 - i;
        context->moveTo({x, cy - i});
        context->lineTo({x, cy + i + 1});
    }
}

}  // namespace

// A count of zero or less becomes 1, so the remainder in step never divides by zero.
CProgramStepper::CProgramStepper(const CRect& size, vstgui::CControlListener* listener, long tag,
                                 int count)
    : CControl(size, listener, tag), count_(count > 0 ? count : 1) {}

void CProgramStepper::show(int program, const char* name) {
    char text[64];
    std::snprintf(text, sizeof text, "%d: %s", program + 1, name != nullptr ? name : "");
    // The text is compared as cut to 63 bytes, so repeated calls with the same program and name
    // leave the view unmarked.
    if (program == program_ && text_ == text) return;
    program_ = program;
    value_ = static_cast<float>(program);
    text_ = text;
    setDirty(true);
}

CRect CProgramStepper::previousButton() const {
    return {size_.left, size_.top, size_.left + kButtonWidth, size_.bottom};
}

CRect CProgramStepper::nextButton() const {
    return {size_.right - kButtonWidth, size_.top, size_.right, size_.bottom};
}

void CProgramStepper::draw(vstgui::CDrawContext* context) {
    if (context != nullptr) {
        context->setFillColor(kPanelYellow);
        context->fillRect(size_);
        context->setFrameColor(kInk);
        for (const CRect& button : {previousButton(), nextButton()}) {
            context->setFillColor(kLightYellow);
            context->fillRect(button);
            context->drawRect(button);
            drawArrow(context, button, button.left == size_.left);
        }
        context->setFont(vstgui::kNormalFontSmall);
        context->setFontColor(kInk);
        context->drawString(text_.c_str(),
                            {size_.left + kButtonWidth + 4, size_.top,
                             size_.right - kButtonWidth - 4, size_.bottom},
                            false, vstgui::kCenterText);
    }
    setDirty(false);
}

void CProgramStepper::step(vstgui::CDrawContext* context, int by) {
    // Round from the last to the first and back.
    value_ = static_cast<float>(((program_ + by) % count_ + count_) % count_);
    if (listener_ != nullptr) listener_->valueChanged(context, this);
}

void CProgramStepper::mouse(vstgui::CDrawContext* context, vstgui::CPoint& where) {
    if (!getMouseEnabled() || context == nullptr) return;
    if ((context->getMouseButtons() & vstgui::kLButton) == 0) return;
    if (previousButton().pointInside(where)) step(context, -1);
    if (nextButton().pointInside(where)) step(context, 1);
}

bool CProgramStepper::onWheel(vstgui::CDrawContext* context, const vstgui::CPoint& /*where*/,
                              float distance) {
    if (!getMouseEnabled() || distance == 0.0f) return false;
    step(context, distance > 0.0f ? -1 : 1);
    return true;
}

}  // namespace korvelin
