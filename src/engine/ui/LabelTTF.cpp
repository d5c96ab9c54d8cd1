#include "engine/ui/LabelTTF.h"

#include <SDL.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <tuple>
#include <vector>

#include "engine/base/FileUtils.h"
#include "engine/base/Log.h"
#include "engine/render/Image.h"
#include "engine/render/Texture2D.h"
#include "engine/ui/FontFallback.h"
#include "engine/ui/Utf8.h"

namespace kengine {

namespace {

const char* const kRegularFont = "fonts/LiberationSans-Regular.ttf";
const char* const kBoldFont = "fonts/LiberationSans-Bold.ttf";
const char* const kFallbackFont = "fonts/DejaVuSans.ttf";

bool ensureTTF() {
    static bool ok = [] {
        if (TTF_WasInit() || TTF_Init() == 0) return true;
        log("LabelTTF: TTF_Init failed: %s", TTF_GetError());
        return false;
    }();
    return ok;
}

// Fonts stay open until purged: a game uses a handful of (file, face, size) triples.
std::map<std::tuple<std::string, int, int>, TTF_Font*>& openFonts() {
    static std::map<std::tuple<std::string, int, int>, TTF_Font*> fonts;
    return fonts;
}

TTF_Font* fontFor(const std::string& path, int size, int faceIndex = 0) {
    auto& fonts = openFonts();
    static std::set<std::pair<std::string, int>> failed;
    auto key = std::make_tuple(path, faceIndex, size);
    auto it = fonts.find(key);
    if (it != fonts.end()) return it->second;
    if (failed.count({path, faceIndex}) || !ensureTTF()) return nullptr;
    TTF_Font* f = TTF_OpenFontIndex(path.c_str(), size, faceIndex);
    if (!f) {
        log("LabelTTF: cannot open font %s (face %d): %s", path.c_str(), faceIndex, TTF_GetError());
        failed.insert({path, faceIndex});
        return nullptr;
    }
    fonts[key] = f;
    return f;
}

struct Canvas {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
    void resize(int w, int h) {
        width = w;
        height = h;
        rgba.assign(size_t(w) * size_t(h) * 4, 0);
    }
};

// A run as straight-alpha RGBA, or empty when it has no glyphs.
Canvas renderText(TTF_Font* font, const std::string& text, SDL_Color color) {
    Canvas c;
    if (text.empty()) return c;
    SDL_Surface* s = TTF_RenderUTF8_Blended(font, text.c_str(), color);
    if (!s) return c;
    SDL_Surface* conv = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(s);
    if (!conv) return c;
    c.resize(conv->w, conv->h);
    SDL_LockSurface(conv);
    for (int y = 0; y < conv->h; ++y)
        std::copy_n(static_cast<const uint8_t*>(conv->pixels) + size_t(y) * conv->pitch, size_t(conv->w) * 4,
                    c.rgba.data() + size_t(y) * conv->w * 4);
    SDL_UnlockSurface(conv);
    SDL_FreeSurface(conv);
    return c;
}

// Area-averaged downscale (premultiplied while summing, so edges keep their colour).
Canvas downscale(const Canvas& src, float scale) {
    Canvas dst;
    const int w = std::max(1, int(std::lround(src.width * scale))),
              h = std::max(1, int(std::lround(src.height * scale)));
    dst.resize(w, h);
    const float fx = float(src.width) / w, fy = float(src.height) / h;
    for (int y = 0; y < h; ++y) {
        const int y0 = int(y * fy), y1 = std::max(y0 + 1, std::min(src.height, int(std::ceil((y + 1) * fy))));
        for (int x = 0; x < w; ++x) {
            const int x0 = int(x * fx),
                      x1 = std::max(x0 + 1, std::min(src.width, int(std::ceil((x + 1) * fx))));
            float sum[4] = {0, 0, 0, 0};
            int n = 0;
            for (int sy = y0; sy < y1; ++sy)
                for (int sx = x0; sx < x1; ++sx) {
                    const uint8_t* p = &src.rgba[(size_t(sy) * src.width + sx) * 4];
                    const float a = p[3] / 255.0f;
                    for (int k = 0; k < 3; ++k) sum[k] += p[k] * a;
                    sum[3] += a;
                    ++n;
                }
            uint8_t* d = &dst.rgba[(size_t(y) * w + x) * 4];
            if (n == 0 || sum[3] <= 0) continue;
            for (int k = 0; k < 3; ++k) d[k] = uint8_t(std::lround(std::min(255.0f, sum[k] / sum[3])));
            d[3] = uint8_t(std::lround(std::min(255.0f, 255.0f * sum[3] / n)));
        }
    }
    return dst;
}

// Whether the picture holds colour of its own (a colour font's glyphs) rather than white coverage.
bool hasOwnColour(const Canvas& c) {
    for (size_t i = 0; i + 3 < c.rgba.size(); i += 4)
        if (c.rgba[i + 3] > 0 && (c.rgba[i] != c.rgba[i + 1] || c.rgba[i + 1] != c.rgba[i + 2])) return true;
    return false;
}

// Marks that belong to the character before them: joiners, variation selectors, skin tones, the keycap.
bool attachesToPrevious(unsigned cp) {
    return cp == 0x200D || (cp >= 0xFE00 && cp <= 0xFE0F) || (cp >= 0x1F3FB && cp <= 0x1F3FF) ||
           cp == 0x20E3 || (cp >= 0xE0020 && cp <= 0xE007F) || (cp >= 0x0300 && cp <= 0x036F);
}

// A stretch of a line drawn with one font; a bitmap-only font (the emoji one) is scaled to the line.
struct Run {
    TTF_Font* font = nullptr;
    std::string text;
    float scale = 1;
};

// The font that draws the code point: the label's own, else a system fallback that has it.
TTF_Font* fontWithGlyph(TTF_Font* primary, int size, unsigned cp) {
    if (TTF_GlyphIsProvided32(primary, cp)) return primary;
    FontFace face;
    if (!FontFallback::faceFor(cp, &face)) return nullptr;
    TTF_Font* f = fontFor(face.path, size, face.index);
    return f && TTF_GlyphIsProvided32(f, cp) ? f : nullptr;
}

std::vector<Run> splitRuns(TTF_Font* primary, int size, const std::string& line) {
    std::vector<Run> runs;
    bool plain = true;
    for (char ch : line) plain = plain && static_cast<unsigned char>(ch) < 0x80;
    if (plain) {
        if (!line.empty()) runs.push_back(Run{primary, line, 1});
        return runs;
    }
    const int primaryHeight = std::max(1, TTF_FontHeight(primary));
    for (const std::string& bytes : utf8::splitCodePoints(line)) {
        const unsigned cp = utf8::decodeOne(bytes);
        if (!runs.empty() && attachesToPrevious(cp)) {
            runs.back().text += bytes;
            continue;
        }
        TTF_Font* font = fontWithGlyph(primary, size, cp);
        std::string text = bytes;
        if (!font) {
            // No font has it: one clear replacement mark instead of a font's blank box.
            text = "\xEF\xBF\xBD";
            font = fontWithGlyph(primary, size, 0xFFFD);
            if (!font) font = primary;
        }
        if (!runs.empty() && runs.back().font == font) {
            runs.back().text += text;
            continue;
        }
        const int h = TTF_FontHeight(font);
        // A font far taller than asked for has fixed bitmap sizes only: scale its glyphs to the line.
        const float scale = h > primaryHeight * 3 / 2 ? float(primaryHeight) / float(h) : 1.0f;
        runs.push_back(Run{font, text, scale});
    }
    return runs;
}

int runWidth(const Run& r) {
    int w = 0, h = 0;
    if (r.text.empty() || TTF_SizeUTF8(r.font, r.text.c_str(), &w, &h) != 0) return 0;
    return int(std::lround(w * r.scale));
}

// Source-over of src onto dst at (ox, oy), straight alpha, clipped to dst.
void composite(Canvas& dst, const Canvas& src, int ox, int oy) {
    for (int y = 0; y < src.height; ++y) {
        int dy = y + oy;
        if (dy < 0 || dy >= dst.height) continue;
        for (int x = 0; x < src.width; ++x) {
            int dx = x + ox;
            if (dx < 0 || dx >= dst.width) continue;
            const uint8_t* s = &src.rgba[(size_t(y) * src.width + x) * 4];
            uint8_t* d = &dst.rgba[(size_t(dy) * dst.width + dx) * 4];
            float sa = s[3] / 255.0f, da = d[3] / 255.0f;
            if (sa <= 0) continue;
            float oa = sa + da * (1 - sa);
            for (int k = 0; k < 3; ++k) d[k] = uint8_t(std::lround((s[k] * sa + d[k] * da * (1 - sa)) / oa));
            d[3] = uint8_t(std::lround(oa * 255.0f));
        }
    }
}

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines(1);
    for (char ch : text) {
        if (ch == '\n')
            lines.emplace_back();
        else
            lines.back() += ch;
    }
    return lines;
}

int textWidth(TTF_Font* font, int size, const std::string& s) {
    int w = 0;
    for (const Run& r : splitRuns(font, size, s)) w += runWidth(r);
    return w;
}

// A line drawn run by run on the label font's baseline: white coverage (tinted by the node colour) and
// a colour layer for colour glyphs (drawn untinted), both the same size.
struct LinePicture {
    Canvas coverage;
    Canvas colour;
    bool hasColour = false;
    int width() const { return coverage.width; }
};

LinePicture renderLine(TTF_Font* font, int size, const std::string& line, int outline,
                       SDL_Color strokeColour) {
    LinePicture out;
    std::vector<Run> runs = splitRuns(font, size, line);
    if (runs.empty()) return out;
    const SDL_Color white{255, 255, 255, 255};
    struct Piece {
        Canvas picture;
        int x, y;
        bool colour;
    };
    std::vector<Piece> pieces;
    const int ascent = TTF_FontAscent(font);
    int x = 0;
    for (const Run& r : runs) {
        Canvas fill = renderText(r.font, r.text, white);
        if (fill.width == 0) continue;
        const bool colour = hasOwnColour(fill);
        if (outline > 0 && !colour) {
            TTF_SetFontOutline(r.font, outline);
            Canvas stroke = renderText(r.font, r.text, strokeColour);
            TTF_SetFontOutline(r.font, 0);
            if (stroke.width > 0) {
                composite(stroke, fill, outline, outline);
                fill = std::move(stroke);
            }
        }
        const int runAscent = int(std::lround(TTF_FontAscent(r.font) * r.scale));
        if (r.scale != 1.0f) fill = downscale(fill, r.scale);
        // A stroked picture starts `outline` before its glyphs; an unstroked (colour) one at them.
        const bool stroked = outline > 0 && !colour;
        const int shift = stroked ? 0 : outline;
        pieces.push_back(Piece{std::move(fill), x + shift, ascent - runAscent + shift, colour});
        out.hasColour = out.hasColour || colour;
        x += pieces.back().picture.width - (stroked ? 2 * outline : 0);
    }
    if (pieces.empty()) return out;
    const int width = x + 2 * outline;
    const int height = TTF_FontHeight(font) + 2 * outline;
    out.coverage.resize(width, height);
    if (out.hasColour) out.colour.resize(width, height);
    for (const Piece& p : pieces) composite(p.colour ? out.colour : out.coverage, p.picture, p.x, p.y);
    return out;
}

// The line cut, character by character, until it and the ellipsis fit the width.
std::string ellipsize(TTF_Font* font, int size, const std::string& line, int maxWidth) {
    if (maxWidth <= 0 || textWidth(font, size, line) <= maxWidth) return line;
    std::vector<std::string> cps = utf8::splitCodePoints(line);
    const std::string ellipsis = "\xE2\x80\xA6";
    while (!cps.empty()) {
        cps.pop_back();
        std::string t;
        for (const auto& c : cps) t += c;
        while (!t.empty() && t.back() == ' ') t.pop_back();
        if (textWidth(font, size, t + ellipsis) <= maxWidth) return t + ellipsis;
    }
    return ellipsis;
}

// Greedy word wrap; a word wider than the box stays whole on its own line.
std::vector<std::string> wrapLine(TTF_Font* font, int size, const std::string& line, int maxWidth) {
    std::vector<std::string> out;
    std::string current;
    size_t i = 0;
    while (i <= line.size()) {
        size_t sp = line.find(' ', i);
        if (sp == std::string::npos) sp = line.size();
        std::string word = line.substr(i, sp - i);
        std::string candidate = current.empty() ? word : current + " " + word;
        if (!current.empty() && textWidth(font, size, candidate) > maxWidth) {
            out.push_back(current);
            current = word;
        } else {
            current = candidate;
        }
        i = sp + 1;
    }
    out.push_back(current);
    return out;
}

}  // namespace

