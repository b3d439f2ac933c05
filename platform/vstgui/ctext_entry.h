// A one-line text entry that opens over the window as a modal view: it shows a
// text, takes the keys until Return or Enter (accepted) or Escape (dropped),
// and a press anywhere else accepts it too. The first character typed replaces
// the text it opened with. The frame owns it once it is the modal view.
#pragma once

#include <functional>
#include <string>

#include "platform/vstgui/cview.h"

namespace vstgui {

// User-interface thread only.
class CTextEntry final : public CView {
public:
    // Called once, when the user closes the entry: accepted, and the text it holds.
    using Done = std::function<void(bool accepted, const std::string& text)>;
    static constexpr std::size_t kMaxLength = 40;

    CTextEntry(const CRect& size, const std::string& text, Done done);

    void draw(CDrawContext* context) override;
    void mouse(CDrawContext* context, CPoint& where) override;
    long onKeyDown(VstKeyCode& keyCode) override;
    long onKeyUp(VstKeyCode& keyCode) override;
    void loseFocus(CDrawContext* context) override;
    const std::string& text() const { return text_; }

private:
    void finish(bool accepted);

    std::string text_;
    bool fresh_ = true;  // nothing typed yet
    Done done_;
};

}  // namespace vstgui
