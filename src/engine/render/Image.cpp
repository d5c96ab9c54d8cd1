#include "engine/render/Image.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>

#include <cstring>

#include "engine/base/FileUtils.h"
#include "engine/base/Log.h"

namespace kengine {

bool Image::initWithFile(const std::string& filename) {
    bool ok = false;
    std::vector<unsigned char> bytes = FileUtils::getInstance().getFileData(filename, &ok);
    if (!ok || bytes.empty()) {
        log("Image: cannot read %s", filename.c_str());
        return false;
    }
    if (!initWithEncodedData(bytes.data(), bytes.size())) {
        log("Image: cannot decode %s: %s", filename.c_str(), SDL_GetError());
        return false;
    }
    return true;
}

bool Image::initWithEncodedData(const unsigned char* data, size_t size) {
    if (!data || size == 0 || size > size_t(INT32_MAX)) return false;
    SDL_RWops* rw = SDL_RWFromConstMem(data, int(size));
    if (!rw) return false;
    SDL_Surface* decoded = IMG_Load_RW(rw, 1);
    if (!decoded) return false;
    // ABGR8888 is R,G,B,A in memory on little-endian machines, and SDL defines it per byte order, so the
    // bytes come out as RGBA everywhere.
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(decoded, SDL_PIXELFORMAT_ABGR8888, 0);
    SDL_FreeSurface(decoded);
    if (!rgba) return false;
    bool ok = false;
    if (rgba->w > 0 && rgba->h > 0 && SDL_LockSurface(rgba) == 0) {
        m_width = rgba->w;
        m_height = rgba->h;
        const size_t row = size_t(m_width) * 4;
        m_pixels.resize(row * size_t(m_height));
        const auto* src = static_cast<const uint8_t*>(rgba->pixels);
        for (int y = 0; y < m_height; ++y)
            std::memcpy(&m_pixels[row * size_t(y)], src + size_t(rgba->pitch) * size_t(y), row);
        SDL_UnlockSurface(rgba);
        ok = true;
    }
    SDL_FreeSurface(rgba);
    return ok;
}

bool Image::pngSize(const unsigned char* data, size_t size, int* width, int* height) {
    static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // Signature, then the IHDR chunk first: length (13), type, width, height (big-endian).
    if (!data || size < 33 || std::memcmp(data, kSignature, 8) != 0 || std::memcmp(data + 12, "IHDR", 4) != 0)
        return false;
    auto be32 = [&](size_t at) {
        return (uint32_t(data[at]) << 24) | (uint32_t(data[at + 1]) << 16) | (uint32_t(data[at + 2]) << 8) |
               uint32_t(data[at + 3]);
    };
    const uint32_t w = be32(16), h = be32(20);
    if (w == 0 || h == 0 || w > 16384 || h > 16384) return false;
    *width = int(w);
    *height = int(h);
    return true;
}

bool Image::initWithRGBA(int width, int height, const uint8_t* rgba) {
    if (width <= 0 || height <= 0) return false;
    m_width = width;
    m_height = height;
    const size_t bytes = size_t(width) * size_t(height) * 4;
    if (rgba)
        m_pixels.assign(rgba, rgba + bytes);
    else
        m_pixels.assign(bytes, 0);
    return true;
}

uint32_t Image::pixelAt(int x, int y) const {
    if (x < 0 || y < 0 || x >= m_width || y >= m_height) return 0;
    const uint8_t* p = &m_pixels[(size_t(y) * size_t(m_width) + size_t(x)) * 4];
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

void Image::flipVertical() {
    const size_t row = size_t(m_width) * 4;
    std::vector<uint8_t> tmp(row);
    for (int top = 0, bottom = m_height - 1; top < bottom; ++top, --bottom) {
        uint8_t* a = &m_pixels[row * size_t(top)];
        uint8_t* b = &m_pixels[row * size_t(bottom)];
        std::memcpy(tmp.data(), a, row);
        std::memcpy(a, b, row);
        std::memcpy(b, tmp.data(), row);
    }
}

bool Image::savePNG(const std::string& path) const {
    if (isEmpty()) return false;
    // SDL only reads through the pointer here; the surface wraps our pixels without copying.
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(m_pixels.data()), m_width,
                                                        m_height, 32, m_width * 4, SDL_PIXELFORMAT_ABGR8888);
    if (!s) {
        log("Image: cannot save %s: %s", path.c_str(), SDL_GetError());
        return false;
    }
    int rc = IMG_SavePNG(s, path.c_str());
    SDL_FreeSurface(s);
    if (rc != 0) {
        log("Image: cannot save %s: %s", path.c_str(), SDL_GetError());
        return false;
    }
    return true;
}

}  // namespace kengine
