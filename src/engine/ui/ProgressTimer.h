// A bar progress indicator: shows the part of a sprite that a percentage (0–100) uncovers. The bar
// grows from the midpoint (in the sprite's unit square, (0, 0) bottom left) along the axes whose change
// rate is 1; an axis with rate 0 always shows whole. Midpoint (0, 0.5) with rate (1, 0) fills from the
// left. The sprite is kept (not a child) and drawn with its own texture rectangle, colour and flip; tint
// it through getSprite().
//
//   auto* gauge = ProgressTimer::create(Sprite::create("ui/play_power_bg2.png"));
//   gauge->setMidpoint(Vec2(0, 0.5f));
//   gauge->setBarChangeRate(Vec2(1, 0));
//   gauge->setPercentage(40);
#pragma once

#include "engine/render/Renderer.h"
#include "engine/scene/Node.h"

namespace kengine {

class Sprite;

enum class ProgressTimerType { Bar };

class ProgressTimer : public Node {
public:
    // Null when sprite is null.
    static ProgressTimer* create(Sprite* sprite);
    bool initWithSprite(Sprite* sprite);

    void setType(ProgressTimerType t) { m_type = t; }
    ProgressTimerType getType() const { return m_type; }
    // Clamped to [0, 100].
    void setPercentage(float p);
    float getPercentage() const { return m_percentage; }
    void setMidpoint(const Vec2& m);
    const Vec2& getMidpoint() const { return m_midpoint; }
    // Each component clamped to [0, 1].
    void setBarChangeRate(const Vec2& r);
    const Vec2& getBarChangeRate() const { return m_barChangeRate; }

    void setSprite(Sprite* sprite);
    Sprite* getSprite() const { return m_sprite.get(); }
    void setColor(const Color3B& c) override;
    void setOpacity(uint8_t o) override;

    // The shown rectangle in the sprite's unit square (y up).
    Rect visibleUnitRect() const;
    void draw(Renderer& renderer, const AffineTransform& nodeToWorld) override;
    // The quad as drawn (BL, BR, TL, TR); false when nothing shows.
    bool buildQuad(const AffineTransform& nodeToWorld, Vertex out[4]) const;

private:
    RefPtr<Sprite> m_sprite;
    ProgressTimerType m_type = ProgressTimerType::Bar;
    float m_percentage = 0;
    Vec2 m_midpoint{0.5f, 0.5f};
    Vec2 m_barChangeRate{1, 1};
};

}  // namespace kengine
