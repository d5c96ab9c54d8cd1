// kestrun-fontgen: makes a BMFont (text .fnt + one PNG page) from a TrueType font.
// Options may also come from a recipe file (--options FILE: the same options, '#' starts a comment).
#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "FontGenerator.h"

namespace {

const char* kUsage =
    "usage: kestrun-fontgen --font FILE.ttf --out DIR/NAME.fnt [options]\n"
    "  --size PX               pixel size (default 32)\n"
    "  --chars TEXT            characters to include (UTF-8); may repeat\n"
    "  --range A-B             code points A to B (decimal or 0x hex); may repeat\n"
    "                          (with neither, ASCII 32-126)\n"
    "  --padding N | U,R,D,L   transparent pixels around each glyph image (default 0)\n"
    "  --spacing N             gap between images in the page (default 2)\n"
    "  --outline W             outline width in pixels (default 0)\n"
    "  --outline-color RRGGBB[AA]  (default 000000)\n"
    "  --color RRGGBB[AA]      fill colour (default ffffff)\n"
    "  --gradient TOP,BOTTOM   vertical fill gradient from the ascender to the descender\n"
    "  --page-width PX         page width (default 512); the height is the next power of two that fits\n"
    "  --options FILE          read options from a recipe file\n"
    "The page is written next to the .fnt as NAME.png.\n";

bool parseInt(const std::string& s, int& out) {
    char* end = nullptr;
    long v = std::strtol(s.c_str(), &end, 0);
    if (s.empty() || *end != '\0') return false;
    out = static_cast<int>(v);
    return true;
}

bool parseColor(std::string s, fontgen::Rgba& out) {
    if (!s.empty() && s[0] == '#') s.erase(0, 1);
    if (s.size() != 6 && s.size() != 8) return false;
    for (char c : s)
        if (!isxdigit(static_cast<unsigned char>(c))) return false;
    unsigned long v = std::strtoul(s.c_str(), nullptr, 16);
    if (s.size() == 6) v = (v << 8) | 0xff;
    out = {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
           static_cast<uint8_t>(v)};
    return true;
}

void appendUtf8(const std::string& text, std::vector<uint32_t>& out) {
    for (size_t i = 0; i < text.size();) {
        unsigned char b = static_cast<unsigned char>(text[i]);
        int extra = b < 0x80 ? 0 : (b >> 5) == 0x6 ? 1 : (b >> 4) == 0xE ? 2 : (b >> 3) == 0x1E ? 3 : -1;
        if (extra < 0 || (extra > 0 && i + static_cast<size_t>(extra) >= text.size())) {
            ++i;  // malformed: skipped
            continue;
        }
        uint32_t cp = extra == 0 ? b : (b & (0x3F >> extra));
        for (int k = 1; k <= extra; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        out.push_back(cp);
        i += static_cast<size_t>(extra) + 1;
    }
}

// Splits a recipe line into words; double quotes keep spaces.
std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> out;
    std::string cur;
    bool quoted = false, any = false;
    for (char c : line) {
        if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if (!quoted && c == '#') {
            break;
        } else if (!quoted && (c == ' ' || c == '\t' || c == '\r')) {
            if (any) out.push_back(cur);
            cur.clear();
            any = false;
        } else {
            cur += c;
            any = true;
        }
    }
    if (any) out.push_back(cur);
    return out;
}

bool readRecipe(const std::string& path, std::vector<std::string>& args) {
    std::ifstream in(path);
    if (!in) return false;
    std::string line;
    while (std::getline(in, line))
        for (auto& w : words(line)) args.push_back(w);
    return true;
}

struct Parsed {
    fontgen::Options options;
    std::string out;
    bool help = false;
};

// Returns an error message, empty on success.
std::string parseArgs(std::vector<std::string> args, Parsed& p, int depth = 0) {
    fontgen::Options& o = p.options;
    bool colorSet = false, gradientSet = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            p.help = true;
            return "";
        }
        if (i + 1 >= args.size()) return "missing value after " + a;
        const std::string v = args[++i];
        if (a == "--font") {
            o.fontPath = v;
        } else if (a == "--out") {
            p.out = v;
        } else if (a == "--size") {
            if (!parseInt(v, o.size) || o.size < 4 || o.size > 512) return "bad size " + v;
        } else if (a == "--chars") {
            appendUtf8(v, o.chars);
        } else if (a == "--range") {
            size_t dash = v.find('-', 1);
            int lo = 0, hi = 0;
            if (dash == std::string::npos || !parseInt(v.substr(0, dash), lo) ||
                !parseInt(v.substr(dash + 1), hi) || lo < 0 || hi < lo || hi > 0x10FFFF)
                return "bad range " + v;
            for (int c = lo; c <= hi; ++c) o.chars.push_back(static_cast<uint32_t>(c));
        } else if (a == "--padding") {
            std::vector<int> n;
            std::stringstream ss(v);
            std::string item;
            while (std::getline(ss, item, ',')) {
                int x = 0;
                if (!parseInt(item, x) || x < 0 || x > 64) return "bad padding " + v;
                n.push_back(x);
            }
            if (n.size() == 1) n.assign(4, n[0]);
            if (n.size() != 4) return "bad padding " + v;
            for (int k = 0; k < 4; ++k) o.padding[k] = n[static_cast<size_t>(k)];
        } else if (a == "--spacing") {
            if (!parseInt(v, o.spacing) || o.spacing < 0 || o.spacing > 64) return "bad spacing " + v;
        } else if (a == "--outline") {
            if (!parseInt(v, o.outline) || o.outline < 0 || o.outline > 32) return "bad outline " + v;
        } else if (a == "--outline-color") {
            if (!parseColor(v, o.outlineColor)) return "bad colour " + v;
        } else if (a == "--color") {
            if (!parseColor(v, o.fillTop)) return "bad colour " + v;
            o.fillBottom = o.fillTop;
            colorSet = true;
        } else if (a == "--gradient") {
            size_t comma = v.find(',');
            if (comma == std::string::npos || !parseColor(v.substr(0, comma), o.fillTop) ||
                !parseColor(v.substr(comma + 1), o.fillBottom))
                return "bad gradient " + v;
            gradientSet = true;
        } else if (a == "--page-width") {
            if (!parseInt(v, o.pageWidth) || o.pageWidth < 16 || o.pageWidth > 4096)
                return "bad page width " + v;
        } else if (a == "--options") {
            std::vector<std::string> more;
            if (depth > 4 || !readRecipe(v, more)) return "cannot read options file " + v;
            std::string err = parseArgs(more, p, depth + 1);
            if (!err.empty()) return v + ": " + err;
        } else {
            return "unknown option " + a;
        }
    }
    if (colorSet && gradientSet) return "--color and --gradient exclude each other";
    return "";
}

