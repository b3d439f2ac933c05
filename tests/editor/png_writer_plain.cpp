// PNG files without a compression library, for builds that have none (the
// Windows tests): the image data goes into stored, uncompressed deflate blocks.
#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <vector>

#include "tests/editor/png_writer.h"

namespace korvelin::testing {

namespace {

// Table-driven, one byte at a time, low bit first. The inversion on entry and on exit cancels
// between calls, so passing an earlier result as crc continues the sum over further data; the
// default 0 starts a new one.
std::uint32_t crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc = 0) {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xedb88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    crc = ~crc;
    for (std::size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xff] ^ (crc >> 8);
    return ~crc;
}

// Highest byte first, the order PNG uses for its lengths, sizes and checksums and zlib for its
// Adler-32.
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(v >> shift));
    }
}

void chunk(std::vector<std::uint8_t>& out, const char type[4],
           const std::vector<std::uint8_t>& body) {
    put32(out, static_cast<std::uint32_t>(body.size()));
    // The checksum covers the type and the body but not the length, so those two are joined before
    // it is taken.
    std::vector<std::uint8_t> typed(type, type + 4);
    typed.insert(typed.end(), body.begin(), body.end());
    out.insert(out.end(), typed.begin(), typed.end());
    put32(out, crc32(typed.data(), typed.size()));
}

// A zlib stream of stored blocks.
std::vector<std::uint8_t> stored(const std::vector<std::uint8_t>& data) {
    std::vector<std::uint8_t> out{0x78, 0x01};
    std::size_t at = 0;
    // A stored block's length field has 16 bits, so longer data is split: 70000 bytes become a
    // block of 65535 with flag 0 and one of 4465 with flag 1. Testing at the end gives empty data
    // its one final block too.
    do {
        const std::size_t length = std::min<std::size_t>(data.size() - at, 65535);
        const bool last = at + length == data.size();
        out.push_back(last ? 1 : 0);
        // The length goes low byte first, unlike put32, and is followed by its complement: 4465 is
        // written as 71 11 8e ee in hexadecimal.
        out.push_back(static_cast<std::uint8_t>(length));
        out.push_back(static_cast<std::uint8_t>(length >> 8));
        out.push_back(static_cast<std::uint8_t>(~length));
        out.push_back(static_cast<std::uint8_t>(~length >> 8));
        out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                   data.begin() + static_cast<std::ptrdiff_t>(at + length));
        at += length;
    } while (at < data.size());
    // Both sums stay below 65521, so each fits its half of the 32-bit result.
    std::uint32_t a = 1, b = 0;  // Adler-32 of the uncompressed data
    for (std::uint8_t byte : data) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    put32(out, (b << 16) | a);
    return out;
}

}  // namespace

bool savePng(const vstgui::PixelImage& picture, const std::string& path) {
    if (picture.empty()) return false;
    std::vector<std::uint8_t> rows;
    // Each row takes one filter byte and three bytes per pixel: a width of 640 gives 1921 bytes.
    rows.reserve(static_cast<std::size_t>(picture.height()) * (1 + 3 * picture.width()));
    for (int y = 0; y < picture.height(); ++y) {
        rows.push_back(0);  // no filter
        for (int x = 0; x < picture.width(); ++x) {
            const vstgui::CColor c = picture.pixel(x, y);
            rows.insert(rows.end(), {c.red, c.green, c.blue});
        }
    }
    std::vector<std::uint8_t> header;
    put32(header, static_cast<std::uint32_t>(picture.width()));
    put32(header, static_cast<std::uint32_t>(picture.height()));
    header.insert(header.end(), {8, 2, 0, 0, 0});  // 8-bit RGB, deflate, no filter, no interlace

    std::vector<std::uint8_t> file{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    chunk(file, "IHDR", header);
    chunk(file, "IDAT", stored(rows));
    chunk(file, "IEND", {});
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()),
              static_cast<std::streamsize>(file.size()));
    return static_cast<bool>(out);
}

}  // namespace korvelin::testing
