#include "game/bodynode/PlainBodiesNode.h"

#include <cmath>

#include "engine/scene/DrawNode.h"
#include "game/levelsvg/GameNodeTypes.h"

using namespace kengine;

namespace {

Color4F toColor4F(const Color4B& c) {
    return Color4F(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f);
}

Vec2 pixels(const b2Vec2& p) { return Vec2(p.x * PTM_RATIO, p.y * PTM_RATIO); }

const float kOutlinePixels = 2.0f;
const float kLinePixels = 4.0f;  // half the width of an open outline

}  // namespace

PlainBodiesNode* PlainBodiesNode::create(const Color4B& fill, const Color4B& outline) {
    auto* n = new PlainBodiesNode();
    if (n->init(fill, outline)) return static_cast<PlainBodiesNode*>(n->autorelease());
    n->release();
    return nullptr;
}

bool PlainBodiesNode::init(const Color4B& fill, const Color4B& outline) {
    if (!Node::init()) return false;
    m_fill = toColor4F(fill);
    m_outline = toColor4F(outline);
    m_pDrawNode = DrawNode::create();
    addChild(m_pDrawNode);
    return true;
}

void PlainBodiesNode::refresh() {
    m_pDrawNode->clear();
    for (const b2Body* body : m_vecBodies) {
        const b2Transform& xf = body->GetTransform();
        // A path's edges in order: one closed loop is filled like a polygon, anything else is lines.
        std::vector<Vec2> chain;
        std::vector<std::pair<Vec2, Vec2>> lines;
        bool chained = true;
        for (const b2Fixture* f = body->GetFixtureList(); f; f = f->GetNext()) {
            const b2Shape* shape = f->GetShape();
            if (f->GetType() == b2Shape::e_polygon) {
                auto* poly = static_cast<const b2PolygonShape*>(shape);
                std::vector<Vec2> pts;
                for (int32 i = 0; i < poly->m_count; ++i)
                    pts.push_back(pixels(b2Mul(xf, poly->m_vertices[i])));
                m_pDrawNode->drawPolygon(pts, m_fill, kOutlinePixels, m_outline);
            } else if (f->GetType() == b2Shape::e_circle) {
                auto* circle = static_cast<const b2CircleShape*>(shape);
                b2Vec2 centre = b2Mul(xf, circle->m_p);
                float r = circle->m_radius;
                std::vector<Vec2> pts;
                const int kSides = 32;
                for (int i = 0; i < kSides; ++i) {
                    float t = 2.0f * float(M_PI) * float(i) / kSides;
                    pts.push_back(pixels(centre + b2Vec2(r * std::cos(t), r * std::sin(t))));
                }
                m_pDrawNode->drawPolygon(pts, m_fill, kOutlinePixels, m_outline);
                m_pDrawNode->drawSegment(pixels(centre), pixels(centre + r * xf.q.GetXAxis()),
                                         kOutlinePixels / 2, m_outline);
            } else if (f->GetType() == b2Shape::e_edge) {
                auto* edge = static_cast<const b2EdgeShape*>(shape);
                Vec2 a = pixels(b2Mul(xf, edge->m_vertex1)), b = pixels(b2Mul(xf, edge->m_vertex2));
                lines.emplace_back(a, b);
            }
        }
        // The reader creates a path's edges in order, and Box2D lists fixtures newest first.
        for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
            if (chain.empty())
                chain.push_back(it->first);
            else if ((chain.back() - it->first).length() > 1.0f)
                chained = false;
            chain.push_back(it->second);
        }
        bool closed = chained && chain.size() >= 4 && (chain.front() - chain.back()).length() <= 1.0f;
        if (closed) {
            chain.pop_back();
            m_pDrawNode->drawPolygon(chain, m_fill, kOutlinePixels, m_outline);
            continue;
        }
        for (const auto& l : lines) m_pDrawNode->drawSegment(l.first, l.second, kLinePixels, m_outline);
        for (const auto& l : lines)
            m_pDrawNode->drawSegment(l.first, l.second, kLinePixels - kOutlinePixels, m_fill);
    }
}

void PlainBodiesNode::visit(Renderer& renderer, const AffineTransform& parentToWorld) {
    if (m_vecBodies.empty()) return;
    refresh();
    Node::visit(renderer, parentToWorld);
}
