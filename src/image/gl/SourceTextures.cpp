/*
 * Uploads what a render draws (pixel buffers, video planes and colour cubes) to GL textures and
 * keeps them across renders. Buffer and video textures come from the TexturePool and are recorded
 * in uploads_ under the buffer's address. Each record holds a weak pointer, which tells a freed
 * buffer from a live one, and the number of the last render that drew it. pixels() and
 * videoPlanes() look in uploads_ first, and videoPlanes_ also caches each video node's planes for
 * the current render. endRender() must close every render: it hands back what was freed or not
 * drawn, deletes the textures of freed cubes and advances the render number.
 */
#include "image/gl/SourceTextures.h"

#include <cstdint>
#include <cstring>

#include "image/HalfFloat.h"

namespace tolvane::image::gl {

namespace {

// Cb and Cr samples side by side in the word order of the planes, into `out`; the caller's
// unpack state still swaps big-endian words.
void interleaveChroma(const VideoPlane& cb, const VideoPlane& cr, int width, int height,
                      std::vector<std::uint8_t>& out) {
    // word is the bytes per sample, 1 or 2, taken from Cb alone, and Cr is read with the same
    // width. For 8-bit 960 x 540 chroma the buffer becomes 960 * 540 * 2 * 1 = 1,036,800 bytes.
    const std::size_t word = static_cast<std::size_t>(cb.bytesPerChannel);
    const std::size_t w = static_cast<std::size_t>(width);
    out.resize(w * static_cast<std::size_t>(height) * 2 * word);
    std::uint8_t* to = out.data();
    for (int row = 0; row < height; ++row) {
        // Each row is found through its own stride, so padded rows and negative strides are both
        // followed, and the output rows are packed with no padding.
        const std::uint8_t* b = cb.data + static_cast<std::ptrdiff_t>(row) * cb.stride;
        const std::uint8_t* r = cr.data + static_cast<std::ptrdiff_t>(row) * cr.stride;
        if (word == 1) {
            for (std::size_t x = 0; x < w; ++x) {
                *to++ = b[x];
                *to++ = r[x];
            }
        } else {
            // Two-byte samples are copied as whole words without reordering, giving Cb Cr Cb Cr
            // words along each row. Byte order is left to GL_UNPACK_SWAP_BYTES at upload.
            for (std::size_t x = 0; x < w; ++x) {
                std::memcpy(to, b + 2 * x, 2);
                std::memcpy(to + 2, r + 2 * x, 2);
                to += 4;
            }
        }
    }
}

}  // namespace

// Cube textures are made here with glGenTextures rather than taken from the pool, so only they are
// deleted here.
SourceTextures::~SourceTextures() {
    for (auto& [_, c] : cubes_) {
        glDeleteTextures(1, &c.second);
    }
    // The textures of uploads belong to the pool, which deletes them.
}

void SourceTextures::endRender() {
    // The interleave buffer serves the next picture of a playing video; once none is on
    // show it goes.
    if (videoPlanes_.empty()) {
        // Swapping with an empty vector frees the capacity, which clear() would keep.
        std::vector<std::uint8_t>().swap(chromaScratch_);
    }
    // The per-node cache lasts one render. The plane textures themselves stay in uploads_ and are
    // found again by buffer address.
    videoPlanes_.clear();
    // Runs before render_ advances, so an upload survives only if this render stamped it with the
    // current number.
    dropDeadUploads();
    // A look's cube goes when the look is no longer among the recent ones.
    for (auto it = cubes_.begin(); it != cubes_.end();) {
        if (it->second.first.expired()) {
            glDeleteTextures(1, &it->second.second);
            it = cubes_.erase(it);
        } else {
            ++it;
        }
    }
    // From here on, any upload that the next render does not touch no longer matches render_ and
    // goes at that render's end.
    ++render_;
}

// Looks up a buffer's textures by address. An entry whose buffer has expired, even with a new
// buffer now at the same address, goes back to the pool and is reported as absent, so the caller
// uploads afresh.
const std::vector<GLuint>* SourceTextures::uploaded(const void* buffer) {
    auto it = uploads_.find(buffer);
    if (it == uploads_.end()) {
        return nullptr;
    }
    if (it->second.buffer.expired()) {
        for (GLuint t : it->second.textures)
            pool_.release(t);
        uploads_.erase(it);
        return nullptr;
    }
    // Stamping the entry keeps dropDeadUploads() from releasing it at the end of this render.
    it->second.drawnIn = render_;
    return &it->second.textures;
}

void SourceTextures::dropDeadUploads() {
    for (auto it = uploads_.begin(); it != uploads_.end();) {
        // drawnIn != render_ catches a live buffer that this render skipped, so an image off
        // screen gives back its texture even while its owner keeps the buffer.
        if (it->second.buffer.expired() || it->second.drawnIn != render_) {
            // release() finds no busy entry for 0 and returns, so the empty Cr slot of paired
            // planes needs no special case.
            for (GLuint t : it->second.textures)
                pool_.release(t);
            it = uploads_.erase(it);
        } else {
            ++it;
        }
    }
}

Material SourceTextures::pixels(const Node& n) {
    // A live buffer already on the GPU is reused; its single texture is the front of the recorded
    // list.
    if (const auto* done = uploaded(n.pixels.get())) {
        return {done->front(), n.extent, true, true, n.pixels->opaque};
    }
    const PixelBuffer& b = *n.pixels;
    GLenum internal = GL_RGBA8, format = GL_RGBA, type = GL_UNSIGNED_BYTE;
    const void* data = b.data();
    // The row length in pixels comes from the byte stride, so padded rows upload in one call. A
    // 1000-pixel rgba8 row stored in 4096 bytes gives 1024.
    int rowLength = static_cast<int>(b.bytesPerRow / bytesPerPixel(b.format));
    std::vector<std::uint16_t> converted;
    if (!b.premultiplied && !b.opaque) {
        // Premultiply before filtering, as the working space is premultiplied; a half-float
        // copy keeps the products of 8- and 16-bit values close enough.
        converted.resize(static_cast<std::size_t>(b.width) * b.height * 4);
        // Each pixel is decoded to floats in R G B A order; for bgra8 this means swapping its
        // first and third bytes.
        for (int row = 0; row < b.height; ++row) {
            const std::uint8_t* p = b.data() + row * b.bytesPerRow;
            for (int x = 0; x < b.width; ++x) {
                float c[4] = {0, 0, 0, 0};
                switch (b.format) {
                    case PixelFormat::bgra8: {
                        const std::uint8_t* q = p + x * 4;
                        c[0] = q[2] / 255.0f, c[1] = q[1] / 255.0f, c[2] = q[0] / 255.0f;
                        c[3] = q[3] / 255.0f;
                        break;
                    }
                    case PixelFormat::rgba8: {
                        const std::uint8_t* q = p + x * 4;
                        for (int k = 0; k < 4; ++k)
                            c[k] = q[k] / 255.0f;
                        break;
                    }
                    case PixelFormat::rgba16: {
                        std::uint16_t v[4];
                        std::memcpy(v, p + x * 8, 8);
                        for (int k = 0; k < 4; ++k)
                            c[k] = v[k] / 65535.0f;
                        break;
                    }
                    case PixelFormat::rgba16f: {
                        std::uint16_t v[4];
                        std::memcpy(v, p + x * 8, 8);
                        for (int k = 0; k < 4; ++k)
                            c[k] = halfToFloat(v[k]);
                        break;
                    }
                }
                // Colour is multiplied by alpha and alpha is kept as it is. For example, rgba8
                // (255, 128, 0, 128) becomes about (0.502, 0.252, 0, 0.502).
                std::uint16_t* out = &converted[(static_cast<std::size_t>(row) * b.width + x) * 4];
                for (int k = 0; k < 3; ++k)
                    out[k] = floatToHalf(c[k] * c[3]);
                out[3] = floatToHalf(c[3]);
            }
        }
        internal = GL_RGBA16F;
        type = GL_HALF_FLOAT;
        data = converted.data();
        // The converted copy is packed, so its row length is simply the width in pixels.
        rowLength = b.width;
    } else {
        // Premultiplied or opaque data goes up unchanged. Only bgra8 needs another client format,
        // and the 16-bit kinds need their own internal format and type.
        switch (b.format) {
            case PixelFormat::bgra8:
                format = GL_BGRA;
                break;
            case PixelFormat::rgba8:
                break;
            case PixelFormat::rgba16:
                internal = GL_RGBA16;
                type = GL_UNSIGNED_SHORT;
                break;
            case PixelFormat::rgba16f:
                internal = GL_RGBA16F;
                type = GL_HALF_FLOAT;
                break;
        }
    }
    GLuint tex = pool_.acquire(b.width, b.height, internal);
    // Recorded with the current render number, so this render's endRender() keeps it.
    uploads_[n.pixels.get()] = {std::weak_ptr<const void>(n.pixels), {tex}, render_};
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_BORDER);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_BORDER);
    // Alignment 1 is used because the row length is given explicitly. The row length is reset
    // afterwards so that later unpacks of packed data are not read with this stride.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, rowLength);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, b.width, b.height, format, type, data);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    ++stats_.uploads;
    return {tex, n.extent, true, true, b.opaque};
}