void LabelTTF::purgeFontCache() {
    for (auto& [key, font] : openFonts()) TTF_CloseFont(font);
    openFonts().clear();
}

std::string LabelTTF::resolveFontPath(const std::string& fontName) {
    FileUtils& fu = FileUtils::getInstance();
    std::string candidate;
    if (fontName == "Arial")
        candidate = kRegularFont;
    else if (fontName == "Arial-BoldMT" || fontName == "Arial Bold")
        candidate = kBoldFont;
    else if (!fontName.empty() && fu.isFileExist(fontName))
        candidate = fontName;
    if (!candidate.empty() && fu.isFileExist(candidate)) return fu.fullPathForFilename(candidate);
    if (fu.isFileExist(kFallbackFont)) return fu.fullPathForFilename(kFallbackFont);
    return "";
}

LabelTTF* LabelTTF::create(const std::string& text, const std::string& fontName, float fontSize,
                           const Size& dimensions, TextHAlignment hAlignment, TextVAlignment vAlignment) {
    auto* l = new LabelTTF();
    if (l->initWithString(text, fontName, fontSize, dimensions, hAlignment, vAlignment))
        return static_cast<LabelTTF*>(l->autorelease());
    l->release();
    return nullptr;
}

bool LabelTTF::initWithString(const std::string& text, const std::string& fontName, float fontSize,
                              const Size& dimensions, TextHAlignment hAlignment, TextVAlignment vAlignment) {
    Sprite::init();
    m_text = text;
    m_fontName = fontName;
    m_fontSize = fontSize;
    m_dimensions = dimensions;
    m_hAlignment = hAlignment;
    m_vAlignment = vAlignment;
    m_initialised = true;
    render();
    return true;
}

