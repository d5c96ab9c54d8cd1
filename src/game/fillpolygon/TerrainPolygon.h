// TerrainPolygon: the ground fill under a terrain outline — one triangle strip that reaches 80000 pixels
// below the outline (above it for a hanging terrain), textured with the theme's "fill.png" repeated
// every texture width in both directions, so the pattern stays fixed to the world. Built once from the
// outline (pixels, left to right); the terrain node keeps it as its child at z-order 20.
#pragma once

#include <string>
#include <vector>

#include "engine/base/Types.h"
#include "engine/scene/Node.h"
#include "game/fillpolygon/TexturedStrip.h"

namespace kengine {
class Texture2D;
}

class TerrainPolygon : public kengine::Node {
public:
    // Autoreleased; theme is the picture folder ("scene/<name>"). Never null.
    static TerrainPolygon* create(const std::vector<kengine::Vec2>& outline, bool flipped,
                                  const std::string& theme);

    // Builds the strip. Without a fill picture (or with fewer than two points) there are no vertices.
    bool init(const std::vector<kengine::Vec2>& outline, bool flipped);
    void draw(kengine::Renderer& renderer, const kengine::AffineTransform& nodeToWorld) override;

    const std::vector<kengine::Vec2>& getVertices() const { return m_vecVertices; }
    const std::vector<kengine::Vec2>& getTexCoords() const { return m_vecTexCoords; }
    const std::vector<kengine::Vec2>& getOutline() const { return m_vecOutline; }
    const std::string& getTheme() const { return m_strTheme; }
    bool isFlipped() const { return m_bFlipped; }
    std::string texturePath() const { return m_strTheme + "/fill.png"; }

    // The design-space height below which this fill, drawn now, covers the whole view: everything
    // drawn under it there is hidden. False when it does not span the view's width (the level's ends,
    // a hanging terrain, no picture) or is not drawn opaque.
    bool coversViewBelow(float* designY) const;

    // How far the fill reaches from the outline, pixels.
    static constexpr float kDepth = 80000.0f;

private:
    std::vector<kengine::Vec2> m_vecVertices;
    std::vector<kengine::Vec2> m_vecTexCoords;
    std::vector<kengine::Vec2> m_vecOutline;
    TexturedStrip::Index m_index;
    std::string m_strTexturePath;
    std::string m_strTheme;
    bool m_bFlipped = false;
    kengine::Texture2D* m_pTexture = nullptr;  // held by the texture cache
};
