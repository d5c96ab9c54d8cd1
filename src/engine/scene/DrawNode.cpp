#include "engine/scene/DrawNode.h"

#include <algorithm>
#include <cmath>

namespace kengine {

DrawNode* DrawNode::create() { return createAutoreleased<DrawNode>(); }

void DrawNode::addTriangle(const Vec2& a, const Vec2& b, const Vec2& c, const Color4F& col) {
    m_triangles.push_back(Tri{{a, b, c}, col.toColor4B()});
}

void DrawNode::drawDot(const Vec2& center, float radius, const Color4F& color) {
    const int segments = std::max(8, std::min(48, int(radius * 0.75f)));
    Vec2 prev = center + Vec2(radius, 0);
    for (int i = 1; i <= segments; ++i) {
        float a = 2 * kPi * i / segments;
        Vec2 p = center + Vec2(std::cos(a) * radius, std::sin(a) * radius);
        addTriangle(center, prev, p, color);
        prev = p;
    }
}

void DrawNode::drawSegment(const Vec2& a, const Vec2& b, float radius, const Color4F& color) {
    Vec2 d = b - a;
    float len = d.length();
    if (len <= 0) {
        drawDot(a, radius, color);
        return;
    }
    Vec2 n = Vec2(-d.y, d.x) * (radius / len);
    addTriangle(a - n, b - n, a + n, color);
    addTriangle(a + n, b - n, b + n, color);
    drawDot(a, radius, color);
    drawDot(b, radius, color);
}

static bool isConvex(const std::vector<Vec2>& p) {
    int sign = 0;
    size_t n = p.size();
    for (size_t i = 0; i < n; ++i) {
        float c = (p[(i + 1) % n] - p[i]).cross(p[(i + 2) % n] - p[(i + 1) % n]);
        if (c == 0) continue;
        int s = c > 0 ? 1 : -1;
        if (sign == 0) sign = s;
        else if (s != sign) return false;
    }
    return true;
}

static bool pointInTriangle(const Vec2& p, const Vec2& a, const Vec2& b, const Vec2& c) {
    float d1 = (b - a).cross(p - a), d2 = (c - b).cross(p - b), d3 = (a - c).cross(p - c);
    bool neg = d1 < 0 || d2 < 0 || d3 < 0, pos = d1 > 0 || d2 > 0 || d3 > 0;
    return !(neg && pos);
}

void DrawNode::drawPolygon(const std::vector<Vec2>& pts, const Color4F& fill, float borderWidth,
                           const Color4F& borderColor) {
    size_t n = pts.size();
    if (n < 3) return;
    if (fill.a > 0) {
        if (isConvex(pts)) {
            for (size_t i = 1; i + 1 < n; ++i) addTriangle(pts[0], pts[i], pts[i + 1], fill);
        } else {
            // Ear clipping on a counter-clockwise copy.
            std::vector<Vec2> v = pts;
            float area = 0;
            for (size_t i = 0; i < n; ++i) area += v[i].cross(v[(i + 1) % n]);
            if (area < 0) std::reverse(v.begin(), v.end());
            size_t guard = 0;
            while (v.size() > 3 && guard++ < n * n) {
                bool clipped = false;
                for (size_t i = 0; i < v.size(); ++i) {
                    const Vec2& a = v[(i + v.size() - 1) % v.size()];
                    const Vec2& b = v[i];
                    const Vec2& c = v[(i + 1) % v.size()];
                    if ((b - a).cross(c - b) <= 0) continue;
                    bool inside = false;
                    for (size_t j = 0; j < v.size() && !inside; ++j) {
                        const Vec2& q = v[j];
                        if (&q == &a || &q == &b || &q == &c) continue;
                        inside = pointInTriangle(q, a, b, c);
                    }
                    if (inside) continue;
                    addTriangle(a, b, c, fill);
                    v.erase(v.begin() + static_cast<long>(i));
                    clipped = true;
                    break;
                }
                if (!clipped) break;
            }
            if (v.size() == 3) addTriangle(v[0], v[1], v[2], fill);
        }
    }
    if (borderWidth > 0 && borderColor.a > 0)
        for (size_t i = 0; i < n; ++i) drawSegment(pts[i], pts[(i + 1) % n], borderWidth, borderColor);
}

void DrawNode::drawRect(const Vec2& o, const Vec2& d, const Color4F& fill) {
    drawPolygon({o, Vec2(d.x, o.y), d, Vec2(o.x, d.y)}, fill, 0, fill);
}

void DrawNode::clear() { m_triangles.clear(); }

void DrawNode::draw(Renderer& r, const AffineTransform& t) {
    if (m_triangles.empty()) return;
    float op = getDisplayedOpacity() / 255.0f;
    std::vector<Vertex> verts;
    std::vector<uint16_t> idx;
    auto flush = [&] {
        if (verts.empty()) return;
        r.drawTriangles(nullptr, verts.data(), verts.size(), idx.data(), idx.size(), BlendMode::Alpha);
        verts.clear();
        idx.clear();
    };
    for (const Tri& tri : m_triangles) {
        if (verts.size() + 3 > 65535) flush();
        for (int k = 0; k < 3; ++k) {
            Vertex v;
            Vec2 p = t.apply(tri.p[k]);
            v.x = p.x;
            v.y = p.y;
            v.color = tri.c;
            v.color.a = static_cast<uint8_t>(tri.c.a * op + 0.5f);
            idx.push_back(static_cast<uint16_t>(verts.size()));
            verts.push_back(v);
        }
    }
    flush();
}

}  // namespace kengine
