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

class CBitmap : public CReferenceCounter {
public:
    // Loads the bitmap resource with this number; isLoaded tells whether it could.
    explicit CBitmap(int resourceId);
    // A bitmap made from a picture (the generator and tests use these).
    explicit CBitmap(const PixelImage& picture);

    bool isLoaded() const { return !picture_.empty(); }
    int getWidth() const { return picture_.width(); }
    int getHeight() const { return picture_.height(); }
    int getResourceId() const { return resourceId_; }
    const PixelImage& picture() const { return picture_; }

    // Copies the bitmap from offset on into rect of the context; what lies
    // beyond the bitmap's edges is left as it was.
    void draw(CDrawContext* context, const CRect& rect, CPoint offset = {}) const;

private:
    ~CBitmap() override = default;

    int resourceId_ = 0;
    PixelImage picture_;
};

}  // namespace vstgui
