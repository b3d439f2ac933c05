// Bitmaps loaded from the resources by number, shared by reference count.
#pragma once

#include "platform/vstgui/cdraw_context.h"
#include "platform/vstgui/pixel_image.h"

namespace vstgui {

// Objects shared by several owners: each owner remembers, and forgets when done;
// the last forget deletes.
class CReferenceCounter {
public:
    CReferenceCounter() = default;
    CReferenceCounter(const CReferenceCounter&) = delete;
    CReferenceCounter& operator=(const CReferenceCounter&) = delete;

    void remember() { ++count_; }
    void forget() {
        if (--count_ == 0) delete this;
    }
    int getNbReference() const { return count_; }

protected:
    virtual ~CReferenceCounter() = default;

private:
    int count_ = 1;
};

// The 2x picture of bitmap resource n is resource n + kDoubleSizeResources.
constexpr int kDoubleSizeResources = 1000;

class CBitmap : public CReferenceCounter {
public:
    // Loads the bitmap resource with this number, at 200 % its double-size
    // picture; isLoaded tells whether it could (no resource holds other scales).
    explicit CBitmap(int resourceId, int percent = kPercentOf1x);
    // A bitmap made from a picture drawn at a scale (the editor at scales the
    // resources do not hold, the generator and tests).
    explicit CBitmap(const PixelImage& picture, int percent = kPercentOf1x);

    bool isLoaded() const { return !picture_.empty(); }
    // In units: the picture's size at its scale, rounded.
    int getWidth() const;
    int getHeight() const;
    int getScale() const { return scale_; }  // in percent
    int getResourceId() const { return resourceId_; }
    const PixelImage& picture() const { return picture_; }

    // Copies the bitmap from offset on into rect of the context (both in
    // units; the context draws at the bitmap's scale); what lies beyond the
    // bitmap's edges is left as it was.
    void draw(CDrawContext* context, const CRect& rect, CPoint offset = {}) const;

private:
    ~CBitmap() override = default;

    int resourceId_ = 0;
    int scale_ = kPercentOf1x;
    PixelImage picture_;
};

}  // namespace vstgui
