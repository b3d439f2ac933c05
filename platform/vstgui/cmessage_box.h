// A message with an OK button, drawn in the frame as a modal view: the about box
// where the platform has no message box of its own for a plug-in window.
#pragma once

#include <string>
#include <vector>

#include "platform/vstgui/cview.h"

namespace vstgui {

class CMessageBox final : public CView {
public:
    // text may hold several lines separated by '\n'. The box is centred in window.
    CMessageBox(const char* caption, const char* text, const CRect& window);

    void draw(CDrawContext* context) override;
    void mouse(CDrawContext* context, CPoint& where) override;
    long onKeyDown(VstKeyCode& keyCode) override;
    const CRect& okButton() const { return ok_; }
    const std::string& caption() const { return caption_; }
    const std::vector<std::string>& lines() const { return lines_; }

private:
    void dismiss();

    std::string caption_;
    std::vector<std::string> lines_;
    CRect ok_;
    bool closing_ = false;
};

// Shows caption and text modally in the frame; returns at once, the box closes
// itself when the user presses OK (or Return, Escape).
void showMessageBox(CFrame* frame, const char* caption, const char* text);

}  // namespace vstgui
