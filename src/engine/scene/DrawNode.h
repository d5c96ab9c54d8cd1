// Untextured shapes kept until clear(): dots, thick segments, filled polygons with an optional border.
// Coordinates are in the node's space.
#pragma once

#include <vector>

#include "engine/render/Renderer.h"
#include "engine/scene/Node.h"

namespace kengine {

class DrawNode : public Node {
public:
    static DrawNode* create();
    bool init() override { return true; }

    void drawDot(const Vec2& center, float radius, const Color4F& color);
    void drawSegment(const Vec2& a, const Vec2& b, float radius, const Color4F& color);
    // Convex or concave simple polygon; the fill is triangulated as a fan (convex) or by ear clipping.
    void drawPolygon(const std::vector<Vec2>& points, const Color4F& fill, float borderWidth,
                     const Color4F& borderColor);
    void drawRect(const Vec2& origin, const Vec2& dest, const Color4F& fill);
    void clear();
    bool isEmpty() const { return m_triangles.empty(); }

    void draw(Renderer& renderer, const AffineTransform& nodeToWorld) override;

private:
    void addTriangle(const Vec2& a, const Vec2& b, const Vec2& c, const Color4F& col);
    struct Tri {
        Vec2 p[3];
        Color4B c;
    };
    std::vector<Tri> m_triangles;
};

}  // namespace kengine
