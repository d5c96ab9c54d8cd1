// B2DebugDraw: Box2D's debug drawer, painting the world's shapes and joints into an engine DrawNode at
// a fixed number of pixels per metre (world metres to game-layer pixels).
#pragma once

#include <box2d/box2d.h>

namespace kengine {
class DrawNode;
}

class B2DebugDraw : public b2Draw {
public:
    explicit B2DebugDraw(float pixelsPerMetre) : m_fRatio(pixelsPerMetre) {}
    // Not owned; drawing goes nowhere while null.
    void setTarget(kengine::DrawNode* target) { m_pTarget = target; }

    void DrawPolygon(const b2Vec2* vertices, int32 count, const b2Color& color) override;
    void DrawSolidPolygon(const b2Vec2* vertices, int32 count, const b2Color& color) override;
    void DrawCircle(const b2Vec2& center, float radius, const b2Color& color) override;
    void DrawSolidCircle(const b2Vec2& center, float radius, const b2Vec2& axis,
                         const b2Color& color) override;
    void DrawSegment(const b2Vec2& p1, const b2Vec2& p2, const b2Color& color) override;
    void DrawTransform(const b2Transform& xf) override;
    void DrawPoint(const b2Vec2& p, float size, const b2Color& color) override;

private:
    kengine::DrawNode* m_pTarget = nullptr;
    float m_fRatio;
};
