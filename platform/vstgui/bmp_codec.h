// Windows bitmap files (uncompressed, 24 or 32 bits per pixel) to and from pictures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/vstgui/pixel_image.h"

namespace vstgui {

// Reads a bitmap file from memory; false (and image untouched) when the bytes
// are no bitmap this reader understands or sizes do not fit.
bool decodeBmp(const unsigned char* data, std::size_t size, PixelImage& image);
// The same for a packed bitmap: the information header, any colour table and the
// pixels, without the file header. Windows keeps bitmap resources in this form.
bool decodePackedBmp(const unsigned char* data, std::size_t size, PixelImage& image);
// A 24-bit, bottom-up bitmap file of the picture.
std::vector<std::uint8_t> encodeBmp(const PixelImage& image);

}  // namespace vstgui
