#include "game/debug/B2DebugDraw.h"

#include <cmath>
#include <vector>

#include "engine/scene/DrawNode.h"

using namespace kengine;

namespace {

const float kLineRadius = 1.0f;  // pixels
const int kCircleSegments = 16;

Color4F colour(const b2Color& c, float alpha) { return Color4F(c.r, c.g, c.b, alpha); }

}  // namespace

void B2DebugDraw::DrawPolygon(const b2Vec2* v, int32 count, const b2Color& color) {
    if (!m_pTarget) return;
    for (int32 i = 0; i < count; ++i) DrawSegment(v[i], v[(i + 1) % count], color);
}

void B2DebugDraw::DrawSolidPolygon(const b2Vec2* v, int32 count, const b2Color& color) {
    if (!m_pTarget || count < 3) return;
    std::vector<Vec2> pts;
    pts.reserve(size_t(count));
    for (int32 i = 0; i < count; ++i) pts.emplace_back(v[i].x * m_fRatio, v[i].y * m_fRatio);
    m_pTarget->drawPolygon(pts, colour(color, 0.4f), kLineRadius, colour(color, 1.0f));
}

void B2DebugDraw::DrawCircle(const b2Vec2& center, float radius, const b2Color& color) {
    if (!m_pTarget) return;
    b2Vec2 prev = center + b2Vec2(radius, 0);
    for (int i = 1; i <= kCircleSegments; ++i) {
        float t = 2.0f * b2_pi * float(i) / kCircleSegments;
        b2Vec2 p = center + radius * b2Vec2(std::cos(t), std::sin(t));
        DrawSegment(prev, p, color);
        prev = p;
    }
}

void B2DebugDraw::DrawSolidCircle(const b2Vec2& center, float radius, const b2Vec2& axis,
                                  const b2Color& color) {
    if (!m_pTarget) return;
    m_pTarget->drawDot(Vec2(center.x * m_fRatio, center.y * m_fRatio), radius * m_fRatio,
                       colour(color, 0.4f));
    DrawCircle(center, radius, color);
    DrawSegment(center, center + radius * axis, color);
}

void B2DebugDraw::DrawSegment(const b2Vec2& p1, const b2Vec2& p2, const b2Color& color) {
    if (!m_pTarget) return;
    m_pTarget->drawSegment(Vec2(p1.x * m_fRatio, p1.y * m_fRatio), Vec2(p2.x * m_fRatio, p2.y * m_fRatio),
                           kLineRadius, colour(color, 1.0f));
}

void B2DebugDraw::DrawTransform(const b2Transform& xf) {
    const float axis = 0.4f;  // metres
    DrawSegment(xf.p, xf.p + axis * xf.q.GetXAxis(), b2Color(1, 0, 0));
    DrawSegment(xf.p, xf.p + axis * xf.q.GetYAxis(), b2Color(0, 1, 0));
}

void B2DebugDraw::DrawPoint(const b2Vec2& p, float size, const b2Color& color) {
    if (!m_pTarget) return;
    m_pTarget->drawDot(Vec2(p.x * m_fRatio, p.y * m_fRatio), size * 0.5f, colour(color, 1.0f));
}
