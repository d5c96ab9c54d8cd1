// A text label drawn with a TrueType font through SDL2_ttf. The text is rendered once into a texture
// (white glyphs, so the node colour tints it at draw time) and shown as a sprite; it is rendered again only
// when something that changes the picture changes. Font names: "Arial" is Liberation Sans, "Arial-BoldMT" and
// "Arial Bold" its bold face, a name that is a font file in the resource search paths is used as is, and
// anything else falls back to DejaVu Sans. Characters the font lacks are drawn with system fallback fonts
// found through fontconfig (CJK, emoji; colour glyphs in their own colours, bitmap-only emoji scaled to the
// line); a character no font has shows one replacement mark. A font that cannot be opened is logged once;
// the label then shows nothing. Needs no GL context: the texture keeps its pixels and the renderer uploads
// it on use.
//
//   auto* hint = LabelTTF::create("Tap to start", "Arial", 64);
//   hint->enableStroke(Color3B::black(), 2);
//   hint->setColor(Color3B(255, 200, 0));
#pragma once

#include <string>

#include "engine/scene/Sprite.h"
#include "engine/ui/TextAlignment.h"

namespace kengine {

class LabelTTF : public Sprite {
public:
    // fontSize in design units (pixels of the glyph box). dimensions (0, 0) = as large as the text; a width
    // wraps lines at word boundaries; a height fixes the box, the text placed by the vertical alignment.
    static LabelTTF* create(const std::string& text, const std::string& fontName, float fontSize,
                            const Size& dimensions = Size(),
                            TextHAlignment hAlignment = TextHAlignment::Center,
                            TextVAlignment vAlignment = TextVAlignment::Top);
    bool initWithString(const std::string& text, const std::string& fontName, float fontSize,
                        const Size& dimensions, TextHAlignment hAlignment, TextVAlignment vAlignment);

    // UTF-8; "\n" starts a new line. Renders again only when the text differs.
    void setString(const std::string& text);
    const std::string& getString() const { return m_text; }

    void setFontName(const std::string& fontName);
    const std::string& getFontName() const { return m_fontName; }
    void setFontSize(float size);
    float getFontSize() const { return m_fontSize; }
    void setDimensions(const Size& dimensions);
    const Size& getDimensions() const { return m_dimensions; }
    void setHorizontalAlignment(TextHAlignment a);
    TextHAlignment getHorizontalAlignment() const { return m_hAlignment; }
    void setVerticalAlignment(TextVAlignment a);
    TextVAlignment getVerticalAlignment() const { return m_vAlignment; }

    // An outline of width design units drawn under the glyphs in the given colour. The node colour tints
    // the whole picture, so a black stroke stays black whatever the tint.
    void enableStroke(const Color3B& color, float width);
    void disableStroke();
    bool isStrokeEnabled() const { return m_strokeEnabled; }

    // Lines wider than this (design units; 0: no limit) are cut and end with an ellipsis.
    void setEllipsisWidth(float width);
    float getEllipsisWidth() const { return m_ellipsisWidth; }

    // Colour glyphs (emoji), drawn over the tinted text in their own colours; null when there are none.
    Texture2D* getColourTexture() const { return m_colourTexture.get(); }
    void draw(Renderer& renderer, const AffineTransform& nodeToWorld) override;

    // The width in design units the text (one line) takes in this label's font and size.
    float measureWidth(const std::string& line) const;

    // Closes the cached fonts (before TTF_Quit at shutdown); labels already rendered keep their pictures.
    static void purgeFontCache();

    // The font file a name resolves to (full path), or "" when none of the candidates exists.
    static std::string resolveFontPath(const std::string& fontName);

private:
    void render();

    std::string m_text;
    std::string m_fontName;
    float m_fontSize = 12;
    Size m_dimensions;
    TextHAlignment m_hAlignment = TextHAlignment::Center;
    TextVAlignment m_vAlignment = TextVAlignment::Top;
    bool m_strokeEnabled = false;
    Color3B m_strokeColor = Color3B::black();
    float m_strokeWidth = 0;
    float m_ellipsisWidth = 0;
    RefPtr<Texture2D> m_colourTexture;
    bool m_initialised = false;
};

}  // namespace kengine
