#include <gtest/gtest.h>

#include "engine/base/FileUtils.h"
#include "engine/ui/BMFontConfiguration.h"
#include "support/TestSupport.h"

using kengine::BMFontConfiguration;
using kengine::RefPtr;

namespace {

// Aligned columns, a quoted face with a space, an unknown tag and key, a negative offset; CRLF line ends.
std::string fontText() {
    std::string text =
        R"(info face="Test Sans" size=-32 bold=1 italic=0 charset="" unicode=1 stretchH=100 smooth=1 aa=1 padding=1,2,3,4 spacing=1,1 outline=2
common lineHeight=38 base=30 scaleW=256 scaleH=128 pages=1 packed=0 alphaChnl=0 redChnl=4
page id=0 file="test_0.png"
chars count=5
char id=32   x=0    y=0    width=0    height=0    xoffset=0    yoffset=30   xadvance=9    page=0  chnl=15
char id=65   x=2    y=2    width=21   height=24   xoffset=0    yoffset=6    xadvance=20   page=0  chnl=15
char id=86   x=25   y=2    width=21   height=24   xoffset=-1   yoffset=6    xadvance=19   page=0  chnl=15 letter="V"
char id=84   x=48   y=2    width=18   height=24   xoffset=0    yoffset=6    xadvance=17   page=0  chnl=15
char id=233  x=70   y=0    width=14   height=26   xoffset=1    yoffset=4    xadvance=16   page=0  chnl=15
metadata generator=handmade
kernings count=2
kerning first=65  second=86  amount=-2
kerning first=84  second=65  amount=-3
)";
    std::string crlf;
    for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return crlf;
}

const std::string kFont = fontText();

TEST(BMFontConfiguration, ParsesEveryRecordOfTheTextFormat) {
    RefPtr<BMFontConfiguration> font = BMFontConfiguration::createWithString(kFont, "fonts/test.fnt");
    ASSERT_TRUE(font);
    EXPECT_EQ(font->getInfo().face, "Test Sans");
    EXPECT_EQ(font->getInfo().size, 32);
    EXPECT_TRUE(font->getInfo().bold);
    EXPECT_EQ(font->getInfo().padding[0], 1);
    EXPECT_EQ(font->getInfo().padding[3], 4);
    EXPECT_EQ(font->getInfo().outline, 2);
    EXPECT_EQ(font->getLineHeight(), 38);
    EXPECT_EQ(font->getBase(), 30);
    EXPECT_EQ(font->getScaleW(), 256);
    EXPECT_EQ(font->getScaleH(), 128);
    EXPECT_EQ(font->getPageCount(), 1);
    EXPECT_EQ(font->getPageFile(0), "fonts/test_0.png");
    EXPECT_EQ(font->getPageFile(1), "");
    EXPECT_EQ(font->getCharacterSet(), (std::set<uint32_t>{32, 65, 84, 86, 233}));

    const kengine::BMFontGlyph* v = font->getGlyph('V');
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->x, 25);
    EXPECT_EQ(v->width, 21);
    EXPECT_EQ(v->height, 24);
    EXPECT_EQ(v->xoffset, -1);
    EXPECT_EQ(v->yoffset, 6);
    EXPECT_EQ(v->xadvance, 19);
    EXPECT_EQ(font->getGlyph('Z'), nullptr);

    EXPECT_EQ(font->getKerningCount(), 2u);
    EXPECT_EQ(font->getKerningAmount('A', 'V'), -2);
    EXPECT_EQ(font->getKerningAmount('V', 'A'), 0);
}

TEST(BMFontConfiguration, TextWidthSumsAdvancesAndKerning) {
    RefPtr<BMFontConfiguration> font = BMFontConfiguration::createWithString(kFont);
    ASSERT_TRUE(font);
    struct Case {
        const char* text;
        int width;
    } cases[] = {
        {"", 0},
        {"A", 20},
        {"AV", 20 + 19 - 2},
        {"VA", 19 + 20},
        {"TAV", 17 - 3 + 20 - 2 + 19},
        {"A V", 20 + 9 + 19},
        {"AZV", 20 + 19},  // a missing glyph adds nothing and breaks the kerning pair
        {"AV\nT", 37},     // the widest line
        {"T\nAVAV", 20 + 19 - 2 + 20 + 19 - 2},
        {"\u00e9A", 16 + 20},
    };
    for (const Case& c : cases) EXPECT_EQ(font->getTextWidth(c.text), c.width) << c.text;
}

