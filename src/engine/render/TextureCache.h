// Textures by file name, loaded once. A missing file gives null and one log line.
// Keys are the full paths FileUtils resolves, so two spellings of one file share a texture. Misses are
// remembered too, so a node asking every frame for a missing picture logs once, not sixty times a second.
// A name that found its texture is remembered as asked, so asking again every frame touches no disk
// (until the search paths change).
#pragma once

#include <map>
#include <set>
#include <string>
#include <unordered_map>

#include "engine/base/Ref.h"
#include "engine/render/Texture2D.h"

namespace kengine {

class TextureCache {
public:
    static TextureCache& getInstance();

    // Loads (if not cached) and returns the texture, or null when the picture is missing or unreadable.
    // The cache keeps a reference; the pointer stays valid while the texture is cached.
    Texture2D* addImage(const std::string& filename);
    // Null when not cached; never loads.
    Texture2D* textureForKey(const std::string& filename) const;
    // Stores a texture made elsewhere (e.g. rendered text) under a key of the caller's choosing.
    void addTexture(const std::string& key, Texture2D* texture);
    void removeTextureForKey(const std::string& filename);
    // Also forgets remembered misses, so pictures that have appeared since load on the next request.
    void removeAllTextures();
    // After the GL context was re-created: every texture uploads again on its next use.
    void reloadAllTextures();
    // Kept for callers that reset the pixel format; every texture is 32-bit RGBA here.
    void setDefaultAlphaPixelFormatRGBA8888() {}
    size_t size() const { return m_textures.size(); }

private:
    std::map<std::string, RefPtr<Texture2D>> m_textures;
    std::set<std::string> m_misses;
    std::unordered_map<std::string, Texture2D*> m_byName;  // as asked; points into m_textures
    unsigned m_byNameLookupVersion = 0;
};

}  // namespace kengine
