// TerrainSurface: the textured band along a terrain outline (grass, sand, snow…). It stands 10 pixels
// out of the ground and reaches H − 10 pixels into it (H = height of the theme's "surface.png"); the
// picture runs along the outline by arc length, its top row outside the ground. Neighbouring segments
// meet with a shared position and two normals, which fills the wedge at each bend. Built once; the
// terrain node keeps it as its child at z-order 21, over the fill.
#pragma once

#include <string>
#include <vector>

#include "engine/base/Types.h"
#include "engine/scene/Node.h"
#include "game/fillpolygon/TexturedStrip.h"

namespace kengine {
class Texture2D;
}

class TerrainSurface : public kengine::Node {
public:
    // Autoreleased; theme is the picture folder ("scene/<name>"). Never null.
    static TerrainSurface* create(const std::vector<kengine::Vec2>& outline, bool flipped,
                                  const std::string& theme);

    // Builds the band. Without a surface picture, or with fewer than two points, the band is empty.
    bool init(const std::vector<kengine::Vec2>& outline, bool flipped);
    void draw(kengine::Renderer& renderer, const kengine::AffineTransform& nodeToWorld) override;

    const std::vector<kengine::Vec2>& getVertices() const { return m_vecVertices; }
    const std::vector<kengine::Vec2>& getTexCoords() const { return m_vecTexCoords; }
    int getVertexCount() const { return m_nVertexCount; }
    const std::string& getTheme() const { return m_strTheme; }
    std::string texturePath() const { return m_strTheme + "/surface.png"; }

    // Pixels the band stands out of the ground.
    static constexpr float kOutset = 10.0f;

private:
    std::vector<kengine::Vec2> m_vecVertices;
    std::vector<kengine::Vec2> m_vecTexCoords;
    int m_nVertexCount = 0;
    std::string m_strTheme;
    TexturedStrip::Index m_index;
    std::string m_strTexturePath;
};