void LabelTTF::setString(const std::string& text) {
    if (text == m_text) return;
    m_text = text;
    render();
}

void LabelTTF::setFontName(const std::string& fontName) {
    if (fontName == m_fontName) return;
    m_fontName = fontName;
    render();
}

void LabelTTF::setFontSize(float size) {
    if (size == m_fontSize) return;
    m_fontSize = size;
    render();
}

void LabelTTF::setDimensions(const Size& dimensions) {
    if (dimensions == m_dimensions) return;
    m_dimensions = dimensions;
    render();
}

void LabelTTF::setHorizontalAlignment(TextHAlignment a) {
    if (a == m_hAlignment) return;
    m_hAlignment = a;
    render();
}

void LabelTTF::setVerticalAlignment(TextVAlignment a) {
    if (a == m_vAlignment) return;
    m_vAlignment = a;
    render();
}

void LabelTTF::enableStroke(const Color3B& color, float width) {
    if (m_strokeEnabled && color == m_strokeColor && width == m_strokeWidth) return;
    m_strokeEnabled = width > 0;
    m_strokeColor = color;
    m_strokeWidth = width;
    render();
}

void LabelTTF::disableStroke() {
    if (!m_strokeEnabled) return;
    m_strokeEnabled = false;
    render();
}

float LabelTTF::measureWidth(const std::string& line) const {
    const std::string path = resolveFontPath(m_fontName);
    TTF_Font* font = path.empty() ? nullptr : fontFor(path, std::max(1, int(std::lround(m_fontSize))));

    const int size = std::max(1, int(std::lround(m_fontSize)));
    return font ? float(textWidth(font, size, line)) : 0.0f;
}

