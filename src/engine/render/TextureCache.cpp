#include "engine/render/TextureCache.h"

#include "engine/base/FileUtils.h"
#include "engine/base/Log.h"

namespace kengine {

TextureCache& TextureCache::getInstance() {
    static TextureCache instance;
    return instance;
}

Texture2D* TextureCache::addImage(const std::string& filename) {
    FileUtils& files = FileUtils::getInstance();
    if (m_byNameLookupVersion != files.getLookupVersion()) {
        m_byName.clear();
        m_byNameLookupVersion = files.getLookupVersion();
    }
    auto known = m_byName.find(filename);
    if (known != m_byName.end()) return known->second;
    const std::string fullPath = files.fullPathForFilename(filename);
    auto it = m_textures.find(fullPath);
    if (it != m_textures.end()) {
        m_byName[filename] = it->second.get();
        return it->second.get();
    }
    if (m_misses.count(fullPath)) return nullptr;

    // Read here rather than through Image::initWithFile so a miss gives exactly one log line.
    bool ok = false;
    std::vector<unsigned char> bytes = FileUtils::getInstance().getFileData(fullPath, &ok);
    int pngWidth = 0, pngHeight = 0;
    if (ok && Image::pngSize(bytes.data(), bytes.size(), &pngWidth, &pngHeight)) {
        if (Texture2D* png = Texture2D::createWithPNG(std::move(bytes), fullPath)) {
            m_textures[fullPath] = png;
            m_byName[filename] = png;
            return png;
        }
    }
    Image image;
    if (!ok || !image.initWithEncodedData(bytes.data(), bytes.size())) {
        log("TextureCache: cannot load %s", filename.c_str());
        m_misses.insert(fullPath);
        return nullptr;
    }
    Texture2D* texture = Texture2D::createWithImage(image);
    if (!texture) {
        log("TextureCache: cannot load %s", filename.c_str());
        m_misses.insert(fullPath);
        return nullptr;
    }
    texture->setPath(fullPath);
    m_textures[fullPath] = texture;
    m_byName[filename] = texture;
    return texture;
}

Texture2D* TextureCache::textureForKey(const std::string& filename) const {
    if (m_byNameLookupVersion == FileUtils::getInstance().getLookupVersion()) {
        auto known = m_byName.find(filename);
        if (known != m_byName.end()) return known->second;
    }
    auto it = m_textures.find(filename);
    if (it == m_textures.end()) it = m_textures.find(FileUtils::getInstance().fullPathForFilename(filename));
    return it == m_textures.end() ? nullptr : it->second.get();
}

void TextureCache::addTexture(const std::string& key, Texture2D* texture) {
    if (!texture) return;
    m_byName.clear();
    m_textures[key] = texture;
    m_misses.erase(key);
}

void TextureCache::removeTextureForKey(const std::string& filename) {
    m_byName.clear();
    if (m_textures.erase(filename)) return;
    const std::string fullPath = FileUtils::getInstance().fullPathForFilename(filename);
    m_textures.erase(fullPath);
    m_misses.erase(fullPath);
}

void TextureCache::removeAllTextures() {
    m_byName.clear();
    m_textures.clear();
    m_misses.clear();
}

void TextureCache::reloadAllTextures() {
    // The pixels are still in memory; a new generation is all it takes for each texture to re-upload.
    Texture2D::invalidateAllGLNames();
}

}  // namespace kengine
