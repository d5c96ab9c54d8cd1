#include "FontGenerator.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_STROKER_H

#include <algorithm>
#include <cmath>
#include <memory>
#include <sstream>

namespace fontgen {
namespace {

constexpr int kMaxPageHeight = 4096;

// An 8-bit coverage image placed relative to the pen on the baseline (left, top as FreeType gives them).
struct Coverage {
    int left = 0, top = 0, width = 0, rows = 0;
    std::vector<uint8_t> alpha;

    uint8_t at(int x, int y) const {  // x, y in the canvas whose left/top are given
        if (x < 0 || y < 0 || x >= width || y >= rows) return 0;
        return alpha[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
    }
};

struct Rendered {
    uint32_t id = 0;
    int left = 0, top = 0, width = 0, rows = 0;  // of the composed image without padding
    int advance = 0;
    std::vector<Rgba> rgba;
};

struct FreeTypeLibrary {
    FT_Library lib = nullptr;
    ~FreeTypeLibrary() {
        if (lib) FT_Done_FreeType(lib);
    }
};
struct FreeTypeFace {
    FT_Face face = nullptr;
    ~FreeTypeFace() {
        if (face) FT_Done_Face(face);
    }
};
struct FreeTypeStroker {
    FT_Stroker stroker = nullptr;
    ~FreeTypeStroker() {
        if (stroker) FT_Stroker_Done(stroker);
    }
};

// Renders an outline glyph (copied, so the source stays usable) to coverage; stroked when a stroker is given.
bool rasterise(FT_Glyph source, FT_Stroker stroker, Coverage& out) {
    FT_Glyph glyph = nullptr;
    if (FT_Glyph_Copy(source, &glyph) != 0) return false;
    if (stroker && FT_Glyph_Stroke(&glyph, stroker, 1) != 0) {
        FT_Done_Glyph(glyph);
        return false;
    }
    if (FT_Glyph_To_Bitmap(&glyph, FT_RENDER_MODE_NORMAL, nullptr, 1) != 0) {
        FT_Done_Glyph(glyph);
        return false;
    }
    auto* bitmapGlyph = reinterpret_cast<FT_BitmapGlyph>(glyph);
    const FT_Bitmap& bm = bitmapGlyph->bitmap;
    out.left = bitmapGlyph->left;
    out.top = bitmapGlyph->top;
    out.width = static_cast<int>(bm.width);
    out.rows = static_cast<int>(bm.rows);
    out.alpha.assign(static_cast<size_t>(out.width) * static_cast<size_t>(out.rows), 0);
    for (int y = 0; y < out.rows; ++y)
        for (int x = 0; x < out.width; ++x)
            out.alpha[static_cast<size_t>(y * out.width + x)] = bm.buffer[y * bm.pitch + x];
    FT_Done_Glyph(glyph);
    return true;
}

Rgba lerp(const Rgba& a, const Rgba& b, double t) {
    auto mix = [t](uint8_t p, uint8_t q) { return static_cast<uint8_t>(std::lround(p + (q - p) * t)); };
    return {mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b), mix(a.a, b.a)};
}

// Fill (with its gradient) over the outline layer, in straight alpha. Transparent pixels keep the colour of
// the layer beneath, so filtering at image edges does not pull in black.
std::vector<Rgba> compose(const Options& o, const Coverage& fill, const Coverage* outline, int left, int top,
                          int width, int rows, int ascender, int descender) {
    std::vector<Rgba> out(static_cast<size_t>(width) * static_cast<size_t>(rows));
    const Rgba& edge = outline ? o.outlineColor : o.fillTop;
    const double span = std::max(1, ascender - descender);
    for (int y = 0; y < rows; ++y) {
        // Height of the pixel centre above the baseline; the gradient runs from ascender to descender.
        double above = top - y - 0.5;
        double t = std::clamp((ascender - above) / span, 0.0, 1.0);
        Rgba fc = lerp(o.fillTop, o.fillBottom, t);
        for (int x = 0; x < width; ++x) {
            double af = fill.at(x + left - fill.left, fill.top - (top - y)) / 255.0 * (fc.a / 255.0);
            double ao = 0.0;
            if (outline) {
                double cover = std::max(outline->at(x + left - outline->left, outline->top - (top - y)),
                                        fill.at(x + left - fill.left, fill.top - (top - y))) /
                               255.0;
                ao = cover * (o.outlineColor.a / 255.0);
            }
            double a = af + ao * (1.0 - af);
            Rgba px = edge;
            px.a = static_cast<uint8_t>(std::lround(a * 255.0));
            if (a > 0.0) {
                auto channel = [&](uint8_t f, uint8_t c) {
                    return static_cast<uint8_t>(std::lround((f * af + c * ao * (1.0 - af)) / a));
                };
                px.r = channel(fc.r, o.outlineColor.r);
                px.g = channel(fc.g, o.outlineColor.g);
                px.b = channel(fc.b, o.outlineColor.b);
            }
            out[static_cast<size_t>(y * width + x)] = px;
        }
    }
    return out;
}

int nextPowerOfTwo(int v) {
    int p = 1;
    while (p < v) p <<= 1;
    return p;
}

std::string sanitize(std::string s) {
    s.erase(std::remove(s.begin(), s.end(), '"'), s.end());
    return s;
}

}  // namespace

bool generate(const Options& o, Result& result, std::string& error) {
    result = Result();
    FreeTypeLibrary ft;
    if (FT_Init_FreeType(&ft.lib) != 0) {
        error = "cannot initialise FreeType";
        return false;
    }
    FreeTypeFace face;
    if (FT_New_Face(ft.lib, o.fontPath.c_str(), 0, &face.face) != 0) {
        error = "cannot open font " + o.fontPath;
        return false;
    }
    if (FT_Set_Pixel_Sizes(face.face, 0, static_cast<FT_UInt>(o.size)) != 0) {
        error = "the font has no size " + std::to_string(o.size);
        return false;
    }
    FreeTypeStroker stroker;
    if (o.outline > 0) {
        if (FT_Stroker_New(ft.lib, &stroker.stroker) != 0) {
            error = "cannot create a stroker";
            return false;
        }
        FT_Stroker_Set(stroker.stroker, o.outline * 64, FT_STROKER_LINECAP_ROUND, FT_STROKER_LINEJOIN_ROUND,
                       0);
    }

    const FT_Size_Metrics& m = face.face->size->metrics;
    const int ascender = static_cast<int>(std::ceil(m.ascender / 64.0));
    const int descender = static_cast<int>(std::floor(m.descender / 64.0));
    result.face = sanitize(face.face->family_name ? face.face->family_name : "");
    result.bold = (face.face->style_flags & FT_STYLE_FLAG_BOLD) != 0;
    result.italic = (face.face->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
    result.base = ascender + o.outline;
    result.lineHeight = ascender - descender + 2 * o.outline;

    std::vector<uint32_t> chars = o.chars;
    if (chars.empty())
        for (uint32_t c = 32; c <= 126; ++c) chars.push_back(c);
    std::sort(chars.begin(), chars.end());
    chars.erase(std::unique(chars.begin(), chars.end()), chars.end());

    std::vector<Rendered> rendered;
    std::vector<std::pair<uint32_t, FT_UInt>> indices;
    for (uint32_t c : chars) {
        FT_UInt index = FT_Get_Char_Index(face.face, c);
        if (index == 0 || FT_Load_Glyph(face.face, index, FT_LOAD_NO_BITMAP) != 0) {
            result.missing.push_back(c);
            continue;
        }
        indices.emplace_back(c, index);
        Rendered r;
        r.id = c;
        // The outline widens the glyph; its advance grows with it so outlined neighbours keep apart.
        r.advance = static_cast<int>(std::lround(face.face->glyph->advance.x / 64.0)) + o.outline;
        FT_Glyph glyph = nullptr;
        if (FT_Get_Glyph(face.face->glyph, &glyph) != 0) {
            error = "cannot read glyph " + std::to_string(c);
            return false;
        }
        Coverage fill, stroke;
        bool ok = rasterise(glyph, nullptr, fill);
        if (ok && o.outline > 0) ok = rasterise(glyph, stroker.stroker, stroke);
        FT_Done_Glyph(glyph);
        if (!ok) {
            error = "cannot render glyph " + std::to_string(c);
            return false;
        }
        const Coverage* outline = o.outline > 0 && stroke.width > 0 ? &stroke : nullptr;
        int left = fill.left, top = fill.top, right = fill.left + fill.width, bottom = fill.top - fill.rows;
        if (outline) {
            left = std::min(left, stroke.left);
            top = std::max(top, stroke.top);
            right = std::max(right, stroke.left + stroke.width);
            bottom = std::min(bottom, stroke.top - stroke.rows);
        }
        if (fill.width > 0 && fill.rows > 0) {
            r.left = left;
            r.top = top;
            r.width = right - left;
            r.rows = top - bottom;
            r.rgba = compose(o, fill, outline, left, top, r.width, r.rows, ascender, descender);
        }
        rendered.push_back(std::move(r));
    }

    // Shelf packing, tallest first; ties by code point keep the layout stable.
    const int padW = o.padding[1] + o.padding[3], padH = o.padding[0] + o.padding[2];
    std::vector<size_t> order(rendered.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return rendered[a].rows > rendered[b].rows; });
    std::vector<Glyph> placed(rendered.size());
    int x = o.spacing, y = o.spacing, shelf = 0;
    for (size_t i : order) {
        const Rendered& r = rendered[i];
        Glyph& g = placed[i];
        g.id = r.id;
        g.xadvance = r.advance;
        if (r.width == 0) {  // blank: no image
            g.yoffset = result.base;
            continue;
        }
        g.width = r.width + padW;
        g.height = r.rows + padH;
        if (g.width + 2 * o.spacing > o.pageWidth) {
            error = "glyph " + std::to_string(r.id) + " is wider than the page";
            return false;
        }
        if (x + g.width + o.spacing > o.pageWidth) {
            x = o.spacing;
            y += shelf + o.spacing;
            shelf = 0;
        }
        g.x = x;
        g.y = y;
        g.xoffset = r.left - o.padding[3];
        g.yoffset = result.base - r.top - o.padding[0];
        x += g.width + o.spacing;
        shelf = std::max(shelf, g.height);
    }
    const int used = y + shelf + o.spacing;
    if (used > kMaxPageHeight) {
        error = "the glyphs need " + std::to_string(used) + " rows; use a wider page";
        return false;
    }
    result.pageWidth = o.pageWidth;
    result.pageHeight = nextPowerOfTwo(std::max(used, 1));

    // Blit; transparent page pixels take the edge colour too.
    Rgba clear = o.outline > 0 ? o.outlineColor : o.fillTop;
    clear.a = 0;
    result.pixels.assign(static_cast<size_t>(result.pageWidth) * static_cast<size_t>(result.pageHeight) * 4,
                         0);
    for (size_t p = 0; p < result.pixels.size(); p += 4) {
        result.pixels[p] = clear.r;
        result.pixels[p + 1] = clear.g;
        result.pixels[p + 2] = clear.b;
    }
    for (size_t i = 0; i < rendered.size(); ++i) {
        const Rendered& r = rendered[i];
        const Glyph& g = placed[i];
        for (int ry = 0; ry < r.rows; ++ry)
            for (int rx = 0; rx < r.width; ++rx) {
                const Rgba& px = r.rgba[static_cast<size_t>(ry * r.width + rx)];
                size_t at =
                    (static_cast<size_t>(g.y + o.padding[0] + ry) * static_cast<size_t>(result.pageWidth) +
                     static_cast<size_t>(g.x + o.padding[3] + rx)) *
                    4;
                result.pixels[at] = px.r;
                result.pixels[at + 1] = px.g;
                result.pixels[at + 2] = px.b;
                result.pixels[at + 3] = px.a;
            }
    }
    result.glyphs = placed;

    if (FT_HAS_KERNING(face.face)) {
        for (const auto& a : indices)
            for (const auto& b : indices) {
                FT_Vector delta{0, 0};
                if (FT_Get_Kerning(face.face, a.second, b.second, FT_KERNING_DEFAULT, &delta) != 0) continue;
                int amount = static_cast<int>(std::lround(delta.x / 64.0));
                if (amount != 0) result.kernings.push_back({a.first, b.first, amount});
            }
    }
    return true;
}

std::string describe(const Options& o, const Result& r) {
    std::ostringstream s;
    const int channel = o.outline > 0 ? 2 : 0;  // glyph and outline, or glyph only
    s << "info face=\"" << r.face << "\" size=" << o.size << " bold=" << (r.bold ? 1 : 0)
      << " italic=" << (r.italic ? 1 : 0)
      << " charset=\"\" unicode=1 stretchH=100 smooth=1 aa=1 padding=" << o.padding[0] << ',' << o.padding[1]
      << ',' << o.padding[2] << ',' << o.padding[3] << " spacing=" << o.spacing << ',' << o.spacing
      << " outline=" << o.outline << '\n';
    s << "common lineHeight=" << r.lineHeight << " base=" << r.base << " scaleW=" << r.pageWidth
      << " scaleH=" << r.pageHeight << " pages=1 packed=0 alphaChnl=" << channel << " redChnl=" << channel
      << " greenChnl=" << channel << " blueChnl=" << channel << '\n';
    s << "page id=0 file=\"" << sanitize(o.pageFile) << "\"\n";
    s << "chars count=" << r.glyphs.size() << '\n';
    for (const Glyph& g : r.glyphs)
        s << "char id=" << g.id << " x=" << g.x << " y=" << g.y << " width=" << g.width
          << " height=" << g.height << " xoffset=" << g.xoffset << " yoffset=" << g.yoffset
          << " xadvance=" << g.xadvance << " page=0 chnl=15\n";
    if (!r.kernings.empty()) {
        s << "kernings count=" << r.kernings.size() << '\n';
        for (const Kerning& k : r.kernings)
            s << "kerning first=" << k.first << " second=" << k.second << " amount=" << k.amount << '\n';
    }
    return s.str();
}

}  // namespace fontgen
