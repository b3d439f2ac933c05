/*
 * Writes pictures to PNG files through libpng's row-by-row calls and reads them back through its
 * simplified image interface. Both directions carry red, green and blue at 8 bits each, so a
 * picture's fourth colour component is dropped on saving and comes back as 0. Failure shows as
 * false from savePng and as an empty picture from loadPng; a failed save can leave a partial file
 * behind.
 */
#include "tests/editor/png_writer.h"

#include <png.h>

#include <cstdio>
#include <vector>

namespace korvelin::testing {

bool savePng(const vstgui::PixelImage& picture, const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    bool ok = png != nullptr && info != nullptr;
    std::vector<png_byte> row(static_cast<std::size_t>(picture.width()) * 3);
    // libpng reports an error by jumping back here with a nonzero value, which lands in the else
    // branch. The row buffer is built before this point, so it outlives the jump.
    if (ok && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width()),
                     static_cast<png_uint_32>(picture.height()), 8, PNG_COLOR_TYPE_RGB,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = 0; x < picture.width(); ++x) {
                const vstgui::CColor c = picture.pixel(x, y);
                row[3 * x] = c.red;
                row[3 * x + 1] = c.green;
                row[3 * x + 2] = c.blue;
            }
            png_write_row(png, row.data());
        }
        png_write_end(png, nullptr);
    } else {
        ok = false;
    }
    png_destroy_write_struct(&png, &info);
    // fclose comes first in the condition, so the file is closed even after an error, and a failed
    // final flush also counts as failure.
    return std::fclose(file) == 0 && ok;
}

vstgui::PixelImage loadPng(const std::string& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return {};
    image.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) == 0) {
        png_image_free(&image);
        return {};
    }
    vstgui::PixelImage picture(static_cast<int>(image.width), static_cast<int>(image.height));
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * picture.width() + x) * 3];
            picture.setPixel(x, y, {p[0], p[1], p[2], 0});
        }
    }
    return picture;
}

}  // namespace korvelin::testing
