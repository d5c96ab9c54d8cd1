// A nine-slice sprite: a picture cut by its cap insets into corners that keep their size, edges that
// stretch along one axis and a centre that stretches along both, so a small picture can frame any
// content size. Cap insets are in texture pixels relative to the picture's rectangle, origin at its top
// left (y down, as the picture is stored); zero insets mean the middle third in each direction.
//
//   auto* bg = Scale9Sprite::create("multi/multi_bar_bg.png");
//   bg->setPreferredSize(Size(600, 400));
#pragma once

#include <string>

#include "engine/render/Renderer.h"
#include "engine/scene/Node.h"

namespace kengine {

class Texture2D;

class Scale9Sprite : public Node {
public:
    static Scale9Sprite* create();
    // Null when the picture is missing (logged once by the texture cache).
    static Scale9Sprite* create(const std::string& file, const Rect& capInsets = Rect());
    static Scale9Sprite* create(const std::string& file, const Rect& rect, const Rect& capInsets);
    static Scale9Sprite* createWithTexture(Texture2D* texture, const Rect& capInsets = Rect());

    bool init() override;
    bool initWithTexture(Texture2D* texture, const Rect& rect, const Rect& capInsets);

    // Replaces the picture (whole texture), keeping the content size when one was set.
    bool setTexture(const std::string& file);
    void setTexture(Texture2D* texture);
    Texture2D* getTexture() const { return m_texture.get(); }

    void setCapInsets(const Rect& insets) { m_capInsets = insets; }
    const Rect& getCapInsets() const { return m_capInsets; }
    // The picture's own size (its rectangle).
    Size getOriginalSize() const { return m_rect.size; }
    void setPreferredSize(const Size& s) { setContentSize(s); }
    Size getPreferredSize() const { return getContentSize(); }

    void setBlendMode(BlendMode b) { m_blend = b; }

    void draw(Renderer& renderer, const AffineTransform& nodeToWorld) override;
    // The 36 vertices (9 cells × 4 corners, each BL, BR, TL, TR) as drawn, for tests and subclasses.
    void buildVertices(const AffineTransform& nodeToWorld, Vertex out[36]) const;

private:
    RefPtr<Texture2D> m_texture;
    Rect m_rect;
    Rect m_capInsets;
    BlendMode m_blend = BlendMode::Alpha;
};

}  // namespace kengine
