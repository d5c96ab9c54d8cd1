// The contents of an AngelCode BMFont descriptor (.fnt, text format): font-wide metrics, texture pages,
// glyphs and kerning pairs. LabelBMFont lays text out from it; this class only reads and measures.
// Positions are texture pixels at the font's own size, y downwards from the top of the line, as in the file.
//
//   RefPtr<BMFontConfiguration> font = BMFontConfiguration::create("fonts/hud.fnt");
//   int w = font->getTextWidth("1234 m");
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/base/Ref.h"

namespace kengine {

struct BMFontGlyph {
    uint32_t id = 0;
    int x = 0, y = 0;              // top-left of the image in its page
    int width = 0, height = 0;     // 0 for blank glyphs such as the space
    int xoffset = 0, yoffset = 0;  // image left from the pen, image top from the top of the line
    int xadvance = 0;              // how far the pen moves
    int page = 0;
    int chnl = 15;
};

// The "info" line: how the font was made. Nothing here is needed to draw it.
struct BMFontInfo {
    std::string face;
    int size = 0;  // absolute value of the file's size
    bool bold = false, italic = false, unicode = true, smooth = true;
    std::string charset;
    int stretchH = 100;
    int aa = 1;
    int padding[4] = {0, 0, 0, 0};  // up, right, down, left
    int spacing[2] = {0, 0};        // horizontal, vertical
    int outline = 0;
};

class BMFontConfiguration : public Ref {
public:
    // Reads fntFile through FileUtils and parses it; results are cached by name, so asking again is cheap.
    // Returns an autoreleased object, or nullptr (logged) when the file is missing or malformed.
    static BMFontConfiguration* create(const std::string& fntFile);
    // Parses descriptor text; fntFile only locates the page files. nullptr (logged) when malformed.
    static BMFontConfiguration* createWithString(const std::string& text, const std::string& fntFile = "");
    static void purgeCache();

    const BMFontInfo& getInfo() const { return m_info; }
    int getLineHeight() const { return m_nLineHeight; }
    int getBase() const { return m_nBase; }
    int getScaleW() const { return m_nScaleW; }
    int getScaleH() const { return m_nScaleH; }
    int getPageCount() const { return static_cast<int>(m_vecPages.size()); }
    // The texture of a page, resolved against the folder of the .fnt ("fonts/a.fnt" + "a.png" gives
    // "fonts/a.png"); empty for an unknown page.
    std::string getPageFile(int page) const;
    const std::string& getFntFile() const { return m_strFntFile; }

    const BMFontGlyph* getGlyph(uint32_t id) const;
    const std::map<uint32_t, BMFontGlyph>& getGlyphs() const { return m_mapGlyphs; }
    std::set<uint32_t> getCharacterSet() const;
    // Extra pen movement when `second` follows `first` (usually negative); 0 for pairs not listed.
    int getKerningAmount(uint32_t first, uint32_t second) const;
    size_t getKerningCount() const { return m_mapKerning.size(); }

    // Width in pixels of UTF-8 text: the sum of the glyphs' xadvance plus kerning between neighbours; for
    // several lines ("\n") the widest. Characters the font lacks add nothing and break the kerning chain.
    int getTextWidth(const std::string& utf8) const;
    // The same for text already decoded (decodeUtf8).
    int getTextWidth(const std::u32string& codePoints) const;

    // Code points of UTF-8 text; malformed bytes become U+FFFD.
    static std::u32string decodeUtf8(const std::string& text);

private:
    BMFontConfiguration() = default;
    bool parse(const std::string& text, const std::string& fntFile);

    BMFontInfo m_info;
    int m_nLineHeight = 0;
    int m_nBase = 0;
    int m_nScaleW = 0;
    int m_nScaleH = 0;
    std::vector<std::string> m_vecPages;  // file names as written, indexed by page id
    std::map<uint32_t, BMFontGlyph> m_mapGlyphs;
    // HUD labels are laid out again whenever their figures change: ASCII glyphs and kerning pairs are found
    // by index (16 KB of pairs a font with any), the rest by tree or hash.
    std::array<const BMFontGlyph*, 128> m_asciiGlyphs{};  // into m_mapGlyphs; null where it lacks one
    std::unordered_map<uint64_t, int> m_mapKerning;       // (first << 32 | second) → amount
    // The ASCII pairs' amounts at first * 128 + second; kAsciiKerningElsewhere where m_mapKerning has it.
    std::vector<int8_t> m_asciiKerning;
    static constexpr int8_t kAsciiKerningElsewhere = INT8_MIN;
    std::string m_strFntFile;
};

}  // namespace kengine
