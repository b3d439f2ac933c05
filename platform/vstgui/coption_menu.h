// A control with a list of entries that opens as a popup in the frame; choosing
// an entry makes its index the control's value and tells the listener.
#pragma once

#include <string>
#include <vector>

#include "platform/vstgui/cview.h"

namespace vstgui {

class CPopupList;

class COptionMenu : public CControl {
public:
    // Style bits.
    static constexpr long kNoDrawStyle = 0x1000;  // draws nothing of its own
    static constexpr long kPopupStyle = 0x200;    // the popup opens at the click point
    static constexpr int kMaxEntryLength = 255;

    COptionMenu(const CRect& size, CControlListener* listener, long tag,
                CBitmap* background = nullptr, CBitmap* backgroundWhenClick = nullptr,
                long style = 0);
    ~COptionMenu() override;

    // Inserts before entry index, or appends when index is beyond the last entry.
    bool addEntry(const char* text, long index = -1);
    bool setEntry(long index, const char* text);
    bool removeAllEntry();
    long getNbEntries() const { return static_cast<long>(entries_.size()); }
    const char* getEntry(long index) const;
    long getStyle() const { return style_; }

    // Ignored unless value truncated is an entry index; otherwise stored, dirty.
    void setValue(float value) override;
    void draw(CDrawContext* context) override;
    // A left or right press opens the popup.
    void mouse(CDrawContext* context, CPoint& where) override;
    // Opens the popup (at the recorded click point with kPopupStyle).
    void takeFocus(CDrawContext* context) override;
    void loseFocus(CDrawContext* context) override;
    bool isPopupOpen() const { return popup_ != nullptr; }

protected:
    void recordClick(const CPoint& where) { clickPoint_ = where; }

private:
    friend class CPopupList;
    // From the popup: the user chose an entry (index) or closed it (-1).
    void popupClosed(long index);

    std::vector<std::string> entries_;
    long style_;
    CPoint clickPoint_;
    CPopupList* popup_ = nullptr;
};

// The open popup: a modal view of the frame, placed at a point and kept inside
// the window. Pressing an entry chooses it; pressing elsewhere closes it.
class CPopupList final : public CView {
public:
    static constexpr int kRowHeight = 16;
    CPopupList(COptionMenu* menu, const CPoint& at, const CRect& window);

    void draw(CDrawContext* context) override;
    void mouse(CDrawContext* context, CPoint& where) override;
    void mouseMoved(CDrawContext* context, const CPoint& where) override;
    long onKeyDown(VstKeyCode& keyCode) override;
    void loseFocus(CDrawContext* context) override;
    long hovered() const { return hovered_; }
    // The entry under a frame point, or -1.
    long entryAt(const CPoint& where) const;

private:
    void finish(long index);

    COptionMenu* menu_;
    long hovered_ = -1;
};

}  // namespace vstgui
