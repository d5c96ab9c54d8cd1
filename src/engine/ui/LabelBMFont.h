// A text label drawn from a bitmap font (BMFont descriptor plus page pictures): one textured quad per
// glyph, placed by the font's offsets, advances and kerning, tinted by the node colour and faded by its
// opacity. "\n" starts a line; a width above zero wraps lines at spaces (a word is never split) and the
// alignment places each line inside that width, or inside the widest line when there is no width.
// A font that cannot be read is logged once by the font reader; the label then shows nothing.
//
//   auto* coins = LabelBMFont::create("0", "fonts/hud.fnt");
//   coins->setString("1250");
#pragma once

#include <string>
#include <vector>

#include "engine/render/Renderer.h"
#include "engine/scene/Node.h"
#include "engine/ui/TextAlignment.h"

namespace kengine {

class BMFontConfiguration;
class Texture2D;

class LabelBMFont : public Node {
public:
    static LabelBMFont* create();
    // Never null: a missing font gives an empty label that can still be positioned and bound.
    static LabelBMFont* create(const std::string& text, const std::string& fntFile, float width = 0,
                               TextHAlignment alignment = TextHAlignment::Left);
    bool init() override;
    bool initWithString(const std::string& text, const std::string& fntFile, float width,
                        TextHAlignment alignment);

    // Lays the text out again only when it differs.
    void setString(const std::string& text);
    const std::string& getString() const { return m_text; }
    void setFntFile(const std::string& fntFile);
    const std::string& getFntFile() const { return m_fntFile; }
    void setWidth(float width);
    float getWidth() const { return m_width; }
    void setAlignment(TextHAlignment a);
    TextHAlignment getAlignment() const { return m_alignment; }
    BMFontConfiguration* getConfiguration() const { return m_config.get(); }

    // One laid-out glyph: where it goes (node space, y up) and which pixels of which page it shows.
    struct Glyph {
        int page = 0;
        Rect dest;
        Rect texRect;  // texture pixels, y down
    };
    const std::vector<Glyph>& getGlyphs() const { return m_glyphs; }

    void setBlendMode(BlendMode b) { m_blend = b; }
    void draw(Renderer& renderer, const AffineTransform& nodeToWorld) override;

private:
    void layout();
    std::vector<std::string> wrappedLines() const;

    std::string m_text;
    std::string m_fntFile;
    float m_width = 0;
    TextHAlignment m_alignment = TextHAlignment::Left;
    RefPtr<BMFontConfiguration> m_config;
    std::vector<RefPtr<Texture2D>> m_pages;
    std::vector<Glyph> m_glyphs;
    BlendMode m_blend = BlendMode::Alpha;
};

}  // namespace kengine
