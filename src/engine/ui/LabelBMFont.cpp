#include "engine/ui/LabelBMFont.h"

#include <algorithm>

#include "engine/render/QuadBatch.h"
#include "engine/render/Texture2D.h"
#include "engine/render/TextureCache.h"
#include "engine/ui/BMFontConfiguration.h"

namespace kengine {

LabelBMFont* LabelBMFont::create() { return createAutoreleased<LabelBMFont>(); }

LabelBMFont* LabelBMFont::create(const std::string& text, const std::string& fntFile, float width,
                                 TextHAlignment alignment) {
    auto* l = new LabelBMFont();
    if (l->initWithString(text, fntFile, width, alignment))
        return static_cast<LabelBMFont*>(l->autorelease());
    l->release();
    return nullptr;
}

bool LabelBMFont::init() {
    setAnchorPoint(Vec2(0.5f, 0.5f));
    return true;
}

bool LabelBMFont::initWithString(const std::string& text, const std::string& fntFile, float width,
                                 TextHAlignment alignment) {
    init();
    m_text = text;
    m_width = width;
    m_alignment = alignment;
    setFntFile(fntFile);
    return true;
}

void LabelBMFont::setString(const std::string& text) {
    if (text == m_text) return;
    m_text = text;
    layout();
}

void LabelBMFont::setFntFile(const std::string& fntFile) {
    m_fntFile = fntFile;
    m_config = fntFile.empty() ? nullptr : BMFontConfiguration::create(fntFile);
    m_pages.clear();
    if (m_config) {
        for (int i = 0; i < m_config->getPageCount(); ++i)
            m_pages.emplace_back(TextureCache::getInstance().addImage(m_config->getPageFile(i)));
    }
    layout();
}

void LabelBMFont::setWidth(float width) {
    if (width == m_width) return;
    m_width = width;
    layout();
}

void LabelBMFont::setAlignment(TextHAlignment a) {
    if (a == m_alignment) return;
    m_alignment = a;
    layout();
}

std::vector<std::string> LabelBMFont::wrappedLines() const {
    std::vector<std::string> lines;
    size_t start = 0;
    while (true) {
        size_t nl = m_text.find('\n', start);
        std::string line = m_text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
        if (m_width > 0 && m_config && float(m_config->getTextWidth(line)) > m_width) {
            std::string current;
            size_t i = 0;
            while (i <= line.size()) {
                size_t sp = line.find(' ', i);
                if (sp == std::string::npos) sp = line.size();
                const std::string word = line.substr(i, sp - i);
                const std::string candidate = current.empty() ? word : current + " " + word;
                if (!current.empty() && float(m_config->getTextWidth(candidate)) > m_width) {
                    lines.push_back(current);
                    current = word;
                } else {
                    current = candidate;
                }
                i = sp + 1;
            }
            lines.push_back(current);
        } else {
            lines.push_back(line);
        }
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    return lines;
}

void LabelBMFont::layout() {
    m_glyphs.clear();
    if (!m_config) {
        setContentSize(Size());
        return;
    }
    const std::vector<std::string> lines = wrappedLines();
    // Each line decoded once, for its width and its glyphs.
    std::vector<std::u32string> decoded;
    decoded.reserve(lines.size());
    std::vector<int> widths;
    widths.reserve(lines.size());
    int widest = 0;
    for (const std::string& l : lines) {
        decoded.push_back(BMFontConfiguration::decodeUtf8(l));
        widths.push_back(m_config->getTextWidth(decoded.back()));
        widest = std::max(widest, widths.back());
    }
    const float boxWidth = std::max(m_width, float(widest));
    const float lineHeight = float(m_config->getLineHeight());
    const float height = lineHeight * float(lines.size());

    for (size_t li = 0; li < lines.size(); ++li) {
        float pen = 0;
        if (m_alignment == TextHAlignment::Center)
            pen = (boxWidth - float(widths[li])) / 2;
        else if (m_alignment == TextHAlignment::Right)
            pen = boxWidth - float(widths[li]);
        const float lineTop = height - float(li) * lineHeight;
        uint32_t prev = 0;
        bool havePrev = false;
        for (char32_t c : decoded[li]) {
            const BMFontGlyph* g = m_config->getGlyph(uint32_t(c));
            if (!g) {
                havePrev = false;
                continue;
            }
            if (havePrev) pen += float(m_config->getKerningAmount(prev, uint32_t(c)));
            if (g->width > 0 && g->height > 0) {
                Glyph q;
                q.page = g->page;
                const float top = lineTop - float(g->yoffset);
                q.dest =
                    Rect(pen + float(g->xoffset), top - float(g->height), float(g->width), float(g->height));
                q.texRect = Rect(float(g->x), float(g->y), float(g->width), float(g->height));
                m_glyphs.push_back(q);
            }
            pen += float(g->xadvance);
            prev = uint32_t(c);
            havePrev = true;
        }
    }
    setContentSize(Size(boxWidth, lines.size() == 1 && m_text.empty() ? 0 : height));
}

void LabelBMFont::draw(Renderer& r, const AffineTransform& t) {
    const uint8_t opacity = getDisplayedOpacity();
    if (m_glyphs.empty() || opacity == 0) return;
    const Color4B color(m_color, opacity);
    for (size_t page = 0; page < m_pages.size(); ++page) {
        Texture2D* tex = m_pages[page].get();
        if (!tex) continue;
        const float tw = float(tex->getPixelsWide()), th = float(tex->getPixelsHigh());
        QuadBatch batch(r, tex, m_blend);
        for (const Glyph& g : m_glyphs) {
            if (size_t(g.page) != page) continue;
            const Vec2 p[4] = {
                t.apply({g.dest.getMinX(), g.dest.getMinY()}), t.apply({g.dest.getMaxX(), g.dest.getMinY()}),
                t.apply({g.dest.getMinX(), g.dest.getMaxY()}), t.apply({g.dest.getMaxX(), g.dest.getMaxY()})};
            batch.add(p, g.texRect.getMinX() / tw, g.texRect.getMinY() / th, g.texRect.getMaxX() / tw,
                      g.texRect.getMaxY() / th, color);
        }
    }
}

}  // namespace kengine