const std::vector<GLuint>& SourceTextures::videoPlanes(const Node& n) {
    // Later draws of the same node in one render get its planes without another lookup or upload.
    auto it = videoPlanes_.find(&n);
    if (it != videoPlanes_.end()) {
        return it->second;
    }
    // A frame uploaded by an earlier render is copied into this render's cache; uploaded() stamps
    // it as drawn.
    if (const auto* done = uploaded(n.video.get())) {
        return videoPlanes_.emplace(&n, *done).first->second;
    }
    const VideoFrame& f = *n.video;
    // Queried from the context once, then kept for the life of the object.
    if (maxTextureSize_ == 0) {
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTextureSize_);
    }
    if (f.width > maxTextureSize_ || f.height > maxTextureSize_) {
        // The GPU cannot hold the planes: the render fails rather than showing nothing.
        error_ = "a video picture of " + std::to_string(f.width) + " x " +
                 std::to_string(f.height) + " is larger than the GPU's largest texture (" +
                 std::to_string(maxTextureSize_) + ")";
        // Planes of 0 keep one slot per plane. Nothing goes into uploads_, so every render that
        // draws this frame checks it and reports the error again.
        return videoPlanes_.emplace(&n, std::vector<GLuint>(f.planeCount, 0)).first->second;
    }
    // These tables are indexed by channels - 1, so a plane must have 1 to 4 channels.
    static constexpr GLenum kFormats[4] = {GL_RED, GL_RG, GL_RGB, GL_RGBA};
    static constexpr GLenum kInternal8[4] = {GL_R8, GL_RG8, GL_RGB8, GL_RGBA8};
    static constexpr GLenum kInternal16[4] = {GL_R16, GL_RG16, GL_RGB16, GL_RGBA16};
    const bool paired = pairsChromaPlanes(f);
    const int cb = f.components[1].plane, cr = f.components[2].plane;
    std::vector<GLuint> planes;
    for (int i = 0; i < f.planeCount; ++i) {
        // With paired chroma the Cr slot stays 0 and the Cb slot takes the interleaved texture,
        // whichever of the two planes comes first.
        if (paired && i == cr) {
            planes.push_back(0);
            continue;
        }
        if (paired && i == cb) {
            planes.push_back(pairedChroma(f));
            continue;
        }
        const VideoPlane& p = f.planes[i];
        const int w = f.planeWidthFor(i), h = f.planeHeightFor(i);
        const bool wide = p.bytesPerChannel == 2;
        const GLenum format = kFormats[p.channels - 1];
        const GLenum type = wide ? GL_UNSIGNED_SHORT : GL_UNSIGNED_BYTE;
        GLuint tex =
            pool_.acquire(w, h, wide ? kInternal16[p.channels - 1] : kInternal8[p.channels - 1]);
        glBindTexture(GL_TEXTURE_2D, tex);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        // GL byte-swaps big-endian 16-bit samples during unpack; 8-bit samples have nothing to
        // swap.
        glPixelStorei(GL_UNPACK_SWAP_BYTES, f.bigEndian && wide ? GL_TRUE : GL_FALSE);
        const auto texel = static_cast<std::ptrdiff_t>(p.channels * p.bytesPerChannel);
        // A positive stride holding whole texels becomes a row length. For example, 16-bit
        // single-channel rows 3840 bytes apart give 1920.
        if (p.stride > 0 && p.stride % texel == 0) {
            glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(p.stride / texel));
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, format, type, p.data);
        } else {
            // Rows that are not a whole number of samples apart, or stored bottom up.
            glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
            // Uploads one row per call, each found by its stride, so a negative stride walks the
            // source upward.
            for (int row = 0; row < h; ++row) {
                glTexSubImage2D(GL_TEXTURE_2D, 0, 0, row, w, 1, format, type,
                                p.data + static_cast<std::ptrdiff_t>(row) * p.stride);
            }
        }
        // Both unpack settings go back to their defaults, so the next upload starts from them.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glPixelStorei(GL_UNPACK_SWAP_BYTES, GL_FALSE);
        planes.push_back(tex);
    }
    // Counted once per frame, however many planes the frame has.
    ++stats_.uploads;
    // The record includes the Cr slot of 0, which release() skips.
    uploads_[n.video.get()] = {std::weak_ptr<const void>(n.video), planes, render_};
    return videoPlanes_.emplace(&n, std::move(planes)).first->second;
}

