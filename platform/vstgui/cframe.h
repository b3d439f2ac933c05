// The editor window's root view: owns the child views, keeps the window's
// picture, redraws what is dirty at idle, and routes mouse and keys.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/vstgui/cview.h"
#include "platform/vstgui/window_backend.h"

namespace vstgui {

class AEffGUIEditor;

// User-interface thread only.
class CFrame final : public CView, private WindowEvents {
public:
    // size is in units (the 1x layout); at a scale of percent the window and its
    // picture are that much wider and higher, and the window's mouse positions
    // are taken back to units before any view sees them, so the views work in
    // units at every scale.
    CFrame(const CRect& size, void* systemWindow, AEffGUIEditor* editor,
           int percent = kPercentOf1x);
    ~CFrame() override;  // removes and deletes every view

    // Makes the window: the platform's inside systemWindow, or a headless one
    // when there is none. False when the window system refuses.
    bool open();
    // Opens on a backend given by the caller (tests, other platforms).
    bool open(std::unique_ptr<WindowBackend> backend);
    WindowBackend* getBackend() const { return backend_.get(); }
    int getScale() const { return scale_; }  // in percent: 100, 150, 200 ...

    // The frame owns added views and deletes them.
    bool addView(CView* view);
    bool removeView(CView* view);
    void removeAll();
    int getNbViews() const { return static_cast<int>(views_.size()); }
    CView* getView(int index) const;

    void setBackground(CBitmap* bitmap);
    CBitmap* getBackground() const { return background_; }

    // A modal view takes every mouse press and key until it is closed; opening a
    // new one tells the previous to lose focus. The frame owns it.
    void setModalView(CView* view);
    CView* getModalView() const { return modal_; }
    // Closes view if it is the modal view; it is deleted once no event uses it.
    void closeModalView(CView* view);
    void setFocusView(CView* view);
    CView* getFocusView() const { return focus_; }

    // The idle work: window events, then every dirty view redrawn, then the
    // redrawn parts shown.
    void idle();
    // Shows what was drawn into the picture since the last time.
    void present();
    void doIdleStuff();                         // the editor's idle step (drag loops)
    void draw(CDrawContext* context) override;  // the whole window
    void setDirty(bool dirty = true) override;  // true: the whole window at the next idle

    // Tooltips: after the pointer has rested kTooltipDelayMs on a view, the
    // source's text for that view and point shows in a small box by the
    // pointer, until the pointer moves on, a button or key is pressed, or the
    // pointer leaves the window. Empty text: no tooltip there.
    static constexpr std::uint64_t kTooltipDelayMs = 600;
    using TooltipSource = std::function<std::string(CView* view, const CPoint& where)>;
    void setTooltipSource(TooltipSource source) { tooltipSource_ = std::move(source); }
    // The tooltip shown now (empty: none) and where.
    const std::string& tooltipText() const { return tooltip_; }
    const CRect& tooltipArea() const { return tooltipArea_; }

    // Asked first of every key pressed while no modal view is open (the editor's
    // undo and redo); true: the key is taken.
    void setShortcuts(std::function<bool(const VstKeyCode& key)> shortcuts) {
        shortcuts_ = std::move(shortcuts);
    }

    void beginEdit(long index);
    void endEdit(long index);
    AEffGUIEditor* getEditor() const { return editor_; }
    void* getSystemWindow() const { return systemWindow_; }

    long getMouseButtons();
    CPoint getMouseLocation();
    void sleep(int milliseconds);
    std::uint64_t milliseconds();

    // Events as the window delivers them (also the path for host key events).
    void onMouseDown(const MouseState& state);
    void onMouseMoved(const CPoint& where);
    using CView::onWheel;
    bool onWheel(const CPoint& where, float distance);
    long onKeyDown(VstKeyCode& keyCode) override;
    long onKeyUp(VstKeyCode& keyCode) override;

    const PixelImage& picture() const { return picture_; }  // in pixels: size × scale
    CDrawContext* getContext() { return context_.get(); }
    // True while a mouse press is being handled (its drag loop runs).
    bool inMouseHandler() const { return mouseDepth_ > 0; }

private:
    void windowMouseDown(const MouseState& state) override {
        onMouseDown({toUnits(state.where), state.buttons});
    }
    void windowMouseMoved(const CPoint& where) override { onMouseMoved(toUnits(where)); }
    void windowWheel(const CPoint& where, float distance) override {
        onWheel(toUnits(where), distance);
    }
    // A window position in pixels to units; left of or above the window stays so.
    CPoint toUnits(const CPoint& pixels) const;
    bool windowKeyDown(VstKeyCode key) override { return onKeyDown(key) == kKeyTaken; }
    bool windowKeyUp(VstKeyCode key) override { return onKeyUp(key) == kKeyTaken; }
    void windowExposed(const CRect& area) override;
    void redrawDirty();
    void updateTooltip();
    void hideTooltip();
    void drawTooltip(CDrawContext* context);
    void deleteRetired();

    void* systemWindow_;
    AEffGUIEditor* editor_;
    int scale_;
    std::unique_ptr<WindowBackend> backend_;
    PixelImage picture_;
    std::unique_ptr<CDrawContext> context_;
    std::vector<CView*> views_;
    std::vector<CView*> retired_;  // closed modal views, deleted after the event
    CBitmap* background_ = nullptr;
    CView* modal_ = nullptr;
    CView* focus_ = nullptr;
    CRect exposed_;
    int mouseDepth_ = 0;
    std::optional<MouseState> press_;  // answers the mouse until the first sleep
    std::function<bool(const VstKeyCode& key)> shortcuts_;
    TooltipSource tooltipSource_;
    std::optional<CPoint> hover_;  // where the pointer rests, in the window
    std::uint64_t hoverSince_ = 0;
    CPoint tooltipAt_;  // where the rest began
    std::string tooltip_;
    CRect tooltipArea_;
};

}  // namespace vstgui
