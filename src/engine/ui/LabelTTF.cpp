#include "engine/ui/LabelTTF.h"

#include <SDL.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <vector>

#include "engine/base/FileUtils.h"
#include "engine/base/Log.h"
#include "engine/render/Image.h"
#include "engine/render/Texture2D.h"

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

// Fonts stay open until purged: a game uses a handful of (file, size) pairs.
std::map<std::pair<std::string, int>, TTF_Font*>& openFonts() {
    static std::map<std::pair<std::string, int>, TTF_Font*> fonts;
    return fonts;
}

TTF_Font* fontFor(const std::string& path, int size) {
    auto& fonts = openFonts();
    static std::set<std::string> failed;
    auto key = std::make_pair(path, size);
    auto it = fonts.find(key);
    if (it != fonts.end()) return it->second;
    if (failed.count(path) || !ensureTTF()) return nullptr;
    TTF_Font* f = TTF_OpenFont(path.c_str(), size);
    if (!f) {
        log("LabelTTF: cannot open font %s: %s", path.c_str(), TTF_GetError());
        failed.insert(path);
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

// A line as straight-alpha RGBA, or empty when the line has no glyphs.
Canvas renderLine(TTF_Font* font, const std::string& text, SDL_Color color) {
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

int textWidth(TTF_Font* font, const std::string& s) {
    int w = 0, h = 0;
    if (s.empty() || TTF_SizeUTF8(font, s.c_str(), &w, &h) != 0) return 0;
    return w;
}

// Greedy word wrap; a word wider than the box stays whole on its own line.
std::vector<std::string> wrapLine(TTF_Font* font, const std::string& line, int maxWidth) {
    std::vector<std::string> out;
    std::string current;
    size_t i = 0;
    while (i <= line.size()) {
        size_t sp = line.find(' ', i);
        if (sp == std::string::npos) sp = line.size();
        std::string word = line.substr(i, sp - i);
        std::string candidate = current.empty() ? word : current + " " + word;
        if (!current.empty() && textWidth(font, candidate) > maxWidth) {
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
    return font ? float(textWidth(font, line)) : 0.0f;
}

void LabelTTF::render() {
    if (!m_initialised) return;
    auto showNothing = [this] {
        m_texture = nullptr;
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
            for (auto& w : wrapLine(font, l, int(m_dimensions.width))) lines.push_back(std::move(w));
        } else {
            lines.push_back(l);
        }
    }

    const int outline = m_strokeEnabled ? std::max(1, int(std::lround(m_strokeWidth))) : 0;
    const SDL_Color white{255, 255, 255, 255};
    std::vector<Canvas> rendered;
    int textW = 0;
    for (const std::string& l : lines) {
        Canvas fill = renderLine(font, l, white);
        if (outline > 0 && fill.width > 0) {
            TTF_SetFontOutline(font, outline);
            Canvas stroke =
                renderLine(font, l, SDL_Color{m_strokeColor.r, m_strokeColor.g, m_strokeColor.b, 255});
            TTF_SetFontOutline(font, 0);
            if (stroke.width > 0) {
                composite(stroke, fill, outline, outline);
                fill = std::move(stroke);
            }
        }
        textW = std::max(textW, fill.width);
        rendered.push_back(std::move(fill));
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

    Canvas canvas;
    canvas.resize(boxW, boxH);
    for (size_t i = 0; i < rendered.size(); ++i) {
        const Canvas& line = rendered[i];
        if (line.width == 0) continue;
        int x = 0;
        if (m_hAlignment == TextHAlignment::Center)
            x = (boxW - line.width) / 2;
        else if (m_hAlignment == TextHAlignment::Right)
            x = boxW - line.width;
        composite(canvas, line, x, top + int(i) * lineSkip);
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
