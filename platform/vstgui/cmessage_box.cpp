/*
 * Lays out and draws a small modal box with a caption, text lines and one button. The constructor
 * does all the measuring, so draw() and mouse() only use the stored rectangles. A press on the
 * button or one of the closing keys leads to dismiss(), which asks the frame to close the view.
 */
#include "platform/vstgui/cmessage_box.h"

#include <algorithm>

#include "platform/vstgui/cframe.h"
#include "platform/vstgui/font.h"

namespace vstgui {

namespace {

constexpr CColor kBoxFace{236, 236, 236, 0};
constexpr CColor kCaptionFace{60, 60, 60, 0};
constexpr int kCaptionHeight = 18;
constexpr int kLineHeight = 15;
constexpr int kMargin = 14;
constexpr int kButtonWidth = 64;
constexpr int kButtonHeight = 20;

}  // namespace

// The base starts with an empty rectangle because the size is known only after the text has been
// split and measured.
CMessageBox::CMessageBox(const char* caption, const char* text, const CRect& window)
    : CView({}), caption_(caption != nullptr ? caption : "") {
    std::string all = text != nullptr ? text : "";
    std::size_t from = 0;
    for (;;) {
        const std::size_t end = all.find('\n', from);
        // A trailing newline yields a last empty line, and null or empty text yields one empty
        // line, so lines_ has at least one element.
        lines_.push_back(all.substr(from, end == std::string::npos ? end : end - from));
        if (end == std::string::npos) break;
        from = end + 1;
    }
    const Font* font = Font::atHeight(fontHeight(kNormalFontSmall));
    int width = 220;
    for (const std::string& line : lines_) {
        // Without a font the width stays at 220.
        if (font != nullptr) width = std::max(width, font->textWidth(line.c_str()) + 2 * kMargin);
    }
    width = std::min(width, window.width());
    // Three lines need 18 + 14 + 45 + 14 + 20 + 14 = 125 pixels. The button then starts at 125 -
    // 14 - 20 = 91, one margin below the text, which ends at 77. Both places use the same
    // constants and must change together.
    const int height = std::min(window.height(), kCaptionHeight + kMargin +
                                                     static_cast<int>(lines_.size()) * kLineHeight +
                                                     kMargin + kButtonHeight + kMargin);
    const int left = window.left + (window.width() - width) / 2;
    const int top = window.top + (window.height() - height) / 2;
    setViewSize({left, top, left + width, top + height});
    const int buttonLeft = left + (width - kButtonWidth) / 2;
    const int buttonTop = top + height - kMargin - kButtonHeight;
    ok_ = {buttonLeft, buttonTop, buttonLeft + kButtonWidth, buttonTop + kButtonHeight};
}

void CMessageBox::draw(CDrawContext* context) {
    if (context == nullptr) return;
    context->setFont(kNormalFontSmall);
    context->setFillColor(kBoxFace);
    context->fillRect(size_);
    context->setFillColor(kCaptionFace);
    context->fillRect({size_.left, size_.top, size_.right, size_.top + kCaptionHeight});
    context->setFontColor(kWhiteCColor);
    context->drawString(caption_.c_str(),
                        {size_.left + 6, size_.top, size_.right - 6, size_.top + kCaptionHeight},
                        false, kLeftText);
    context->setFontColor(kBlackCColor);
    int y = size_.top + kCaptionHeight + kMargin;
    for (const std::string& line : lines_) {
        context->drawString(line.c_str(),
                            {size_.left + kMargin, y, size_.right - kMargin, y + kLineHeight},
                            false, kLeftText);
        y += kLineHeight;
    }
    context->setFillColor(kWhiteCColor);
    context->fillRect(ok_);
    context->setFrameColor(kBlackCColor);
    context->drawRect(ok_);
    context->drawString("OK", ok_, false, kCenterText);
    // The outline comes last so that the caption and face fills do not cover it.
    context->drawRect(size_);
    setDirty(false);
}

// A press outside the button is ignored and the box stays open.
void CMessageBox::mouse(CDrawContext* /*context*/, CPoint& where) {
    if (ok_.pointInside(where)) dismiss();
}

long CMessageBox::onKeyDown(VstKeyCode& keyCode) {
    switch (keyCode.virt) {
        case VKEY_RETURN:
        case VKEY_ENTER:
        case VKEY_ESCAPE:
        case VKEY_SPACE:
            dismiss();
            return kKeyTaken;
        default:
            return kKeyNotTaken;
    }
}

void CMessageBox::dismiss() {
    if (closing_ || frame_ == nullptr) return;
    // Set before the call, so that a dismiss() arriving while the frame is closing the view
    // returns at once. It is not reset: a box closes once.
    closing_ = true;
    frame_->closeModalView(this);
}

void showMessageBox(CFrame* frame, const char* caption, const char* text) {
    if (frame == nullptr) return;
    // The new box is handed to the frame; no pointer to it is kept here.
    frame->setModalView(new CMessageBox(caption, text, frame->getViewSize()));
}

}  // namespace vstgui
