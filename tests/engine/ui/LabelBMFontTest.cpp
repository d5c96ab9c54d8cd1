#include <gtest/gtest.h>

#include "engine/ui/BMFontConfiguration.h"
#include "engine/ui/LabelBMFont.h"
#include "engine/ui/UiTestUtil.h"
#include "support/TestSupport.h"

using namespace kengine;

namespace {

// Three glyphs on a 64 × 32 page: A (advance 10), B (advance 12, offsets 1/3), space (advance 5), with
// kerning A→B of −2.
const char* kFont =
    "info face=\"Test\" size=16 bold=0 italic=0 charset=\"\" unicode=1 stretchH=100 smooth=1 aa=1 "
    "padding=0,0,0,0 spacing=1,1\n"
    "common lineHeight=20 base=16 scaleW=64 scaleH=32 pages=1 packed=0\n"
    "page id=0 file=\"test_0.png\"\n"
    "chars count=3\n"
    "char id=65 x=0 y=0 width=9 height=14 xoffset=0 yoffset=2 xadvance=10 page=0 chnl=15\n"
    "char id=66 x=10 y=0 width=10 height=12 xoffset=1 yoffset=3 xadvance=12 page=0 chnl=15\n"
    "char id=32 x=0 y=0 width=0 height=0 xoffset=0 yoffset=0 xadvance=5 page=0 chnl=15\n"
    "kernings count=1\n"
    "kerning first=65 second=66 amount=-2\n";

class LabelBMFontTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(FileUtils::getInstance().createDirectories(dir.path() + "fonts"));
        ASSERT_TRUE(testsupport::writeFile(dir.file("fonts/test.fnt"), kFont));
        ASSERT_TRUE(uitest::writePng(dir.file("fonts/test_0.png"), 64, 32));
        BMFontConfiguration::purgeCache();
    }
    void TearDown() override {
        BMFontConfiguration::purgeCache();
        AutoreleasePool::instance().clear();
    }
    testsupport::TempDir dir;
    uitest::SearchPathScope scope{dir.path()};
};

}  // namespace

TEST_F(LabelBMFontTest, LaysGlyphsOutByAdvanceKerningAndOffsets) {
    LabelBMFont* l = LabelBMFont::create("AB", "fonts/test.fnt");
    ASSERT_NE(l->getConfiguration(), nullptr);
    // Width = 10 − 2 + 12; one line of 20.
    EXPECT_EQ(l->getContentSize(), Size(20, 20));
    EXPECT_EQ(l->getContentSize().width, float(l->getConfiguration()->getTextWidth("AB")));
    const auto& g = l->getGlyphs();
    ASSERT_EQ(g.size(), 2u);
    EXPECT_EQ(g[0].dest, Rect(0, 20 - 2 - 14, 9, 14));
    EXPECT_EQ(g[1].dest, Rect(8 + 1, 20 - 3 - 12, 10, 12));
    EXPECT_EQ(g[1].texRect, Rect(10, 0, 10, 12));
}

TEST_F(LabelBMFontTest, LinesAlignmentAndWrapping) {
    LabelBMFont* two = LabelBMFont::create("AB\nA", "fonts/test.fnt", 0, TextHAlignment::Right);
    EXPECT_EQ(two->getContentSize(), Size(20, 40));
    ASSERT_EQ(two->getGlyphs().size(), 3u);
    EXPECT_FLOAT_EQ(two->getGlyphs()[2].dest.origin.x, 10);  // right-aligned under the 20-wide line
    EXPECT_FLOAT_EQ(two->getGlyphs()[2].dest.origin.y, 20 - 2 - 14);

    // "A A A" is 40 wide; a width of 26 wraps it at spaces into "A A" and "A", centred in 26.
    LabelBMFont* wrapped = LabelBMFont::create("A A A", "fonts/test.fnt", 26, TextHAlignment::Center);
    EXPECT_EQ(wrapped->getContentSize(), Size(26, 40));
    ASSERT_EQ(wrapped->getGlyphs().size(), 3u);
    EXPECT_FLOAT_EQ(wrapped->getGlyphs()[0].dest.origin.x, (26 - 25) / 2.0f);
    EXPECT_FLOAT_EQ(wrapped->getGlyphs()[2].dest.origin.x, (26 - 10) / 2.0f);

    // A word wider than the width is never split.
    LabelBMFont* wide = LabelBMFont::create("ABAB", "fonts/test.fnt", 24);
    EXPECT_EQ(wide->getContentSize().height, 20);
}

TEST_F(LabelBMFontTest, DrawsTintedQuadsFromThePage) {
    LabelBMFont* l = LabelBMFont::create("AB", "fonts/test.fnt");
    l->setColor(Color3B(255, 0, 0));
    l->setOpacity(128);
    auto r = createNullRenderer();
    r->setRecording(true);
    l->draw(*r, AffineTransform::identity());
    ASSERT_EQ(r->getRecords().size(), 1u);
    const auto& v = r->getRecords()[0].vertices;
    ASSERT_EQ(v.size(), 12u);
    EXPECT_EQ(v[0].color, Color4B(255, 0, 0, 128));
    // The first triangle of B: bottom-left corner samples (10, 12) of the 64 × 32 page.
    EXPECT_FLOAT_EQ(v[6].u, 10.0f / 64);
    EXPECT_FLOAT_EQ(v[6].v, 12.0f / 32);
    EXPECT_FLOAT_EQ(v[6].x, 9);
    EXPECT_FLOAT_EQ(v[6].y, 5);
}

TEST_F(LabelBMFontTest, SetStringAndMissingFont) {
    LabelBMFont* l = LabelBMFont::create("A", "fonts/test.fnt");
    l->setString("AAA");
    EXPECT_EQ(l->getContentSize().width, 30);
    EXPECT_EQ(l->getGlyphs().size(), 3u);
    l->setString("");
    EXPECT_TRUE(l->getGlyphs().empty());

    testsupport::LogCapture logs;
    LabelBMFont* missing = LabelBMFont::create("123", "fonts/nothere.fnt");
    ASSERT_NE(missing, nullptr);
    EXPECT_TRUE(missing->getGlyphs().empty());
    EXPECT_EQ(missing->getContentSize(), Size());
    EXPECT_TRUE(logs.contains("nothere.fnt"));
}
