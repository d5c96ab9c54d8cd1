// Runs the built kestrun-fontgen and reads its output back with the engine's BMFont reader.
#include <SDL2/SDL_image.h>
#include <gtest/gtest.h>

#include <memory>

#include "engine/ui/BMFontConfiguration.h"
#include "support/TestSupport.h"

using kengine::BMFontConfiguration;
using kengine::RefPtr;

namespace {

const char* kBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
const char* kLiberation = "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf";

struct SurfaceDeleter {
    void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
using Surface = std::unique_ptr<SDL_Surface, SurfaceDeleter>;

// RGBA of a page pixel (the page converted to RGBA32 once).
struct Page {
    Surface surface;
    SDL_Color at(int x, int y) const {
        const auto* p = static_cast<const uint8_t*>(surface->pixels) + y * surface->pitch + x * 4;
        return {p[0], p[1], p[2], p[3]};
    }
};

class FontGenTest : public ::testing::Test {
protected:
    testsupport::ProcessResult run(std::vector<std::string> args) {
        args.insert(args.begin(), testsupport::binPath("kestrun-fontgen"));
        return testsupport::runProcess(args, {}, 60);
    }
    // Generates dir/name.fnt with the options and reads it; fails the test when either step fails.
    RefPtr<BMFontConfiguration> make(const std::string& name, std::vector<std::string> options) {
        options.insert(options.end(), {"--out", dir.file(name + ".fnt")});
        auto r = run(options);
        EXPECT_EQ(r.exitCode, 0) << r.output;
        RefPtr<BMFontConfiguration> font = BMFontConfiguration::createWithString(
            testsupport::readFile(dir.file(name + ".fnt")), dir.file(name + ".fnt"));
        EXPECT_TRUE(font) << testsupport::readFile(dir.file(name + ".fnt"));
        return font;
    }
    static Page page(const BMFontConfiguration& font) {
        SDL_Surface* raw = IMG_Load(font.getPageFile(0).c_str());
        if (!raw) return Page{};
        Page p{Surface(SDL_ConvertSurfaceFormat(raw, SDL_PIXELFORMAT_RGBA32, 0))};
        SDL_FreeSurface(raw);
        return p;
    }
    // The most opaque pixel of a glyph's image, scanning the given row band (fractions of its height).
    static SDL_Color opaquest(const Page& p, const kengine::BMFontGlyph& g, double from, double to) {
        SDL_Color best{0, 0, 0, 0};
        int y0 = g.y + static_cast<int>(g.height * from), y1 = g.y + static_cast<int>(g.height * to);
        for (int y = y0; y < y1; ++y)
            for (int x = g.x; x < g.x + g.width; ++x)
                if (p.at(x, y).a > best.a) best = p.at(x, y);
        return best;
    }