void LabelTTF::setEllipsisWidth(float width) {
    if (width == m_ellipsisWidth) return;
    m_ellipsisWidth = width;
    render();
}

void LabelTTF::draw(Renderer& r, const AffineTransform& t) {
    Sprite::draw(r, t);
    if (!m_colourTexture || !m_texture || getDisplayedOpacity() == 0) return;
    // Colour glyphs keep their own colours: only the opacity applies.
    Vertex q[4];
    buildQuad(t, q);
    for (Vertex& v : q) v.color = Color4B(255, 255, 255, v.color.a);
    r.drawQuad(m_colourTexture.get(), q, m_blend);
}

void LabelTTF::render() {
    if (!m_initialised) return;
    auto showNothing = [this] {
        m_texture = nullptr;
        m_colourTexture = nullptr;
        setTextureRect(Rect(0, 0, 0, 0));
        setContentSize(m_dimensions);
    };
    const int size = std::max(1, int(std::lround(m_fontSize)));
    const std::string path = resolveFontPath(m_fontName);
    if (path.empty()) {
        static bool logged = false;
        if (!logged) log("LabelTTF: no font file for \"%s\" and no fallback font", m_fontName.c_str());
        logged = true;
        showNothing();
        return;
    }
    TTF_Font* font = fontFor(path, size);
    if (!font || m_text.empty()) {
        showNothing();
        return;
    }

    std::vector<std::string> lines;
    for (const std::string& l : splitLines(m_text)) {
        if (m_dimensions.width > 0) {
            for (auto& w : wrapLine(font, size, l, int(m_dimensions.width))) lines.push_back(std::move(w));
        } else {
            lines.push_back(l);
        }
    }
    if (m_ellipsisWidth > 0)
        for (std::string& l : lines) l = ellipsize(font, size, l, int(m_ellipsisWidth));

    const int outline = m_strokeEnabled ? std::max(1, int(std::lround(m_strokeWidth))) : 0;
    const SDL_Color stroke{m_strokeColor.r, m_strokeColor.g, m_strokeColor.b, 255};
    std::vector<LinePicture> rendered;
    int textW = 0;
    bool anyColour = false;
    for (const std::string& l : lines) {
        rendered.push_back(renderLine(font, size, l, outline, stroke));
        textW = std::max(textW, rendered.back().width());
        anyColour = anyColour || rendered.back().hasColour;
    }
    const int lineSkip = TTF_FontLineSkip(font);
    const int textH = lineSkip * int(lines.size()) + 2 * outline;

    const int boxW = m_dimensions.width > 0 ? int(std::ceil(m_dimensions.width)) : textW;
    const int boxH = m_dimensions.height > 0 ? int(std::ceil(m_dimensions.height)) : textH;
    if (boxW <= 0 || boxH <= 0 || textW <= 0) {
        showNothing();
        return;
    }
    int top = 0;
    if (m_vAlignment == TextVAlignment::Center)
        top = (boxH - textH) / 2;
    else if (m_vAlignment == TextVAlignment::Bottom)
        top = boxH - textH;

    Canvas canvas, colourCanvas;
    canvas.resize(boxW, boxH);
    if (anyColour) colourCanvas.resize(boxW, boxH);
    for (size_t i = 0; i < rendered.size(); ++i) {
        const LinePicture& line = rendered[i];
        if (line.width() == 0) continue;
        int x = 0;
        if (m_hAlignment == TextHAlignment::Center)
            x = (boxW - line.width()) / 2;
        else if (m_hAlignment == TextHAlignment::Right)
            x = boxW - line.width();
        composite(canvas, line.coverage, x, top + int(i) * lineSkip);
        if (line.hasColour) composite(colourCanvas, line.colour, x, top + int(i) * lineSkip);
    }

    m_colourTexture = nullptr;
    if (anyColour) {
        Image colourImage;
        if (colourImage.initWithRGBA(boxW, boxH, colourCanvas.rgba.data()))
            m_colourTexture = Texture2D::createWithImage(colourImage);
    }

    Image image;
    if (!image.initWithRGBA(boxW, boxH, canvas.rgba.data())) {
        showNothing();
        return;
    }
    Texture2D* texture = Texture2D::createWithImage(image);
    if (!texture) {
        showNothing();
        return;
    }
    setTexture(texture);
}

}  // namespace kengine
