// Views and controls: rectangles in the frame that draw themselves, take the
// mouse and keys, and (controls) carry a value that they report to a listener.
#pragma once

#include "platform/vstgui/cbitmap.h"
#include "platform/vstgui/cdraw_context.h"
#include "platform/vstgui/cgeometry.h"
#include "platform/vstgui/vst_keycode.h"

namespace vstgui {

class CFrame;
class CControl;

// Key handlers answer 1 when they took the key, -1 when it is for someone else.
constexpr long kKeyTaken = 1;
constexpr long kKeyNotTaken = -1;

// Everything here runs on the user-interface thread.
class CView {
public:
    explicit CView(const CRect& size);
    virtual ~CView();

    CView(const CView&) = delete;
    CView& operator=(const CView&) = delete;

    virtual void draw(CDrawContext* context);
    // A mouse press inside the view; where is in frame coordinates.
    virtual void mouse(CDrawContext* context, CPoint& where);
    // The pointer moved with no button held (modal views follow it).
    virtual void mouseMoved(CDrawContext* context, const CPoint& where);
    virtual long onKeyDown(VstKeyCode& keyCode);
    virtual long onKeyUp(VstKeyCode& keyCode);
    virtual bool onWheel(CDrawContext* context, const CPoint& where, float distance);

    // The frame took the view in (attached) or let it go (removed).
    virtual bool attached(CView* parent);
    virtual bool removed(CView* parent);
    virtual void takeFocus(CDrawContext* context);
    virtual void loseFocus(CDrawContext* context);
    virtual bool wantsFocus() const { return false; }

    virtual bool isDirty() const { return dirty_; }
    virtual void setDirty(bool dirty = true) { dirty_ = dirty; }

    void setMouseEnabled(bool enabled) { mouseEnabled_ = enabled; }
    bool getMouseEnabled() const { return mouseEnabled_; }
    const CRect& getViewSize() const { return size_; }
    void setViewSize(const CRect& size) {
        size_ = size;
        mouseableArea_ = size;
    }
    const CRect& getMouseableArea() const { return mouseableArea_; }
    void setMouseableArea(const CRect& area) { mouseableArea_ = area; }
    CFrame* getFrame() const { return frame_; }
    void setFrame(CFrame* frame) { frame_ = frame; }
    bool isAttached() const { return attached_; }

protected:
    CRect size_;
    CRect mouseableArea_;
    CFrame* frame_ = nullptr;
    bool dirty_ = false;
    bool mouseEnabled_ = true;
    bool attached_ = false;
};

class CControlListener {
public:
    virtual ~CControlListener() = default;
    // The user changed the control's value; called at once, on the user-interface thread.
    virtual void valueChanged(CDrawContext* context, CControl* control) = 0;
};

class CControl : public CView {
public:
    CControl(const CRect& size, CControlListener* listener = nullptr, long tag = 0,
             CBitmap* background = nullptr);
    ~CControl() override;

    virtual void setValue(float value) { value_ = value; }
    virtual float getValue() const { return value_; }
    void setDefaultValue(float value) { defaultValue_ = value; }
    float getDefaultValue() const { return defaultValue_; }
    void setMin(float value) { min_ = value; }
    void setMax(float value) { max_ = value; }
    float getMin() const { return min_; }
    float getMax() const { return max_; }
    void setTag(long tag) { tag_ = tag; }
    long getTag() const { return tag_; }
    CControlListener* getListener() const { return listener_; }
    CBitmap* getBackground() const { return background_; }
    void setBackground(CBitmap* bitmap);

    // Dirty when the value differs from the value last drawn, or when marked.
    bool isDirty() const override;
    void setDirty(bool dirty = true) override;
    // Draws now if dirty.
    virtual void update(CDrawContext* context);
    // The toolkit's idle step inside a drag loop: paces the loop and lets the
    // editor redraw now and then.
    void doIdleStuff();
    // Announce an edit of this control's tag to the host.
    void beginEdit();
    void endEdit();
    bool wantsFocus() const override { return true; }

protected:
    // Keeps the value inside min .. max.
    void bounceValue();

    CControlListener* listener_;
    long tag_;
    float value_ = 0.0f;
    float oldValue_ = 0.0f;
    float defaultValue_ = 0.5f;
    float min_ = 0.0f;
    float max_ = 1.0f;
    CBitmap* background_ = nullptr;
};

}  // namespace vstgui
