// Textures by file name, loaded once. A missing file gives null and one log line.
#pragma once

#include <map>
#include <string>

#include "engine/base/Ref.h"
#include "engine/render/Texture2D.h"

namespace kengine {

class TextureCache {
public:
    static TextureCache& getInstance();

    // Loads (if not cached) and returns the texture, or null when the picture is missing or unreadable.
    Texture2D* addImage(const std::string& filename);
    Texture2D* textureForKey(const std::string& filename) const;
    void addTexture(const std::string& key, Texture2D* texture);
    void removeTextureForKey(const std::string& filename);
    void removeAllTextures();
    // After the GL context was re-created: every texture uploads again on its next use.
    void reloadAllTextures();
    // Kept for callers that reset the pixel format; every texture is 32-bit RGBA here.
    void setDefaultAlphaPixelFormatRGBA8888() {}
    size_t size() const { return m_textures.size(); }

private:
    std::map<std::string, RefPtr<Texture2D>> m_textures;
};

}  // namespace kengine
