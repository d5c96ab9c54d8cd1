#include "engine/render/Texture2D.h"

#include "engine/base/Log.h"

namespace kengine {
namespace {

unsigned g_glGeneration = 1;
std::vector<std::pair<unsigned, unsigned>> g_orphanedNames;

}  // namespace

Texture2D* Texture2D::createWithImage(const Image& image) { return createAutoreleased<Texture2D>(image); }

namespace {
bool allOpaque(const Image& image) {
    const uint8_t* p = image.getData();
    const size_t n = image.getDataSize();
    for (size_t i = 3; i < n; i += 4)
        if (p[i] != 255) return false;
    return n > 0;
}

// The first row (from the top) with any alpha above 0, and the first of the fully opaque rows that run
// down to the bottom.
void alphaRows(const Image& image, int* firstVisible, int* opaqueFrom) {
    const int w = image.getWidth(), h = image.getHeight();
    const uint8_t* p = image.getData();
    auto row = [&](int y, bool wantOpaque) {
        const uint8_t* a = p + size_t(y) * size_t(w) * 4 + 3;
        for (int x = 0; x < w; ++x, a += 4)
            if (wantOpaque ? *a != 255 : *a != 0) return !wantOpaque;
        return wantOpaque;
    };
    int y = 0;
    while (y < h && !row(y, false)) ++y;
    *firstVisible = y;
    y = h;
    while (y > 0 && row(y - 1, true)) --y;
    *opaqueFrom = y;
}
}  // namespace

bool Texture2D::init(const Image& image) {
    if (image.isEmpty()) return false;
    m_image = image;
    m_encoded.clear();
    m_width = image.getWidth();
    m_height = image.getHeight();
    m_opaque = allOpaque(m_image);
    alphaRows(m_image, &m_firstVisibleRow, &m_opaqueFromRow);
    m_opaqueKnown = true;
    return true;
}

Texture2D* Texture2D::createWithPNG(std::vector<unsigned char> bytes, const std::string& name) {
    int w = 0, h = 0;
    if (!Image::pngSize(bytes.data(), bytes.size(), &w, &h)) return nullptr;
    auto* texture = new Texture2D();
    texture->autorelease();
    texture->m_encoded = std::move(bytes);
    texture->m_width = w;
    texture->m_height = h;
    texture->m_path = name;
    return texture;
}

void Texture2D::decode() const {
    if (m_encoded.empty() || !m_image.isEmpty()) return;
    Image image;
    if (!image.initWithEncodedData(m_encoded.data(), m_encoded.size()) || image.getWidth() != m_width ||
        image.getHeight() != m_height) {
        log("Texture2D: cannot decode %s", m_path.c_str());
        image.initWithRGBA(m_width, m_height, nullptr);
        // Kept as the transparent stand-in: decoding again would only fail again.
        std::vector<unsigned char>().swap(m_encoded);
    }
    m_image = std::move(image);
    if (!m_opaqueKnown) {
        m_opaque = allOpaque(m_image);
        alphaRows(m_image, &m_firstVisibleRow, &m_opaqueFromRow);
    }
    m_opaqueKnown = true;
}

void Texture2D::releaseDecodedPixels() {
    if (!m_encoded.empty()) m_image = Image();
}

const Image& Texture2D::getImage() const {
    decode();
    return m_image;
}

bool Texture2D::isOpaque() const {
    if (!m_opaqueKnown) decode();
    return m_opaque;
}

int Texture2D::getFirstVisibleRow() const {
    if (!m_opaqueKnown) decode();
    return m_firstVisibleRow;
}

int Texture2D::getOpaqueFromRow() const {
    if (!m_opaqueKnown) decode();
    return m_opaqueFromRow;
}

void Texture2D::setTexParameters(const TexParams& p) {
    m_params = p;
    ++m_paramsVersion;
}

Texture2D::~Texture2D() {
    // No GL call here: the context may be gone or not current. The renderer reclaims the name.
    if (m_glName != 0) g_orphanedNames.emplace_back(m_glName, m_glGeneration);
}

unsigned Texture2D::currentGLGeneration() { return g_glGeneration; }

unsigned Texture2D::invalidateAllGLNames() { return ++g_glGeneration; }

std::vector<std::pair<unsigned, unsigned>> Texture2D::takeOrphanedGLNames() {
    std::vector<std::pair<unsigned, unsigned>> out;
    out.swap(g_orphanedNames);
    return out;
}

}  // namespace kengine
