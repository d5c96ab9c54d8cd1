#include "engine/ui/BMFontConfiguration.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "engine/base/FileUtils.h"
#include "engine/base/Log.h"

namespace kengine {
namespace {

// One line of the text format: a tag and its key=value pairs (values may be quoted and contain spaces).
struct Record {
    std::string tag;
    std::map<std::string, std::string> values;

    bool has(const char* key) const { return values.count(key) != 0; }
    int integer(const char* key, int fallback = 0) const {
        auto it = values.find(key);
        if (it == values.end() || it->second.empty()) return fallback;
        char* end = nullptr;
        long v = std::strtol(it->second.c_str(), &end, 10);
        return end == it->second.c_str() ? fallback : static_cast<int>(v);
    }
    std::string text(const char* key) const {
        auto it = values.find(key);
        return it == values.end() ? std::string() : it->second;
    }
    std::vector<int> list(const char* key) const {
        std::vector<int> out;
        std::stringstream ss(text(key));
        std::string item;
        while (std::getline(ss, item, ',')) out.push_back(std::atoi(item.c_str()));
        return out;
    }
};

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r'; }

Record parseRecord(const std::string& line) {
    Record r;
    size_t i = 0, n = line.size();
    while (i < n && isSpace(line[i])) ++i;
    while (i < n && !isSpace(line[i])) r.tag += line[i++];
    while (i < n) {
        while (i < n && isSpace(line[i])) ++i;
        size_t keyStart = i;
        while (i < n && line[i] != '=' && !isSpace(line[i])) ++i;
        std::string key = line.substr(keyStart, i - keyStart);
        if (i >= n || line[i] != '=') continue;  // a bare word: ignored
        ++i;
        std::string value;
        if (i < n && line[i] == '"') {
            size_t close = line.find('"', i + 1);
            if (close == std::string::npos) close = n;
            value = line.substr(i + 1, close - i - 1);
            i = close + 1;
        } else {
            while (i < n && !isSpace(line[i])) value += line[i++];
        }
        if (!key.empty()) r.values[key] = value;
    }
    return r;
}

uint64_t pairKey(uint32_t first, uint32_t second) { return (static_cast<uint64_t>(first) << 32) | second; }

std::map<std::string, RefPtr<BMFontConfiguration>>& cache() {
    static std::map<std::string, RefPtr<BMFontConfiguration>> c;
    return c;
}

}  // namespace

BMFontConfiguration* BMFontConfiguration::create(const std::string& fntFile) {
    auto it = cache().find(fntFile);
    if (it != cache().end()) {
        it->second->retain();
        it->second->autorelease();
        return it->second.get();
    }
    bool ok = false;
    std::vector<unsigned char> data = FileUtils::getInstance().getFileData(fntFile, &ok);
    if (!ok) {
        log("BMFontConfiguration: cannot read \"%s\"", fntFile.c_str());
        return nullptr;
    }
    BMFontConfiguration* config = createWithString(std::string(data.begin(), data.end()), fntFile);
    if (config) cache()[fntFile] = config;
    return config;
}

BMFontConfiguration* BMFontConfiguration::createWithString(const std::string& text,
                                                           const std::string& fntFile) {
    auto* config = new BMFontConfiguration();
    if (!config->parse(text, fntFile)) {
        config->release();
        return nullptr;
    }
    config->autorelease();
    return config;
}

void BMFontConfiguration::purgeCache() { cache().clear(); }

bool BMFontConfiguration::parse(const std::string& text, const std::string& fntFile) {
    m_strFntFile = fntFile;
    const char* name = fntFile.empty() ? "(text)" : fntFile.c_str();
    if (text.compare(0, 3, "BMF") == 0 || text.compare(0, 5, "<?xml") == 0 ||
        text.compare(0, 5, "<font") == 0) {
        log("BMFontConfiguration: \"%s\" is not in the text format", name);
        return false;
    }
    bool haveCommon = false;
    std::stringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        Record r = parseRecord(line);
        if (r.tag == "info") {
            m_info.face = r.text("face");
            m_info.size = std::abs(r.integer("size"));
            m_info.bold = r.integer("bold") != 0;
            m_info.italic = r.integer("italic") != 0;
            m_info.charset = r.text("charset");
            m_info.unicode = r.integer("unicode", 1) != 0;
            m_info.stretchH = r.integer("stretchH", 100);
            m_info.smooth = r.integer("smooth", 1) != 0;
            m_info.aa = r.integer("aa", 1);
            std::vector<int> padding = r.list("padding");
            for (size_t k = 0; k < 4 && k < padding.size(); ++k) m_info.padding[k] = padding[k];
            std::vector<int> spacing = r.list("spacing");
            for (size_t k = 0; k < 2 && k < spacing.size(); ++k) m_info.spacing[k] = spacing[k];
            m_info.outline = r.integer("outline");
        } else if (r.tag == "common") {
            haveCommon = true;
            m_nLineHeight = r.integer("lineHeight");
            m_nBase = r.integer("base");
            m_nScaleW = r.integer("scaleW");
            m_nScaleH = r.integer("scaleH");
        } else if (r.tag == "page") {
            int id = r.integer("id", -1);
            if (id < 0 || id > 255 || !r.has("file")) {
                log("BMFontConfiguration: bad page line in \"%s\"", name);
                continue;
            }
            if (m_vecPages.size() <= static_cast<size_t>(id)) m_vecPages.resize(static_cast<size_t>(id) + 1);
            m_vecPages[static_cast<size_t>(id)] = r.text("file");
        } else if (r.tag == "char") {
            int id = r.integer("id", -1);
            if (id < 0) continue;  // the "invalid glyph" entry some tools write
            BMFontGlyph g;
            g.id = static_cast<uint32_t>(id);
            g.x = r.integer("x");
            g.y = r.integer("y");
            g.width = r.integer("width");
            g.height = r.integer("height");
            g.xoffset = r.integer("xoffset");
            g.yoffset = r.integer("yoffset");
            g.xadvance = r.integer("xadvance");
            g.page = r.integer("page");
            g.chnl = r.integer("chnl", 15);
            m_mapGlyphs[g.id] = g;
        } else if (r.tag == "kerning") {
            int first = r.integer("first", -1), second = r.integer("second", -1);
            if (first >= 0 && second >= 0)
                m_mapKerning[pairKey(static_cast<uint32_t>(first), static_cast<uint32_t>(second))] =
                    r.integer("amount");
        }
        // "chars", "kernings" (counts) and unknown tags carry nothing we need.
    }
    m_asciiGlyphs.fill(nullptr);
    for (const auto& entry : m_mapGlyphs)
        if (entry.first < m_asciiGlyphs.size()) m_asciiGlyphs[entry.first] = &entry.second;
    m_asciiKerning.assign(m_mapKerning.empty() ? 0 : 128 * 128, 0);
    for (const auto& [key, amount] : m_mapKerning) {
        const uint64_t first = key >> 32, second = key & 0xFFFFFFFFu;
        if (first >= 128 || second >= 128) continue;
        const bool fits = amount > kAsciiKerningElsewhere && amount <= INT8_MAX;
        m_asciiKerning[first * 128 + second] = fits ? int8_t(amount) : kAsciiKerningElsewhere;
    }
    if (!haveCommon) {
        log("BMFontConfiguration: \"%s\" has no common line", name);
        return false;
    }
    if (m_vecPages.empty() ||
        std::any_of(m_vecPages.begin(), m_vecPages.end(), [](const std::string& p) { return p.empty(); })) {
        log("BMFontConfiguration: \"%s\" lacks a page file", name);
        return false;
    }
    return true;
}

