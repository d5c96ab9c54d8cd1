// A textured quad: a rectangle of a texture (in texture pixels, y down from the top row), tinted by the
// node colour and faded by its opacity. A rectangle wider than the texture samples outside [0, 1], which
// repeats when the texture wraps.
#pragma once

#include <string>

#include "engine/render/Renderer.h"
#include "engine/scene/Node.h"

namespace kengine {

class Texture2D;

class Sprite : public Node {
public:
    static Sprite* create();
    // Null when the picture is missing (logged once by the texture cache).
    static Sprite* create(const std::string& filename);
    static Sprite* create(const std::string& filename, const Rect& rect);
    static Sprite* createWithTexture(Texture2D* texture);
    static Sprite* createWithTexture(Texture2D* texture, const Rect& rect);

    bool init() override;
    bool initWithTexture(Texture2D* texture);
    bool initWithTexture(Texture2D* texture, const Rect& rect);

    // Takes the whole texture as the rectangle.
    void setTexture(Texture2D* texture);
    void setTexture(const std::string& filename);
    Texture2D* getTexture() const { return m_texture.get(); }
    void setTextureRect(const Rect& rect);
    const Rect& getTextureRect() const { return m_rect; }

    void setFlipX(bool f) { m_flipX = f; }
    void setFlipY(bool f) { m_flipY = f; }
    bool isFlipX() const { return m_flipX; }
    bool isFlipY() const { return m_flipY; }
    void setBlendMode(BlendMode b) { m_blend = b; }
    BlendMode getBlendMode() const { return m_blend; }

    void draw(Renderer& renderer, const AffineTransform& nodeToWorld) override;
    // The four corners as drawn (bottom-left, bottom-right, top-left, top-right), for tests and subclasses.
    void buildQuad(const AffineTransform& nodeToWorld, Vertex out[4]) const;

protected:
    RefPtr<Texture2D> m_texture;
    Rect m_rect;
    bool m_flipX = false, m_flipY = false;
    BlendMode m_blend = BlendMode::Alpha;
};

}  // namespace kengine