TEST(BMFontConfiguration, FindsGlyphsEitherSideOfAsciiAndTheLastOfTwoLines) {
    RefPtr<BMFontConfiguration> font = BMFontConfiguration::createWithString(
        "common lineHeight=10 base=8\npage id=0 file=\"a.png\"\n"
        "char id=0 xadvance=1\nchar id=127 xadvance=2\nchar id=128 xadvance=3\nchar id=66 xadvance=4\n"
        "char id=66 xadvance=5\nchar id=65536 xadvance=6\nkerning first=127 second=128 amount=-1\n"
        "kerning first=0 second=127 amount=-128\nkerning first=127 second=0 amount=300\n"
        "kerning first=66 second=66 amount=127\nkerning first=66 second=66 amount=-7\n");
    ASSERT_TRUE(font);
    const struct {
        uint32_t id;
        int xadvance;  // 0: no glyph
    } cases[] = {{0, 1}, {127, 2}, {128, 3}, {66, 5}, {65536, 6}, {65, 0}, {129, 0}, {126, 0}};
    for (const auto& c : cases) {
        const kengine::BMFontGlyph* g = font->getGlyph(c.id);
        if (c.xadvance == 0) {
            EXPECT_EQ(g, nullptr) << c.id;
        } else {
            ASSERT_NE(g, nullptr) << c.id;
            EXPECT_EQ(g->xadvance, c.xadvance) << c.id;
        }
    }
    // Pairs either side of ASCII, amounts beyond a byte, and a pair listed twice (the last line holds).
    const struct {
        uint32_t first, second;
        int amount;
    } pairs[] = {{127, 128, -1}, {128, 127, 0}, {0, 127, -128}, {127, 0, 300}, {66, 66, -7}, {0, 0, 0}};
    for (const auto& p : pairs)
        EXPECT_EQ(font->getKerningAmount(p.first, p.second), p.amount) << p.first << " " << p.second;
    EXPECT_EQ(font->getKerningCount(), 4u);
    EXPECT_EQ(font->getTextWidth("\x7f"
                                 "\xc2\x80"
                                 "B"),
              2 - 1 + 3 + 5);
}

TEST(BMFontConfiguration, RejectsWhatItCannotRead) {
    testsupport::LogCapture logs;
    const char* bad[] = {
        "BMF\x03\x01\x02",                                                             // binary format
        "<?xml version=\"1.0\"?><font></font>",                                        // XML format
        "info face=\"x\"\npage id=0 file=\"x.png\"\nchar id=65 xadvance=3\n",          // no common line
        "info face=\"x\"\ncommon lineHeight=10 base=8 scaleW=64 scaleH=64 pages=1\n",  // no page
        "common lineHeight=10 base=8\npage id=1 file=\"b.png\"\n",                     // page 0 missing
    };
    for (const char* text : bad) {
        EXPECT_FALSE(RefPtr<BMFontConfiguration>(BMFontConfiguration::createWithString(text))) << text;
    }
    EXPECT_EQ(logs.lines().size(), 5u);
}

TEST(BMFontConfiguration, ToleratesMissingOptionalFields) {
    RefPtr<BMFontConfiguration> font = BMFontConfiguration::createWithString(
        "common lineHeight=10 base=8\npage id=0 file=\"a.png\"\nchar id=49 xadvance=7\nchar id=-1 "
        "xadvance=3\n"
        "kerning first=49 second=49\n");
    ASSERT_TRUE(font);
    EXPECT_EQ(font->getInfo().padding[1], 0);
    EXPECT_EQ(font->getPageFile(0), "a.png");
    EXPECT_EQ(font->getCharacterSet(), (std::set<uint32_t>{49}));
    EXPECT_EQ(font->getGlyph('1')->chnl, 15);
    EXPECT_EQ(font->getTextWidth("11"), 14);
}

TEST(BMFontConfiguration, CreateReadsThroughFileUtilsAndCaches) {
    testsupport::TempDir dir;
    ASSERT_TRUE(testsupport::writeFile(dir.file("cached.fnt"), kFont));
    const std::vector<std::string> searchPaths = kengine::FileUtils::getInstance().getSearchPaths();
    kengine::FileUtils::getInstance().addSearchPath(dir.path(), true);
    RefPtr<BMFontConfiguration> a = BMFontConfiguration::create("cached.fnt");
    ASSERT_TRUE(a);
    RefPtr<BMFontConfiguration> b = BMFontConfiguration::create("cached.fnt");
    EXPECT_EQ(a.get(), b.get());
    EXPECT_EQ(a->getPageFile(0), "test_0.png");
    BMFontConfiguration::purgeCache();
    RefPtr<BMFontConfiguration> c = BMFontConfiguration::create("cached.fnt");
    EXPECT_NE(a.get(), c.get());

    testsupport::LogCapture logs;
    EXPECT_FALSE(RefPtr<BMFontConfiguration>(BMFontConfiguration::create("no-such-font.fnt")));
    EXPECT_TRUE(logs.contains("no-such-font.fnt"));
    BMFontConfiguration::purgeCache();
    kengine::FileUtils::getInstance().setSearchPaths(searchPaths);
}

TEST(BMFontConfiguration, DecodesUtf8AndReplacesMalformedBytes) {
    struct Case {
        std::string in;
        std::u32string out;
    } cases[] = {
        {"Ab", U"Ab"},
        {"\xc3\xa9", U"\u00e9"},
        {"\xe2\x82\xac", U"\u20ac"},
        {"\xf0\x9f\x9a\x97", U"\U0001F697"},
        {"\xc3", U"\uFFFD"},                      // truncated
        {"\xe2\x82", U"\uFFFD\uFFFD"},            // truncated three-byte sequence
        {"\xc0\xaf", U"\uFFFD\uFFFD"},            // overlong
        {"\xed\xa0\x80", U"\uFFFD\uFFFD\uFFFD"},  // surrogate
        {"a\x80z", U"a\uFFFDz"},                  // stray continuation byte
    };
    for (const Case& c : cases) EXPECT_EQ(BMFontConfiguration::decodeUtf8(c.in), c.out) << c.in;
}

}  // namespace