    testsupport::TempDir dir;
};

TEST_F(FontGenTest, EveryRequestedCharacterIsInTheFontAndOnThePage) {
    const std::string chars = "0123456789.:m Dist\xc3\xa9j\xc3\xa0\xe2\x82\xac";  // with é, à and €
    RefPtr<BMFontConfiguration> font = make("timer", {"--font", kBold, "--size", "32", "--chars", chars});
    ASSERT_TRUE(font);
    std::set<uint32_t> expected;
    for (char32_t c : BMFontConfiguration::decodeUtf8(chars)) expected.insert(static_cast<uint32_t>(c));
    EXPECT_EQ(font->getCharacterSet(), expected);

    Page p = page(*font);
    ASSERT_TRUE(p.surface) << font->getPageFile(0);
    EXPECT_EQ(p.surface->w, font->getScaleW());
    EXPECT_EQ(p.surface->h, font->getScaleH());
    for (const auto& [id, g] : font->getGlyphs()) {
        EXPECT_GT(g.xadvance, 0) << id;
        if (id == ' ') {
            EXPECT_EQ(g.width, 0);
            continue;
        }
        ASSERT_GT(g.width, 0) << id;
        ASSERT_LE(g.x + g.width, font->getScaleW()) << id;
        ASSERT_LE(g.y + g.height, font->getScaleH()) << id;
        EXPECT_GT(opaquest(p, g, 0.0, 1.0).a, 200) << "glyph " << id << " has no ink on the page";
        // Every image sits inside the line box.
        EXPECT_GE(g.yoffset, 0) << id;
        EXPECT_LE(g.yoffset + g.height, font->getLineHeight() + 1) << id;
    }
    // Images do not overlap.
    for (const auto& [a, ga] : font->getGlyphs())
        for (const auto& [b, gb] : font->getGlyphs())
            if (a < b && ga.width && gb.width) {
                bool apart = ga.x + ga.width <= gb.x || gb.x + gb.width <= ga.x || ga.y + ga.height <= gb.y ||
                             gb.y + gb.height <= ga.y;
                EXPECT_TRUE(apart) << a << " and " << b;
            }
}

TEST_F(FontGenTest, DefaultCharacterSetIsPrintableAscii) {
    RefPtr<BMFontConfiguration> font = make("ascii", {"--font", kLiberation, "--size", "24"});
    ASSERT_TRUE(font);
    std::set<uint32_t> ascii;
    for (uint32_t c = 32; c <= 126; ++c) ascii.insert(c);
    EXPECT_EQ(font->getCharacterSet(), ascii);
    EXPECT_EQ(font->getInfo().face, "Liberation Sans");
    EXPECT_FALSE(font->getInfo().bold);
    EXPECT_EQ(font->getInfo().size, 24);
    // Line metrics of a 24 px font.
    EXPECT_GE(font->getLineHeight(), 24);
    EXPECT_LE(font->getLineHeight(), 32);
    EXPECT_LT(font->getBase(), font->getLineHeight());
}

TEST_F(FontGenTest, KerningFromTheFontReachesTheTextWidth) {
    RefPtr<BMFontConfiguration> font = make("kern", {"--font", kBold, "--size", "40"});
    ASSERT_TRUE(font);
    ASSERT_GT(font->getKerningCount(), 0u);
    int kern = font->getKerningAmount('A', 'V');
    EXPECT_LT(kern, 0) << "DejaVu Sans Bold kerns A-V";
    EXPECT_EQ(font->getTextWidth("AV"), font->getGlyph('A')->xadvance + font->getGlyph('V')->xadvance + kern);
}

TEST_F(FontGenTest, OutlineAndFillColoursArePainted) {
    RefPtr<BMFontConfiguration> plain = make("plain", {"--font", kBold, "--chars", "I", "--color", "ff0000"});
    RefPtr<BMFontConfiguration> outlined =
        make("outlined", {"--font", kBold, "--chars", "I", "--color", "ff0000", "--outline", "3",
                          "--outline-color", "000000"});
    ASSERT_TRUE(plain && outlined);
    const auto& gp = *plain->getGlyph('I');
    const auto& go = *outlined->getGlyph('I');
    // The outline grows the image by its width on every side and the advance by its width.
    EXPECT_EQ(go.width, gp.width + 6);
    EXPECT_EQ(go.height, gp.height + 6);
    EXPECT_EQ(go.xadvance, gp.xadvance + 3);
    EXPECT_EQ(outlined->getInfo().outline, 3);

    Page pp = page(*plain), po = page(*outlined);
    ASSERT_TRUE(pp.surface && po.surface);
    // Plain: every inked pixel is red.
    for (int y = gp.y; y < gp.y + gp.height; ++y)
        for (int x = gp.x; x < gp.x + gp.width; ++x) {
            SDL_Color c = pp.at(x, y);
            if (c.a > 0) {
                EXPECT_TRUE(c.r == 255 && c.g == 0 && c.b == 0) << x << "," << y;
            }
        }
    // Outlined: red in the middle of the stem, opaque black at the image's edge columns' middle.
    SDL_Color mid = po.at(go.x + go.width / 2, go.y + go.height / 2);
    EXPECT_EQ(mid.a, 255);
    EXPECT_GT(mid.r, 240);
    SDL_Color edge = po.at(go.x + 1, go.y + go.height / 2);
    EXPECT_GT(edge.a, 200);
    EXPECT_LT(edge.r, 20);
}

TEST_F(FontGenTest, GradientRunsFromTopToBottom) {
    RefPtr<BMFontConfiguration> font =
        make("grad", {"--font", kBold, "--size", "48", "--chars", "I", "--gradient", "ffffff,0000ff"});
    ASSERT_TRUE(font);
    Page p = page(*font);
    ASSERT_TRUE(p.surface);
    const auto& g = *font->getGlyph('I');
    SDL_Color top = opaquest(p, g, 0.0, 0.15), bottom = opaquest(p, g, 0.85, 1.0);
    EXPECT_GT(top.r, 200);
    EXPECT_LT(bottom.r, top.r - 100);
    EXPECT_EQ(bottom.b, 255);
}

TEST_F(FontGenTest, PaddingEnlargesImagesAndIsRecorded) {
    RefPtr<BMFontConfiguration> a = make("nopad", {"--font", kBold, "--chars", "H"});
    RefPtr<BMFontConfiguration> b = make("pad", {"--font", kBold, "--chars", "H", "--padding", "1,2,3,4"});
    ASSERT_TRUE(a && b);
    const auto &ga = *a->getGlyph('H'), &gb = *b->getGlyph('H');
    EXPECT_EQ(gb.width, ga.width + 6);
    EXPECT_EQ(gb.height, ga.height + 4);
    EXPECT_EQ(gb.xoffset, ga.xoffset - 4);
    EXPECT_EQ(gb.yoffset, ga.yoffset - 1);
    EXPECT_EQ(gb.xadvance, ga.xadvance);
    EXPECT_EQ(b->getInfo().padding[1], 2);
}

TEST_F(FontGenTest, RecipeFileGivesTheSameFont) {
    ASSERT_TRUE(testsupport::writeFile(dir.file("r.fontgen"),
                                       std::string("# a recipe\n--font ") + kBold +
                                           "\n--size 28   # pixels\n--chars \"0123 m\"\n--outline 2\n"));
    RefPtr<BMFontConfiguration> fromRecipe = make("recipe", {"--options", dir.file("r.fontgen")});
    RefPtr<BMFontConfiguration> direct =
        make("direct", {"--font", kBold, "--size", "28", "--chars", "0123 m", "--outline", "2"});
    ASSERT_TRUE(fromRecipe && direct);
    EXPECT_EQ(fromRecipe->getCharacterSet(), (std::set<uint32_t>{' ', '0', '1', '2', '3', 'm'}));
    EXPECT_EQ(fromRecipe->getTextWidth("1230 m"), direct->getTextWidth("1230 m"));
    EXPECT_EQ(testsupport::readFile(dir.file("recipe.png")), testsupport::readFile(dir.file("direct.png")));
}

TEST_F(FontGenTest, BadInputIsRefused) {
    struct Case {
        std::vector<std::string> args;
        int exitCode;
    } cases[] = {
        {{"--font", kBold}, 2},                                        // no --out
        {{"--font", kBold, "--out", dir.file("x.fnt"), "--size"}, 2},  // value missing
        {{"--font", kBold, "--out", dir.file("x.fnt"), "--bogus", "1"}, 2},
        {{"--font", kBold, "--out", dir.file("x.fnt"), "--color", "red"}, 2},
        {{"--font", kBold, "--out", dir.file("x.fnt"), "--range", "90-60"}, 2},
        {{"--font", kBold, "--out", dir.file("x.fnt"), "--color", "ffffff", "--gradient", "ffffff,000000"},
         2},
        {{"--font", dir.file("missing.ttf"), "--out", dir.file("x.fnt")}, 1},
        {{"--font", kBold, "--out", dir.file("x.fnt"), "--size", "64", "--page-width", "32"}, 1},
        {{"--options", dir.file("missing.fontgen"), "--out", dir.file("x.fnt")}, 2},
    };
    for (const Case& c : cases) {
        auto r = run(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.output;
        EXPECT_NE(r.output.find("kestrun-fontgen:"), std::string::npos) << r.output;
    }
    EXPECT_FALSE(testsupport::readFile(dir.file("x.fnt")).size());
}

// The fonts the build makes for the game.
TEST(BuiltFonts, EachReadsBackWithPrintableAsciiAndItsPage) {
    for (const char* name : {"timeForStar", "hud", "menu", "small", "title"}) {
        std::string path = testsupport::resourcesDir() + "/fonts/" + name + ".fnt";
        RefPtr<BMFontConfiguration> font =
            BMFontConfiguration::createWithString(testsupport::readFile(path), path);
        ASSERT_TRUE(font) << path;
        for (uint32_t c = 32; c <= 126; ++c) EXPECT_NE(font->getGlyph(c), nullptr) << name << " lacks " << c;
        SDL_Surface* png = IMG_Load(font->getPageFile(0).c_str());
        ASSERT_NE(png, nullptr) << font->getPageFile(0);
        EXPECT_EQ(png->w, font->getScaleW()) << name;
        EXPECT_EQ(png->h, font->getScaleH()) << name;
        SDL_FreeSurface(png);
    }
    std::string timer = testsupport::resourcesDir() + "/fonts/timeForStar.fnt";
    RefPtr<BMFontConfiguration> font =
        BMFontConfiguration::createWithString(testsupport::readFile(timer), timer);
    ASSERT_TRUE(font);
    EXPECT_TRUE(font->getInfo().bold);
    EXPECT_GT(font->getInfo().outline, 0);
    EXPECT_EQ(font->getInfo().size, 32);
}

}  // namespace
