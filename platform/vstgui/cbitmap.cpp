/*
 * Looks up bitmap resources by number, decodes them and copies the pictures into a drawing
 * context. A failed lookup leaves the picture empty, and draw does nothing with an empty one.
 */
#include "platform/vstgui/cbitmap.h"

#include "platform/vstgui/bmp_codec.h"
#include "platform/vstgui/resources.h"

namespace vstgui {

namespace {

const ResourceSource* gSource = nullptr;  // user-interface thread only

}  // namespace

ResourceData findResource(int id) {
    return gSource != nullptr ? gSource->find(id) : findEmbeddedResource(id);
}

// Returns the source it replaces so the caller can put it back; null selects the embedded
// resources. Only the pointer is kept, so the source must outlive its use here.
const ResourceSource* setResourceSource(const ResourceSource* source) {
    const ResourceSource* previous = gSource;
    gSource = source;
    return previous;
}

CBitmap::CBitmap(int resourceId, int scale) : resourceId_(resourceId), scale_(scale == 2 ? 2 : 1) {
    // resourceId_ keeps the 1x number: resource 130 at scale 2 is looked up as 1130.
    const ResourceData data =
        findResource(scale_ == 2 ? resourceId + kDoubleSizeResources : resourceId);
    if (data.empty()) return;
    if (data.packed) {
        decodePackedBmp(data.data, data.size, picture_);
    } else {
        decodeBmp(data.data, data.size, picture_);
    }
}

CBitmap::CBitmap(const PixelImage& picture, int scale)
    : scale_(scale == 2 ? 2 : 1), picture_(picture) {}

void CBitmap::draw(CDrawContext* context, const CRect& rect, CPoint offset) const {
    if (context == nullptr || !isLoaded()) return;
    context->copyImage(picture_,
                       {offset.x, offset.y, offset.x + rect.width(), offset.y + rect.height()},
                       {rect.left, rect.top});
}

}  // namespace vstgui
