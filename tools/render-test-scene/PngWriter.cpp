/*
 * Writes a float raster to an 8-bit RGBA PNG file through libpng, returning false and filling
 * error on failure. All rows are first converted into one byte buffer. Rows are flipped, because
 * the raster's row 0 is the bottom, and each pixel is converted from premultiplied to straight
 * alpha. A setjmp point then catches libpng errors while the header, image and end are written.
 */
#include "PngWriter.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

bool writePng(const tolvane::image::FloatRaster& r, const std::string& path, std::string& error) {
    // The deleter closes the file on every return path, error returns included.
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
    if (!file) {
        error = "cannot open " + path;
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, nullptr);
        error = "libpng set-up failed";
        return false;
    }
    std::vector<png_byte> rows(static_cast<std::size_t>(r.width) * r.height * 4);
    for (int y = 0; y < r.height; ++y) {
        // Vertical flip: with a height of 360, raster row 0 goes to PNG row 359.
        png_byte* out = &rows[static_cast<std::size_t>(r.height - 1 - y) * r.width * 4];
        for (int x = 0; x < r.width; ++x) {
            const auto c = r.at(x, y);
            const float a = std::clamp(c.a, 0.0f, 1.0f);
            const float rgb[3] = {c.r, c.g, c.b};
            for (int k = 0; k < 3; ++k) {
                // Unpremultiplies the colour: r 0.25 at alpha 0.5 gives 0.5, stored as
                // lround(127.5) = 128. Zero alpha gives black instead of a division by zero.
                const float straight = a > 0 ? rgb[k] / a : 0.0f;
                out[x * 4 + k] =
                    static_cast<png_byte>(std::lround(std::clamp(straight, 0.0f, 1.0f) * 255));
            }
            out[x * 4 + 3] = static_cast<png_byte>(std::lround(a * 255));
        }
    }
    std::vector<png_bytep> pointers(static_cast<std::size_t>(r.height));
    for (int y = 0; y < r.height; ++y) {
        pointers[static_cast<std::size_t>(y)] = &rows[static_cast<std::size_t>(y) * r.width * 4];
    }
    // libpng jumps back here when a later call fails, and this branch then frees its structures.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        error = "libpng write failed";
        return false;
    }
    png_init_io(png, file.get());
    png_set_IHDR(png, info, static_cast<png_uint_32>(r.width), static_cast<png_uint_32>(r.height),
                 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // Tags the pixels as sRGB.
    png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    png_write_info(png, info);
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}