bool writePng(const std::string& path, const fontgen::Result& r) {
    SDL_Surface* surface =
        SDL_CreateRGBSurfaceWithFormat(0, r.pageWidth, r.pageHeight, 32, SDL_PIXELFORMAT_RGBA32);
    if (!surface) return false;
    for (int y = 0; y < r.pageHeight; ++y)
        memcpy(static_cast<uint8_t*>(surface->pixels) + y * surface->pitch,
               r.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(r.pageWidth) * 4,
               static_cast<size_t>(r.pageWidth) * 4);
    bool ok = IMG_SavePNG(surface, path.c_str()) == 0;
    SDL_FreeSurface(surface);
    return ok;
}

bool writeText(const std::string& path, const std::string& text) {
    std::string tmp = path + ".tmp";
    FILE* f = fopen(tmp.c_str(), "wb");
    if (!f) return false;
    bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
    ok = fclose(f) == 0 && ok;
    return ok && rename(tmp.c_str(), path.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    Parsed p;
    std::string err = parseArgs(std::vector<std::string>(argv + 1, argv + argc), p);
    if (p.help) {
        fputs(kUsage, stdout);
        return 0;
    }
    if (err.empty() && (p.options.fontPath.empty() || p.out.empty())) err = "--font and --out are required";
    if (!err.empty()) {
        fprintf(stderr, "kestrun-fontgen: %s\n%s", err.c_str(), kUsage);
        return 2;
    }

    const size_t slash = p.out.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : p.out.substr(0, slash + 1);
    std::string stem = p.out.substr(dir.size());
    if (stem.size() > 4 && stem.compare(stem.size() - 4, 4, ".fnt") == 0) stem.resize(stem.size() - 4);
    p.options.pageFile = stem + ".png";

    fontgen::Result result;
    if (!fontgen::generate(p.options, result, err)) {
        fprintf(stderr, "kestrun-fontgen: %s\n", err.c_str());
        return 1;
    }
    for (uint32_t c : result.missing)
        fprintf(stderr, "kestrun-fontgen: warning: %s has no glyph for U+%04X\n", p.options.fontPath.c_str(),
                c);

    // The page first: the .fnt is the build's output, so it only appears when both files are complete.
    if (!writePng(dir + p.options.pageFile, result)) {
        fprintf(stderr, "kestrun-fontgen: cannot write %s%s: %s\n", dir.c_str(), p.options.pageFile.c_str(),
                SDL_GetError());
        return 1;
    }
    if (!writeText(p.out, fontgen::describe(p.options, result))) {
        fprintf(stderr, "kestrun-fontgen: cannot write %s\n", p.out.c_str());
        return 1;
    }
    return 0;
}
