/*
 * Keeps a list of text entries and lets the user pick one from a popup. A press records the click
 * point and calls takeFocus(), which creates a CPopupList and gives it to the frame as the modal
 * view. The two objects point at each other while the popup is open: the popup reads the entries
 * through menu_, and the menu holds popup_. The popup reports its end through popupClosed(), and
 * clears menu_ first so that it reports only once.
 */
#include "platform/vstgui/coption_menu.h"

#include <algorithm>

#include "platform/vstgui/cframe.h"
#include "platform/vstgui/font.h"

namespace vstgui {

namespace {

constexpr CColor kMenuFace{236, 236, 236, 0};
constexpr CColor kMenuHover{49, 92, 160, 0};
constexpr int kTextInset = 8;
constexpr int kMinWidth = 80;

// Null becomes an empty string, and text beyond 255 characters is dropped.
std::string cut(const char* text) {
    std::string s = text != nullptr ? text : "";
    if (s.size() > static_cast<std::size_t>(COptionMenu::kMaxEntryLength)) {
        s.resize(COptionMenu::kMaxEntryLength);
    }
    return s;
}

}  // namespace

COptionMenu::COptionMenu(const CRect& size, CControlListener* listener, long tag,
                         CBitmap* background, CBitmap* /*backgroundWhenClick*/, long style)
    : CControl(size, listener, tag, background), style_(style) {}

COptionMenu::~COptionMenu() {
    // The popup is the frame's; it only must not call back into a menu that is gone.
    if (popup_ != nullptr && frame_ != nullptr) frame_->closeModalView(popup_);
}

bool COptionMenu::addEntry(const char* text, long index) {
    // Any index outside the list appends, including the default of -1.
    if (index >= 0 && index < getNbEntries()) {
        entries_.insert(entries_.begin() + index, cut(text));
    } else {
        entries_.push_back(cut(text));
    }
    return true;
}

bool COptionMenu::setEntry(long index, const char* text) {
    if (index < 0 || index >= getNbEntries()) return false;
    entries_[static_cast<std::size_t>(index)] = cut(text);
    return true;
}

bool COptionMenu::removeAllEntry() {
    entries_.clear();
    return true;
}

// The pointer refers to the stored string, so it must not be kept across a change to the entries.
const char* COptionMenu::getEntry(long index) const {
    if (index < 0 || index >= getNbEntries()) return nullptr;
    return entries_[static_cast<std::size_t>(index)].c_str();
}

void COptionMenu::setValue(float value) {
    // Written as a negated comparison so that not-a-number is rejected too. With three entries 2.9
    // is accepted and shows entry 2, while 3.0 is ignored.
    if (!(value >= 0.0f) || value >= static_cast<float>(getNbEntries())) return;
    value_ = value;
    setDirty(true);
}

void COptionMenu::draw(CDrawContext* context) {
    if ((style_ & kNoDrawStyle) == 0 && context != nullptr) {
        if (background_ != nullptr) {
            background_->draw(context, size_);
        } else {
            context->setFillColor(kMenuFace);
            context->fillRect(size_);
        }
        // An empty list gives null here, which is drawn as an empty string.
        const char* text = getEntry(static_cast<long>(value_));
        context->setFont(kNormalFontSmall);
        context->setFontColor(kBlackCColor);
        context->drawString(text != nullptr ? text : "", size_, false, kLeftText);
    }
    setDirty(false);
}

void COptionMenu::mouse(CDrawContext* context, CPoint& where) {
    if (!getMouseEnabled() || context == nullptr) return;
    const long buttons = context->getMouseButtons();
    if ((buttons & (kLButton | kRButton)) == 0) return;
    // Must come before takeFocus(), which reads the click point when kPopupStyle is set.
    recordClick(where);
    takeFocus(context);
}

void COptionMenu::takeFocus(CDrawContext* /*context*/) {
    // An open popup is not opened twice, and an empty list opens nothing.
    if (frame_ == nullptr || popup_ != nullptr || entries_.empty()) return;
    const CPoint at = (style_ & kPopupStyle) != 0 ? clickPoint_ : CPoint{size_.left, size_.bottom};
    auto* popup = new CPopupList(this, at, frame_->getViewSize());
    frame_->setModalView(popup);
    popup_ = popup;
}

void COptionMenu::loseFocus(CDrawContext* /*context*/) {
    if (popup_ != nullptr && frame_ != nullptr) {
        CPopupList* popup = popup_;
        // Cleared before the close, so the menu already counts as closed while the frame takes the
        // popup down.
        popup_ = nullptr;
        frame_->closeModalView(popup);
    }
}

// A negative index only clears popup_; value and listener are left alone. A valid choice is
// reported even when it equals the current value, as there is no dirty check here.
void COptionMenu::popupClosed(long index) {
    popup_ = nullptr;
    if (index < 0 || index >= getNbEntries()) return;
    value_ = static_cast<float>(index);
    if (listener_ != nullptr && frame_ != nullptr) {
        listener_->valueChanged(frame_->getContext(), this);
    }
}

CPopupList::CPopupList(COptionMenu* menu, const CPoint& at, const CRect& window)
    : CView({}), menu_(menu) {
    // Wide enough for the longest entry, placed at the point and pushed back
    // inside the window where it would stick out.
    int width = kMinWidth;
    const Font* font = Font::atHeight(fontHeight(kNormalFontSmall));
    for (long i = 0; i < menu->getNbEntries(); ++i) {
        const int text = font != nullptr ? font->textWidth(menu->getEntry(i)) : 0;
        width = std::max(width, text + 2 * kTextInset);
    }
    // The 2 extra pixels are the border, one above and one below the rows.
    const int height = static_cast<int>(menu->getNbEntries()) * kRowHeight + 2;
    width = std::min(width, window.width());
    int left = std::min(at.x, window.right - width);
    // With ten entries the height is 162; in a window ending at 400 a click at 300 moves the top
    // up to 238.
    int top = std::min(at.y, window.bottom - height);
    left = std::max(left, window.left);
    // Applied after the bottom limit, so a popup taller than the window keeps its first entries
    // visible and runs over the bottom.
    top = std::max(top, window.top);
    setViewSize({left, top, left + width, top + height});
}

long CPopupList::entryAt(const CPoint& where) const {
    if (menu_ == nullptr || !size_.pointInside(where)) return -1;
    const int row = (where.y - size_.top - 1) / kRowHeight;
    // The separate test for less than 1 is needed because integer division rounds toward zero: on
    // the top border -1 / 16 is 0 and would pass as the first row. An offset of 17 gives 16 / 16 =
    // 1, the second row.
    if (where.y - size_.top < 1 || row < 0 || row >= menu_->getNbEntries()) return -1;
    return row;
}

void CPopupList::draw(CDrawContext* context) {
    if (context == nullptr || menu_ == nullptr) return;
    context->setFillColor(kMenuFace);
    context->fillRect(size_);
    context->setFrameColor(kBlackCColor);
    context->drawRect(size_);
    context->setFont(kNormalFontSmall);
    for (long i = 0; i < menu_->getNbEntries(); ++i) {
        const CRect row{size_.left + 1, size_.top + 1 + static_cast<int>(i) * kRowHeight,
                        size_.right - 1, size_.top + 1 + static_cast<int>(i + 1) * kRowHeight};
        if (i == hovered_) {
            context->setFillColor(kMenuHover);
            context->fillRect(row);
        }
        context->setFontColor(i == hovered_ ? kWhiteCColor : kBlackCColor);
        context->drawString(menu_->getEntry(i), row.offset(kTextInset - 1, 0), false, kLeftText);
    }
    setDirty(false);
}

// Outside the rows entryAt() returns -1, which finish() treats as closing without a choice.
void CPopupList::mouse(CDrawContext* /*context*/, CPoint& where) { finish(entryAt(where)); }

void CPopupList::mouseMoved(CDrawContext* /*context*/, const CPoint& where) {
    if (menu_ == nullptr) return;
    const long entry = entryAt(where);
    // Redraw is requested only when the row changes, not on every pointer move.
    if (entry != hovered_) {
        hovered_ = entry;
        setDirty(true);
    }
}

long CPopupList::onKeyDown(VstKeyCode& keyCode) {
    if (menu_ == nullptr) return kKeyNotTaken;
    const long count = menu_->getNbEntries();
    switch (keyCode.virt) {
        case VKEY_UP:
            // Up wraps from the first entry, or from no selection, to the last.
            hovered_ = hovered_ <= 0 ? count - 1 : hovered_ - 1;
            setDirty(true);
            return kKeyTaken;
        case VKEY_DOWN:
            hovered_ = hovered_ + 1 >= count ? 0 : hovered_ + 1;
            setDirty(true);
            return kKeyTaken;
        case VKEY_RETURN:
        case VKEY_ENTER:
            // With nothing highlighted hovered_ is -1, so Return closes without a choice.
            finish(hovered_);
            return kKeyTaken;
        case VKEY_ESCAPE:
            finish(-1);
            return kKeyTaken;
        default:
            return kKeyNotTaken;
    }
}

void CPopupList::loseFocus(CDrawContext* /*context*/) {
    // Another modal view replaces this one: closed without a choice.
    if (menu_ != nullptr) {
        COptionMenu* menu = menu_;
        menu_ = nullptr;
        menu->popupClosed(-1);
    }
}

void CPopupList::finish(long index) {
    if (menu_ == nullptr) return;
    COptionMenu* menu = menu_;
    // Cleared before the close, so that a loseFocus() during it does not report -1 ahead of the
    // real choice.
    menu_ = nullptr;
    if (frame_ != nullptr) frame_->closeModalView(this);
    // Uses only the local pointer, since this popup may be gone once the frame has closed it.
    menu->popupClosed(index);
}

}  // namespace vstgui
