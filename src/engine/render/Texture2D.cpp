#include "engine/render/Texture2D.h"

namespace kengine {
namespace {

unsigned g_glGeneration = 1;
std::vector<std::pair<unsigned, unsigned>> g_orphanedNames;

}  // namespace

Texture2D* Texture2D::createWithImage(const Image& image) { return createAutoreleased<Texture2D>(image); }

bool Texture2D::init(const Image& image) {
    if (image.isEmpty()) return false;
    m_image = image;
    const uint8_t* p = m_image.getData();
    const size_t n = m_image.getDataSize();
    m_opaque = true;
    for (size_t i = 3; i < n && m_opaque; i += 4) m_opaque = p[i] == 255;
    return true;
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
