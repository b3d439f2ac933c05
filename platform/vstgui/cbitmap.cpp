/*
 * Finds bitmap resources by number, decodes them into pictures and copies those into a drawing
 * context. The constructor gets the bytes from findResource, which asks the installed source or,
 * with none, the embedded resources. When a lookup or decode fails the picture stays empty, so
 * isLoaded is false and draw does nothing.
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

// The source is borrowed, so it must outlive its use here; passing the returned pointer back
// restores the earlier state, null included.
const ResourceSource* setResourceSource(const ResourceSource* source) {
    const ResourceSource* previous = gSource;
    gSource = source;
    return previous;
}

CBitmap::CBitmap(int resourceId, int percent) : resourceId_(resourceId), scale_(percent) {
    // The resources hold the pictures at 100 % and 200 %; other scales are drawn.
    if (scale_ != kPercentOf1x && scale_ != 2 * kPercentOf1x) return;
    const ResourceData data =
        findResource(scale_ == 2 * kPercentOf1x ? resourceId + kDoubleSizeResources : resourceId);
    if (data.empty()) return;
    if (data.packed) {
        decodePackedBmp(data.data, data.size, picture_);
    } else {
        decodeBmp(data.data, data.size, picture_);
    }
}

CBitmap::CBitmap(const PixelImage& picture, int percent)
    : scale_(percent >= 25 && percent <= 800 ? percent : kPercentOf1x), picture_(picture) {}

// Half the scale is added to round: 151 pixels at 150 % give 15175 / 150, so 101.
int CBitmap::getWidth() const { return (picture_.width() * 100 + scale_ / 2) / scale_; }
int CBitmap::getHeight() const { return (picture_.height() * 100 + scale_ / 2) / scale_; }

void CBitmap::draw(CDrawContext* context, const CRect& rect, CPoint offset) const {
    if (context == nullptr || !isLoaded()) return;
    context->copyImage(picture_,
                       {offset.x, offset.y, offset.x + rect.width(), offset.y + rect.height()},
                       {rect.left, rect.top});
}

}  // namespace vstgui
