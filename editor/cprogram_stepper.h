// The current program's number and name over the page tabs, with a button on
// each side that steps to the previous or the next program: the way to choose
// a program in a host that has no program menu of its own. Its value is the
// program chosen (0 to count - 1); the listener is told when the user steps.
#pragma once

#include <string>

#include "platform/vstgui/cview.h"

namespace korvelin {

// User-interface thread only.
class CProgramStepper : public vstgui::CControl {
public:
    static constexpr int kButtonWidth = 16;

    CProgramStepper(const vstgui::CRect& size, vstgui::CControlListener* listener, long tag,
                    int count);

    // What it shows: the program (0 based) and its name.
    void show(int program, const char* name);
    const std::string& text() const { return text_; }

    void draw(vstgui::CDrawContext* context) override;
    void mouse(vstgui::CDrawContext* context, vstgui::CPoint& where) override;
    bool onWheel(vstgui::CDrawContext* context, const vstgui::CPoint& where,
                 float distance) override;

    vstgui::CRect previousButton() const;
    vstgui::CRect nextButton() const;

private:
    void step(vstgui::CDrawContext* context, int by);

    int count_;
    int program_ = 0;
    std::string text_;
};

}  // namespace korvelin
