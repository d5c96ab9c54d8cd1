// Helpers shared by the widget and layout tests.
#pragma once

#include <string>
#include <vector>

#include "engine/base/FileUtils.h"
#include "engine/render/Image.h"
#include "engine/render/Texture2D.h"

namespace uitest {

// Puts search paths in front for the test's lifetime.
class SearchPathScope {
public:
    explicit SearchPathScope(const std::vector<std::string>& dirs)
        : m_saved(kengine::FileUtils::getInstance().getSearchPaths()) {
        for (auto it = dirs.rbegin(); it != dirs.rend(); ++it) kengine::FileUtils::getInstance().addSearchPath(*it, true);
    }
    explicit SearchPathScope(const std::string& dir) : SearchPathScope(std::vector<std::string>{dir}) {}
    ~SearchPathScope() { kengine::FileUtils::getInstance().setSearchPaths(m_saved); }

private:
    std::vector<std::string> m_saved;
};

// A solid-colour texture not in any cache.
inline kengine::Texture2D* solidTexture(int w, int h, uint8_t value = 255) {
    std::vector<uint8_t> px(size_t(w) * size_t(h) * 4, value);
    kengine::Image img;
    img.initWithRGBA(w, h, px.data());
    return kengine::Texture2D::createWithImage(img);
}

inline bool writePng(const std::string& path, int w, int h, uint8_t value = 255) {
    std::vector<uint8_t> px(size_t(w) * size_t(h) * 4, value);
    kengine::Image img;
    return img.initWithRGBA(w, h, px.data()) && img.savePNG(path);
}

}  // namespace uitest
