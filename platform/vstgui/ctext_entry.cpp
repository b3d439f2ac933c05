#include "platform/vstgui/ctext_entry.h"

#include <utility>

#include "platform/vstgui/cframe.h"

namespace vstgui {

namespace {

constexpr CColor kEntryFace{255, 255, 255, 0};
constexpr CColor kEntryText{0, 0, 0, 0};

}  // namespace

CTextEntry::CTextEntry(const CRect& size, const std::string& text, Done done)
    : CView(size), text_(text.substr(0, kMaxLength)), done_(std::move(done)) {}

void CTextEntry::draw(CDrawContext* context) {
    if (context == nullptr) return;
    context->setFillColor(kEntryFace);
    context->fillRect(size_);
    context->setFrameColor(kEntryText);
    context->drawRect(size_);
    context->setFont(kNormalFontSmall);
    context->setFontColor(kEntryText);
    // The text as typed so far, with a bar where the next character goes.
    const std::string shown = text_ + (fresh_ ? "" : "|");
    context->drawString(shown.c_str(), {size_.left + 4, size_.top, size_.right - 2, size_.bottom},
                        false, kLeftText);
    setDirty(false);
}

void CTextEntry::mouse(CDrawContext* /*context*/, CPoint& where) {
    // A press in the entry keeps it open; anywhere else it ends, keeping the text.
    if (!size_.pointInside(where)) finish(true);
}

long CTextEntry::onKeyDown(VstKeyCode& keyCode) {
    switch (keyCode.virt) {
        case VKEY_RETURN:
        case VKEY_ENTER:
            finish(true);
            return kKeyTaken;
        case VKEY_ESCAPE:
            finish(false);
            return kKeyTaken;
        case VKEY_BACK:
            if (fresh_) text_.clear();
            if (!text_.empty()) text_.pop_back();
            fresh_ = false;
            setDirty(true);
            return kKeyTaken;
        default:
            break;
    }
    const int c = keyCode.character;
    if (keyCode.virt == VKEY_SPACE || (c >= 0x20 && c < 0x7f)) {
        if (fresh_) text_.clear();
        fresh_ = false;
        if (text_.size() < kMaxLength)
            text_ += keyCode.virt == VKEY_SPACE ? ' ' : static_cast<char>(c);
        setDirty(true);
    }
    return kKeyTaken;  // the keys are the entry's while it is open
}

long CTextEntry::onKeyUp(VstKeyCode& /*keyCode*/) { return kKeyTaken; }

void CTextEntry::loseFocus(CDrawContext* /*context*/) {
    // Closed from outside (another modal view, the window going): nothing is taken
    // and nothing undone; the owner may be going too.
    done_ = nullptr;
}

void CTextEntry::finish(bool accepted) {
    Done done = std::move(done_);
    done_ = nullptr;
    if (frame_ != nullptr) frame_->closeModalView(this);
    if (done) done(accepted, text_);
}

}  // namespace vstgui
