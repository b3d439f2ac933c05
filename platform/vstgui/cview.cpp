/*
 * Supplies the default behaviour of views and the value handling shared by controls. A control
 * compares value_ with oldValue_, the value at the last draw, so assigning value_ is enough to
 * make it dirty. Drawing ends with setDirty(false), which brings the two together again.
 */
#include "platform/vstgui/cview.h"

#include "platform/vstgui/cframe.h"

namespace vstgui {

CView::CView(const CRect& size) : size_(size), mouseableArea_(size) {}

CView::~CView() = default;

void CView::draw(CDrawContext* /*context*/) { setDirty(false); }
void CView::mouse(CDrawContext* /*context*/, CPoint& /*where*/) {}
void CView::mouseMoved(CDrawContext* /*context*/, const CPoint& /*where*/) {}
long CView::onKeyDown(VstKeyCode& /*keyCode*/) { return kKeyNotTaken; }
long CView::onKeyUp(VstKeyCode& /*keyCode*/) { return kKeyNotTaken; }
bool CView::onWheel(CDrawContext* /*context*/, const CPoint& /*where*/, float /*distance*/) {
    return false;
}

bool CView::attached(CView* /*parent*/) {
    attached_ = true;
    return true;
}

bool CView::removed(CView* /*parent*/) {
    attached_ = false;
    return true;
}

void CView::takeFocus(CDrawContext* /*context*/) {}
void CView::loseFocus(CDrawContext* /*context*/) {}

CControl::CControl(const CRect& size, CControlListener* listener, long tag, CBitmap* background)
    : CView(size), listener_(listener), tag_(tag) {
    setBackground(background);
}

CControl::~CControl() {
    if (background_ != nullptr) background_->forget();
}

void CControl::setBackground(CBitmap* bitmap) {
    // The new bitmap is referenced before the old one is released; setting the same bitmap again
    // could otherwise drop its last reference.
    if (bitmap != nullptr) bitmap->remember();
    if (background_ != nullptr) background_->forget();
    background_ = bitmap;
}

bool CControl::isDirty() const { return value_ != oldValue_ || CView::isDirty(); }

void CControl::setDirty(bool dirty) {
    CView::setDirty(dirty);
    // Marking as dirty leaves oldValue_ alone; only clearing takes over the current value.
    if (!dirty) oldValue_ = value_;
}

void CControl::update(CDrawContext* context) {
    if (isDirty() && context != nullptr) draw(context);
}

void CControl::doIdleStuff() {
    if (frame_ != nullptr) frame_->doIdleStuff();
}

void CControl::beginEdit() {
    // Without a frame there is nobody to tell, and the edit goes unannounced.
    if (frame_ != nullptr) frame_->beginEdit(tag_);
}

void CControl::endEdit() {
    if (frame_ != nullptr) frame_->endEdit(tag_);
}

void CControl::bounceValue() {
    if (value_ > max_) value_ = max_;
    if (value_ < min_) value_ = min_;
    // Not-a-number fails both comparisons above, so it needs its own test.
    if (value_ != value_) value_ = min_;  // not a number
}

}  // namespace vstgui