// Interleaves Cb and Cr into chromaScratch_ and uploads them as one two-channel texture the size
// of the Cb plane. The scratch rows are packed, hence the row length of 0.
GLuint SourceTextures::pairedChroma(const VideoFrame& f) {
    const int cb = f.components[1].plane, cr = f.components[2].plane;
    const int w = f.planeWidthFor(cb), h = f.planeHeightFor(cb);
    const bool wide = f.planes[cb].bytesPerChannel == 2;
    interleaveChroma(f.planes[cb], f.planes[cr], w, h, chromaScratch_);
    GLuint tex = pool_.acquire(w, h, wide ? GL_RG16 : GL_RG8);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SWAP_BYTES, f.bigEndian && wide ? GL_TRUE : GL_FALSE);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RG,
                    wide ? GL_UNSIGNED_SHORT : GL_UNSIGNED_BYTE, chromaScratch_.data());
    // Swapping is turned off again at once, while the row length is already 0.
    glPixelStorei(GL_UNPACK_SWAP_BYTES, GL_FALSE);
    return tex;
}

// Cubes are keyed by address. An expired entry at the same address belonged to a freed cube, so
// its texture is deleted and a new one is built for the object now at that address.
GLuint SourceTextures::cube(const std::shared_ptr<const ColorCube>& cube) {
    auto it = cubes_.find(cube.get());
    if (it != cubes_.end()) {
        if (!it->second.first.expired()) {
            return it->second.second;
        }
        glDeleteTextures(1, &it->second.second);
        cubes_.erase(it);
    }
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_3D, tex);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
    // Alignment 4 suits float data, whose rows are always a multiple of four bytes.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // GL converts the float entries to half floats on upload. The cube is n x n x n RGBA, so
    // glTexImage3D reads n * n * n * 4 floats from entries.
    const int n = cube->dimension;
    // Half floats filter everywhere (float textures need an extension on GLES).
    glTexImage3D(GL_TEXTURE_3D, 0, GL_RGBA16F, n, n, n, 0, GL_RGBA, GL_FLOAT, cube->entries.data());
    // The cube is held only by a weak pointer, so its texture never keeps it alive; endRender()
    // deletes the texture once the cube is freed.
    cubes_.emplace(cube.get(), std::make_pair(std::weak_ptr<const ColorCube>(cube), tex));
    return tex;
}

}  // namespace tolvane::image::gl
