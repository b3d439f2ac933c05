// The bytes the toolkit is built with: bitmaps by resource number and the
// text font. The plug-in embeds them; tests may put their own source in front.
#pragma once

#include <cstddef>

namespace vstgui {

struct ResourceData {
    const unsigned char* data = nullptr;
    std::size_t size = 0;
    // False: the bytes of a bitmap file. True: a packed bitmap, without the file
    // header, the form in which Windows keeps bitmap resources.
    bool packed = false;
    bool empty() const { return data == nullptr || size == 0; }
};

class ResourceSource {
public:
    virtual ~ResourceSource() = default;
    virtual ResourceData find(int id) const = 0;
};

// The bitmap with this resource number; empty when there is none.
// User-interface thread.
ResourceData findResource(int id);
// Replaces where bitmaps come from (null: the embedded ones again) and returns
// the source in force before. For tests of what happens when a bitmap is missing.
const ResourceSource* setResourceSource(const ResourceSource* source);

// The bitmaps built into the plug-in: on Windows its bitmap resources, found
// through the module's instance handle; elsewhere a table the build generates.
ResourceData findEmbeddedResource(int id);
ResourceData embeddedFont();

}  // namespace vstgui