std::string BMFontConfiguration::getPageFile(int page) const {
    if (page < 0 || static_cast<size_t>(page) >= m_vecPages.size()) return std::string();
    const std::string& file = m_vecPages[static_cast<size_t>(page)];
    if (FileUtils::isAbsolutePath(file)) return file;
    size_t slash = m_strFntFile.rfind('/');
    return slash == std::string::npos ? file : m_strFntFile.substr(0, slash + 1) + file;
}

const BMFontGlyph* BMFontConfiguration::getGlyph(uint32_t id) const {
    if (id < m_asciiGlyphs.size()) return m_asciiGlyphs[id];
    auto it = m_mapGlyphs.find(id);
    return it == m_mapGlyphs.end() ? nullptr : &it->second;
}

std::set<uint32_t> BMFontConfiguration::getCharacterSet() const {
    std::set<uint32_t> ids;
    for (const auto& entry : m_mapGlyphs) ids.insert(entry.first);
    return ids;
}

int BMFontConfiguration::getKerningAmount(uint32_t first, uint32_t second) const {
    if (first < 128 && second < 128 && !m_asciiKerning.empty()) {
        const int8_t a = m_asciiKerning[first * 128 + second];
        if (a != kAsciiKerningElsewhere) return a;
    }
    auto it = m_mapKerning.find(pairKey(first, second));
    return it == m_mapKerning.end() ? 0 : it->second;
}

int BMFontConfiguration::getTextWidth(const std::string& utf8) const {
    return getTextWidth(decodeUtf8(utf8));
}

int BMFontConfiguration::getTextWidth(const std::u32string& codePoints) const {
    int widest = 0, width = 0;
    uint32_t prev = 0;
    bool havePrev = false;
    for (char32_t c : codePoints) {
        if (c == U'\n') {
            widest = std::max(widest, width);
            width = 0;
            havePrev = false;
            continue;
        }
        const BMFontGlyph* g = getGlyph(static_cast<uint32_t>(c));
        if (!g) {
            havePrev = false;
            continue;
        }
        if (havePrev) width += getKerningAmount(prev, static_cast<uint32_t>(c));
        width += g->xadvance;
        prev = static_cast<uint32_t>(c);
        havePrev = true;
    }
    return std::max(widest, width);
}

std::u32string BMFontConfiguration::decodeUtf8(const std::string& text) {
    std::u32string out;
    out.reserve(text.size());  // never more code points than bytes
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        unsigned char b = s[i];
        int extra = b < 0x80 ? 0 : (b >> 5) == 0x6 ? 1 : (b >> 4) == 0xE ? 2 : (b >> 3) == 0x1E ? 3 : -1;
        const bool truncated = extra > 0 && i + static_cast<size_t>(extra) >= n;
        if (extra < 0 || truncated) {
            out.push_back(U'\uFFFD');
            ++i;
            continue;
        }
        char32_t cp = extra == 0 ? b : (b & (0x3F >> extra));
        bool ok = true;
        for (int k = 1; k <= extra; ++k) {
            unsigned char cont = s[i + static_cast<size_t>(k)];
            if ((cont & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (cont & 0x3F);
        }
        static const char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        if (!ok || cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            out.push_back(U'\uFFFD');
            ++i;
            continue;
        }
        out.push_back(cp);
        i += static_cast<size_t>(extra) + 1;
    }
    return out;
}

}  // namespace kengine
