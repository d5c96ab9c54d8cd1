// Renders the glyphs of a TrueType font with FreeType into one RGBA page and describes them in the
// AngelCode BMFont text format. Glyphs are filled with a colour or a vertical gradient over the line and can
// carry a baked outline of their own colour; they are packed in shelves, tallest first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fontgen {

struct Rgba {
    uint8_t r = 255, g = 255, b = 255, a = 255;
};

struct Options {
    std::string fontPath;
    int size = 32;                  // pixel size (FreeType's pixel height of the em)
    std::vector<uint32_t> chars;    // code points; empty means ASCII 32-126
    int padding[4] = {0, 0, 0, 0};  // up, right, down, left: transparent pixels around each image
    int spacing = 2;                // gap between images in the page
    int outline = 0;                // stroke width in pixels, 0 for none
    Rgba outlineColor{0, 0, 0, 255};
    Rgba fillTop{255, 255, 255, 255};
    Rgba fillBottom{255, 255, 255, 255};  // equal to fillTop for a plain fill
    int pageWidth = 512;
    std::string pageFile;  // name written in the page line
};

struct Glyph {
    uint32_t id = 0;
    int x = 0, y = 0, width = 0, height = 0;
    int xoffset = 0, yoffset = 0, xadvance = 0;
};

struct Kerning {
    uint32_t first, second;
    int amount;
};

struct Result {
    std::string face;
    bool bold = false, italic = false;
    int lineHeight = 0, base = 0;
    int pageWidth = 0, pageHeight = 0;
    std::vector<uint8_t> pixels;  // RGBA, row by row from the top
    std::vector<Glyph> glyphs;
    std::vector<Kerning> kernings;
    std::vector<uint32_t> missing;  // requested characters the font does not have
};

// Returns false with a message in `error` when the font cannot be used or the glyphs do not fit a page
// of at most 4096 rows.
bool generate(const Options& options, Result& result, std::string& error);

// The descriptor text of a result.
std::string describe(const Options& options, const Result& result);

}  // namespace fontgen
