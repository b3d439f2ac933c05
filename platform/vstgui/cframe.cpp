/*
 * Runs the editor window: it keeps one picture of the whole window, lets the views draw into it
 * through a shared context, and sends the changed pixels to the window backend. Each idle pumps
 * events, redraws what is dirty and presents the result; mouse, wheel and key handlers present
 * their own drawing as well. Views are drawn in list order and searched for the pointer in
 * reverse, so later ones lie on top, with the modal view and the tooltip above them. Closed modal
 * views wait in a retired list until no mouse handler is running.
 */
#include "platform/vstgui/cframe.h"

#include <algorithm>
#include <cstdlib>

#include "platform/vstgui/aeff_gui_editor.h"
#include "platform/vstgui/font.h"
#include "platform/vstgui/headless_window.h"

namespace vstgui {

// The picture and the context are built from scale_, so that member must stay declared before
// them. Starting dirty makes the first idle draw the whole window.
CFrame::CFrame(const CRect& size, void* systemWindow, AEffGUIEditor* editor, int percent)
    : CView(size),
      systemWindow_(systemWindow),
      editor_(editor),
      scale_(percent >= 25 && percent <= 800 ? percent : kPercentOf1x),
      picture_(pixelOf(size.width(), scale_), pixelOf(size.height(), scale_)),
      context_(std::make_unique<CDrawContext>(this, &picture_, scale_)) {
    frame_ = this;
    dirty_ = true;
}

CFrame::~CFrame() {
    if (modal_ != nullptr) {
        // Losing focus lets the view's owner forget it before it goes.
        CView* modal = modal_;
        modal_ = nullptr;
        modal->loseFocus(context_.get());
        modal->removed(this);
        delete modal;
    }
    removeAll();
    deleteRetired();
    if (background_ != nullptr) background_->forget();
    // The backend goes after the views, so a view being removed can still ask the frame for the
    // mouse or the time.
    backend_.reset();
}

bool CFrame::open() {
    if (systemWindow_ == nullptr) return open(std::make_unique<HeadlessWindow>());
    return open(createPlatformWindow(systemWindow_, picture_.width(), picture_.height()));
}

CPoint CFrame::toUnits(const CPoint& pixels) const {
    return {unitOf(pixels.x, scale_), unitOf(pixels.y, scale_)};
}

bool CFrame::open(std::unique_ptr<WindowBackend> backend) {
    if (backend == nullptr) return false;
    backend_ = std::move(backend);
    dirty_ = true;
    return true;
}

bool CFrame::addView(CView* view) {
    if (view == nullptr) return false;
    // The frame is set first, so that attached can already use it.
    view->setFrame(this);
    views_.push_back(view);
    view->attached(this);
    return true;
}

// The view is deleted at once, not retired, so the caller must not use the pointer after a true
// result. A view that was not added is left alone.
bool CFrame::removeView(CView* view) {
    const auto found = std::find(views_.begin(), views_.end(), view);
    if (found == views_.end()) return false;
    views_.erase(found);
    if (focus_ == view) focus_ = nullptr;
    view->removed(this);
    delete view;
    setDirty(true);
    return true;
}

void CFrame::removeAll() {
    focus_ = nullptr;
    std::vector<CView*> views;
    // The list is emptied before any view is told, so a call back into the frame cannot reach a
    // view already deleted.
    views.swap(views_);
    for (CView* view : views) {
        view->removed(this);
        delete view;
    }
}

CView* CFrame::getView(int index) const {
    return index >= 0 && index < getNbViews() ? views_[static_cast<std::size_t>(index)] : nullptr;
}

void CFrame::setBackground(CBitmap* bitmap) {
    // Remembering comes before forgetting: if the same bitmap is set again and the frame holds its
    // last reference, the other order would delete it.
    if (bitmap != nullptr) bitmap->remember();
    if (background_ != nullptr) background_->forget();
    background_ = bitmap;
    setDirty(true);
}

void CFrame::setModalView(CView* view) {
    if (view == modal_) return;
    if (modal_ != nullptr) {
        CView* previous = modal_;
        // Cleared before loseFocus, so that a modal view found here afterwards must be one opened
        // during that call.
        modal_ = nullptr;
        previous->loseFocus(context_.get());
        closeModalView(previous);
        if (modal_ != nullptr) return;  // losing focus opened another one
    }
    modal_ = view;
    if (view != nullptr) {
        view->setFrame(this);
        view->attached(this);
        view->setDirty(true);
    }
}

void CFrame::closeModalView(CView* view) {
    if (view == nullptr) return;
    if (modal_ == view) modal_ = nullptr;
    // A view may close itself while losing focus and then be closed again by setModalView; this
    // keeps it from being removed and deleted twice.
    if (std::find(retired_.begin(), retired_.end(), view) != retired_.end()) return;
    view->removed(this);
    // Deletion waits because one of the view's own handlers may still be running further up the
    // call stack.
    retired_.push_back(view);
    // What the modal view covered comes back with the next idle.
    setDirty(true);
}

void CFrame::setFocusView(CView* view) { focus_ = view; }

void CFrame::deleteRetired() {
    std::vector<CView*> retired;
    // Walks a local copy, so a destructor that retires another view does not change the list under
    // the loop.
    retired.swap(retired_);
    for (CView* view : retired) delete view;
}

void CFrame::idle() {
    if (backend_ == nullptr) return;
    // Inside a drag loop the loop reads the mouse itself; new presses wait.
    backend_->pumpEvents(*this, mouseDepth_ == 0);
    if (mouseDepth_ == 0) updateTooltip();
    // Redrawing comes before present, so that this idle already shows what it drew.
    redrawDirty();
    present();
    if (mouseDepth_ == 0) deleteRetired();
}

void CFrame::redrawDirty() {
    if (dirty_) {
        draw(context_.get());
        return;
    }
    // A dirty view draws over the modal view where they overlap, so the modal view must then be
    // drawn again even if it is not dirty itself.
    bool underModal = false;
    for (CView* view : views_) {
        if (!view->isDirty()) continue;
        view->draw(context_.get());
        if (modal_ != nullptr && view->getViewSize().intersects(modal_->getViewSize())) {
            underModal = true;
        }
    }
    if (modal_ != nullptr && (underModal || modal_->isDirty())) modal_->draw(context_.get());
    // Drawn on every pass while it shows, since a view redrawn above may have painted over it.
    if (!tooltip_.empty()) drawTooltip(context_.get());
}

void CFrame::updateTooltip() {
    if (!tooltip_.empty() || !hover_ || !tooltipSource_ || modal_ != nullptr) return;
    if (milliseconds() - hoverSince_ < kTooltipDelayMs) return;
    CView* view = nullptr;
    for (auto it = views_.rbegin(); it != views_.rend(); ++it) {
        if ((*it)->getMouseEnabled() && (*it)->getMouseableArea().pointInside(*hover_)) {
            view = *it;
            break;
        }
    }
    std::string text = view != nullptr ? tooltipSource_(view, *hover_) : std::string();
    if (text.empty()) {
        hover_.reset();  // asked once per rest
        return;
    }
    // Measured at the unscaled height, because the tooltip's area is kept in units and scaled only
    // when drawn.
    const Font* font = Font::atHeight(fontHeight(kNormalFontSmall));
    const int width =
        (font != nullptr ? font->textWidth(text.c_str()) : 6 * static_cast<int>(text.size())) + 10;
    constexpr int kHeight = 17;
    // Below and right of the pointer, inside the window.
    int left = std::min(hover_->x + 12, size_.right - width - 1);
    int top = hover_->y + 18;
    // Near the bottom edge the box flips above the pointer: at y 290 in a window ending at 300,
    // 308 + 17 is too low, so top becomes 267.
    if (top + kHeight > size_.bottom) top = hover_->y - kHeight - 6;
    // The left and top limits come last, so a box wider than the window keeps the start of its
    // text and loses the end.
    left = std::max(left, size_.left);
    top = std::max(top, size_.top);
    tooltip_ = std::move(text);
    tooltipArea_ = {left, top, left + width, top + kHeight};
    hover_.reset();
    drawTooltip(context_.get());
}

void CFrame::drawTooltip(CDrawContext* context) {
    if (context == nullptr || tooltip_.empty()) return;
    context->setFillColor({255, 255, 225, 0});
    context->fillRect(tooltipArea_);
    context->setFrameColor(kBlackCColor);
    context->drawRect(tooltipArea_);
    context->setFont(kNormalFontSmall);
    context->setFontColor(kBlackCColor);
    context->drawString(
        tooltip_.c_str(),
        {tooltipArea_.left + 5, tooltipArea_.top, tooltipArea_.right - 2, tooltipArea_.bottom},
        false, kLeftText);
}

// Dropping the rest point as well means the pointer has to move again before another tooltip can
// come up.
void CFrame::hideTooltip() {
    hover_.reset();
    if (tooltip_.empty()) return;
    tooltip_.clear();
    // What the box covered comes back with the next idle.
    setDirty(true);
}

void CFrame::draw(CDrawContext* context) {
    if (context == nullptr) return;
    // A clip left set by an earlier drawing would cut the background and the views.
    context->resetClipRect();
    if (background_ != nullptr && background_->isLoaded()) {
        background_->draw(context, size_);
    } else {
        context->setFillColor(kBlackCColor);
        context->fillRect(size_);
    }
    for (CView* view : views_) view->draw(context);
    if (modal_ != nullptr) modal_->draw(context);
    drawTooltip(context);
    dirty_ = false;
}

void CFrame::setDirty(bool dirty) { dirty_ = dirty; }

void CFrame::present() {
    // Both areas are in pixels. They are taken and cleared even without a backend, so nothing
    // piles up until one is opened.
    const CRect area = context_->takeTouched().united(exposed_).intersection(picture_.bounds());
    exposed_ = {};
    if (backend_ != nullptr && !area.isEmpty()) backend_->present(picture_, area);
}

void CFrame::windowExposed(const CRect& area) { exposed_ = exposed_.united(area); }

void CFrame::doIdleStuff() {
    if (editor_ != nullptr) {
        editor_->doIdleStuff();
        return;
    }
    // Without an editor a drag loop still has its drawing shown here, and the sleep drops the
    // stored press so that the next reading is live.
    present();
    sleep(4);
}

void CFrame::beginEdit(long index) {
    if (editor_ != nullptr) editor_->beginEdit(index);
}

void CFrame::endEdit(long index) {
    if (editor_ != nullptr) editor_->endEdit(index);
}

long CFrame::getMouseButtons() {
    if (press_) return press_->buttons;
    return backend_ != nullptr ? backend_->mouseState().buttons : 0;
}

CPoint CFrame::getMouseLocation() {
    // The stored press is already in units, while the backend answers in pixels and needs
    // converting.
    if (press_) return press_->where;
    return backend_ != nullptr ? toUnits(backend_->mouseState().where) : CPoint{};
}

void CFrame::sleep(int milliseconds) {
    // From the first pause of a drag on, the mouse is read as it is now.
    press_.reset();
    if (backend_ != nullptr) backend_->sleep(milliseconds);
}

std::uint64_t CFrame::milliseconds() { return backend_ != nullptr ? backend_->milliseconds() : 0; }

void CFrame::onMouseDown(const MouseState& state) {
    hideTooltip();
    // An open modal view gets the press wherever it falls, even outside its own area.
    CView* target = modal_;
    if (target == nullptr) {
        for (auto it = views_.rbegin(); it != views_.rend(); ++it) {
            if ((*it)->getMouseEnabled() && (*it)->getMouseableArea().pointInside(state.where)) {
                target = *it;
                break;
            }
        }
    }
    if (target == nullptr) return;
    if (target != modal_ && target->wantsFocus()) setFocusView(target);
    // A depth rather than a flag, since a handler can run a loop that leads to another press;
    // retired views are deleted only when the outermost one is done.
    ++mouseDepth_;
    // The press itself is what the handler reads first, even when the button
    // is already up again by the time the event is handled.
    press_ = state;
    CPoint where = state.where;
    target->mouse(context_.get(), where);
    press_.reset();
    --mouseDepth_;
    present();
    if (mouseDepth_ == 0) deleteRetired();
}

void CFrame::onMouseMoved(const CPoint& where) {
    if (modal_ != nullptr) modal_->mouseMoved(context_.get(), where);
    // A rest starts anew wherever the pointer stops; outside the window there is none.
    const bool inside = size_.pointInside(where);
    // A shown tooltip tolerates 3 units of movement on each axis: from x 100 it stays at 103 and
    // goes at 104. The same move then starts a new rest below, because the text is empty by then.
    if (!tooltip_.empty() &&
        (!inside || std::abs(where.x - tooltipAt_.x) > 3 || std::abs(where.y - tooltipAt_.y) > 3)) {
        hideTooltip();
    }
    if (tooltip_.empty()) {
        if (inside) {
            hover_ = where;
            tooltipAt_ = where;
            hoverSince_ = milliseconds();
        } else {
            hover_.reset();
        }
    }
    present();
}

bool CFrame::onWheel(const CPoint& where, float distance) {
    bool taken = false;
    // The wheel is swallowed while a modal view is open and does not reach that view either.
    if (modal_ != nullptr) return true;
    for (auto it = views_.rbegin(); it != views_.rend(); ++it) {
        if ((*it)->getMouseEnabled() && (*it)->getMouseableArea().pointInside(where)) {
            // Only the topmost view under the pointer is asked; if it declines, those beneath it
            // are not tried.
            taken = (*it)->onWheel(context_.get(), where, distance);
            break;
        }
    }
    present();
    return taken;
}

long CFrame::onKeyDown(VstKeyCode& keyCode) {
    hideTooltip();
    long result = kKeyNotTaken;
    if (modal_ != nullptr) {
        // A modal view keeps the keys from the window behind it.
        modal_->onKeyDown(keyCode);
        result = kKeyTaken;
    } else if (shortcuts_ && shortcuts_(keyCode)) {
        result = kKeyTaken;
    } else {
        // The focus view comes first, then the views from the top down until one takes the key, so
        // a focus view that declined can be asked again in the loop.
        if (focus_ != nullptr) result = focus_->onKeyDown(keyCode);
        for (auto it = views_.rbegin(); result != kKeyTaken && it != views_.rend(); ++it) {
            result = (*it)->onKeyDown(keyCode);
        }
    }
    present();
    if (mouseDepth_ == 0) deleteRetired();
    return result;
}

long CFrame::onKeyUp(VstKeyCode& keyCode) {
    // Here the modal view's own answer is returned, whereas a key press counts as taken whatever
    // it answers. Shortcuts are not asked about releases.
    if (modal_ != nullptr) return modal_->onKeyUp(keyCode);
    long result = kKeyNotTaken;
    if (focus_ != nullptr) result = focus_->onKeyUp(keyCode);
    for (auto it = views_.rbegin(); result != kKeyTaken && it != views_.rend(); ++it) {
        result = (*it)->onKeyUp(keyCode);
    }
    return result;
}

}  // namespace vstgui
