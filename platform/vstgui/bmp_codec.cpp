/*
 * Converts between BMP bytes and a PixelImage. decodeBmp skips the file header and decodePackedBmp
 * starts directly at the information header; both end in decodePixels, which takes uncompressed
 * images of 24 or 32 bits and checks the sizes before it reads pixels. The caller's image is
 * replaced only on success. encodeBmp writes a 24-bit file with the bottom row first, a form
 * decodeBmp reads.
 */
#include "platform/vstgui/bmp_codec.h"

namespace vstgui {

namespace {

// Assembles the value byte by byte, so p needs no alignment and the machine's byte order does not
// matter. The caller makes sure that four bytes are readable.
std::uint32_t le32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint16_t le16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

constexpr std::size_t kFileHeader = 14;
constexpr std::size_t kInfoHeader = 40;
constexpr int kMaxSide = 16384;

// A bitmap from its information header on: size bytes are readable from info,
// and the pixels start pixelOffset bytes after it.
bool decodePixels(const unsigned char* info, std::size_t size, std::size_t pixelOffset,
                  PixelImage& image) {
    if (info == nullptr || size < kInfoHeader) return false;
    const std::uint32_t infoSize = le32(info);
    // Longer headers are accepted, but only fields within the first 40 bytes are used.
    if (infoSize < kInfoHeader || infoSize > size) return false;
    const auto width = static_cast<std::int32_t>(le32(info + 4));
    const auto rawHeight = static_cast<std::int32_t>(le32(info + 8));
    const std::uint16_t planes = le16(info + 12);
    const std::uint16_t bits = le16(info + 14);
    const std::uint32_t compression = le32(info + 16);
    if (planes != 1 || (bits != 24 && bits != 32) || compression != 0) return false;
    // The limits also protect the arithmetic below: the height can be negated without overflow,
    // and the largest image, 16384 * 4 * 16384 bytes, is 2^30 and fits a 32-bit size_t.
    if (width <= 0 || width > kMaxSide || rawHeight == 0 || rawHeight < -kMaxSide ||
        rawHeight > kMaxSide) {
        return false;
    }
    const bool bottomUp = rawHeight > 0;
    const int height = bottomUp ? rawHeight : -rawHeight;
    const std::size_t bytesPerPixel = bits / 8;
    // Rows are padded to a multiple of four bytes: 5 pixels of 24 bits take 15 bytes, and (15 + 3)
    // & ~3 gives 16.
    const std::size_t stride =
        (static_cast<std::size_t>(width) * bytesPerPixel + 3) & ~std::size_t{3};
    // The offset is compared first, because size - pixelOffset would wrap around if it were
    // larger.
    if (pixelOffset > size || stride * height > size - pixelOffset) return false;

    PixelImage decoded(width, height);
    for (int y = 0; y < height; ++y) {
        // A positive height means the bottom row is stored first: with 10 rows, y = 0 reads stored
        // row 9.
        const unsigned char* row = info + pixelOffset + stride * (bottomUp ? height - 1 - y : y);
        std::uint32_t* out = decoded.row(y);
        for (int x = 0; x < width; ++x) {
            const unsigned char* p = row + x * bytesPerPixel;
            // Pixels are stored as blue, green, red. The fourth byte of a 32-bit pixel is ignored.
            out[x] = CColor{p[2], p[1], p[0], 0}.packed();
        }
    }
    image = std::move(decoded);
    return true;
}

}  // namespace

bool decodeBmp(const unsigned char* data, std::size_t size, PixelImage& image) {
    if (data == nullptr || size < kFileHeader + kInfoHeader) return false;
    if (data[0] != 'B' || data[1] != 'M') return false;
    const std::uint32_t pixelOffset = le32(data + 10);
    // The offset counts from the start of the file, decodePixels counts from the information
    // header: 54 becomes 40. A value below 14 would wrap in the subtraction.
    if (pixelOffset < kFileHeader) return false;
    return decodePixels(data + kFileHeader, size - kFileHeader, pixelOffset - kFileHeader, image);
}

bool decodePackedBmp(const unsigned char* data, std::size_t size, PixelImage& image) {
    if (data == nullptr || size < kInfoHeader) return false;
    // A colour table, where one is declared, lies between the header and the pixels.
    const std::size_t colours = le32(data + 32);
    // Keeps the table, at four bytes an entry, to 65536 bytes at most, so the multiplication
    // cannot overflow.
    if (colours > kMaxSide) return false;
    return decodePixels(data, size, le32(data) + 4 * colours, image);
}

std::vector<std::uint8_t> encodeBmp(const PixelImage& image) {
    const std::size_t stride = (static_cast<std::size_t>(image.width()) * 3 + 3) & ~std::size_t{3};
    const std::size_t pixelBytes = stride * image.height();
    std::vector<std::uint8_t> out;
    out.reserve(kFileHeader + kInfoHeader + pixelBytes);
    out.push_back('B');
    out.push_back('M');
    put32(out, static_cast<std::uint32_t>(kFileHeader + kInfoHeader + pixelBytes));
    put32(out, 0);
    put32(out, static_cast<std::uint32_t>(kFileHeader + kInfoHeader));
    put32(out, static_cast<std::uint32_t>(kInfoHeader));
    put32(out, static_cast<std::uint32_t>(image.width()));
    // A positive height declares the bottom row first, which the loop below must match by starting
    // at the last row.
    put32(out, static_cast<std::uint32_t>(image.height()));
    put16(out, 1);
    put16(out, 24);
    put32(out, 0);  // no compression
    put32(out, static_cast<std::uint32_t>(pixelBytes));
    put32(out, 2835);  // 72 dots per inch
    put32(out, 2835);
    put32(out, 0);
    put32(out, 0);
    for (int y = image.height() - 1; y >= 0; --y) {
        const std::uint32_t* row = image.row(y);
        std::size_t written = 0;
        for (int x = 0; x < image.width(); ++x) {
            const CColor c = CColor::fromPacked(row[x]);
            out.push_back(c.blue);
            out.push_back(c.green);
            out.push_back(c.red);
            written += 3;
        }
        // Fills the row up to the stride: 5 pixels write 15 bytes and get one zero.
        for (; written < stride; ++written) out.push_back(0);
    }
    return out;
}

}  // namespace vstgui
