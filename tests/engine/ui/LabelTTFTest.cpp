#include <gtest/gtest.h>

#include "engine/base/FileUtils.h"
#include "engine/render/Texture2D.h"
#include "engine/ui/LabelTTF.h"
#include "engine/ui/UiTestUtil.h"
#include "support/TestSupport.h"

using kengine::Color3B;
using kengine::LabelTTF;
using kengine::Size;
using kengine::TextHAlignment;

class LabelTTFTest : public uitest::PoolTest {};

namespace {

std::string resources() { return testsupport::resourcesDir() + "/"; }

// Pixels with any coverage, and the darkest colour channel among fully covered pixels.
struct Coverage {
    int covered = 0;
    int darkestOpaque = 255;
};

Coverage coverage(const LabelTTF* l) {
    Coverage c;
    const kengine::Image& img = l->getTexture()->getImage();
    for (int y = 0; y < img.getHeight(); ++y)
        for (int x = 0; x < img.getWidth(); ++x) {
            const uint8_t* p = img.getData() + (size_t(y) * img.getWidth() + x) * 4;
            if (p[3] > 0) ++c.covered;
            if (p[3] == 255) c.darkestOpaque = std::min<int>(c.darkestOpaque, std::min({p[0], p[1], p[2]}));
        }
    return c;
}

}  // namespace

TEST_F(LabelTTFTest, FontNamesMapToBundledFiles) {
    uitest::SearchPathScope scope(resources());
    struct Case {
        const char* name;
        const char* file;
    } cases[] = {
        {"Arial", "fonts/LiberationSans-Regular.ttf"},
        {"Arial-BoldMT", "fonts/LiberationSans-Bold.ttf"},
        {"Arial Bold", "fonts/LiberationSans-Bold.ttf"},
        {"fonts/DejaVuSans-Bold.ttf", "fonts/DejaVuSans-Bold.ttf"},
        {"Helvetica Neue", "fonts/DejaVuSans.ttf"},
        {"", "fonts/DejaVuSans.ttf"},
    };
    for (const Case& c : cases) {
        std::string path = LabelTTF::resolveFontPath(c.name);
        EXPECT_EQ(path, resources() + c.file) << c.name;
    }
}

TEST_F(LabelTTFTest, RendersWhiteGlyphsSizedToTheText) {
    uitest::SearchPathScope scope(resources());
    LabelTTF* one = LabelTTF::create("Kestrun", "Arial", 32);
    ASSERT_NE(one, nullptr);
    ASSERT_NE(one->getTexture(), nullptr);
    const Size s1 = one->getContentSize();
    EXPECT_GT(s1.width, 60);
    EXPECT_GE(s1.height, 32);
    EXPECT_EQ(s1.width, float(one->getTexture()->getPixelsWide()));
    Coverage c = coverage(one);
    EXPECT_GT(c.covered, 100);
    EXPECT_EQ(c.darkestOpaque, 255) << "glyphs must be white so the node colour can tint them";

    LabelTTF* two = LabelTTF::create("Kestrun\nKestrun", "Arial", 32);
    ASSERT_NE(two->getTexture(), nullptr);
    EXPECT_EQ(two->getContentSize().width, s1.width);
    EXPECT_GT(two->getContentSize().height, s1.height * 1.8f);

    LabelTTF* big = LabelTTF::create("Kestrun", "Arial", 64);
    EXPECT_GT(big->getContentSize().width, s1.width * 1.8f);
}

TEST_F(LabelTTFTest, SetStringRendersAgainOnlyWhenTheTextChanges) {
    uitest::SearchPathScope scope(resources());
    LabelTTF* l = LabelTTF::create("10", "Arial", 20);
    kengine::Texture2D* first = l->getTexture();
    ASSERT_NE(first, nullptr);
    l->setString("10");
    EXPECT_EQ(l->getTexture(), first);
    l->setString("1000");
    EXPECT_NE(l->getTexture(), first);
    EXPECT_GT(l->getContentSize().width, 0);
    l->setString("");
    EXPECT_EQ(l->getTexture(), nullptr);
    EXPECT_EQ(l->getContentSize().width, 0);
}

TEST_F(LabelTTFTest, StrokeAddsADarkOutlineAroundTheFill) {
    uitest::SearchPathScope scope(resources());
    LabelTTF* plain = LabelTTF::create("Go", "Arial", 40);
    LabelTTF* stroked = LabelTTF::create("Go", "Arial", 40);
    stroked->enableStroke(Color3B::black(), 2);
    ASSERT_NE(stroked->getTexture(), nullptr);
    EXPECT_EQ(stroked->getContentSize().width, plain->getContentSize().width + 4);
    Coverage p = coverage(plain), s = coverage(stroked);
    EXPECT_GT(s.covered, p.covered);
    EXPECT_EQ(s.darkestOpaque, 0);
    stroked->disableStroke();
    EXPECT_EQ(stroked->getContentSize(), plain->getContentSize());
}

TEST_F(LabelTTFTest, FixedBoxAlignsLines) {
    uitest::SearchPathScope scope(resources());
    auto firstCoveredColumn = [](const LabelTTF* l) {
        const kengine::Image& img = l->getTexture()->getImage();
        for (int x = 0; x < img.getWidth(); ++x)
            for (int y = 0; y < img.getHeight(); ++y)
                if (img.getData()[(size_t(y) * img.getWidth() + x) * 4 + 3] > 0) return x;
        return -1;
    };
    LabelTTF* left = LabelTTF::create("Hi", "Arial", 20, Size(200, 40), TextHAlignment::Left);
    LabelTTF* right = LabelTTF::create("Hi", "Arial", 20, Size(200, 40), TextHAlignment::Right);
    EXPECT_EQ(left->getContentSize(), Size(200, 40));
    EXPECT_LT(firstCoveredColumn(left), 10);
    EXPECT_GT(firstCoveredColumn(right), 150);
    // A width wraps at word boundaries.
    LabelTTF* wrapped = LabelTTF::create("one two three four five six", "Arial", 20, Size(80, 0));
    LabelTTF* single = LabelTTF::create("one", "Arial", 20);
    EXPECT_EQ(wrapped->getContentSize().width, 80);
    EXPECT_GT(wrapped->getContentSize().height, single->getContentSize().height * 2.5f);
}

TEST_F(LabelTTFTest, NoFontAtAllShowsNothing) {
    testsupport::TempDir empty;
    uitest::SearchPathScope scope(empty.path());  // restores the paths replaced below
    kengine::FileUtils::getInstance().setSearchPaths({empty.path()});
    LabelTTF* l = LabelTTF::create("text", "Arial", 20);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->getTexture(), nullptr);
    EXPECT_EQ(l->getContentSize().width, 0);
}

namespace {
std::vector<uint8_t> pixels(const LabelTTF* l) {
    if (!l->getTexture()) return {};
    const kengine::Image& img = l->getTexture()->getImage();
    return std::vector<uint8_t>(img.getData(), img.getData() + size_t(img.getWidth()) * img.getHeight() * 4);
}
// Pixels whose colour channels differ (a colour glyph's own colours, not white coverage).
int chromaticPixels(const kengine::Texture2D* t) {
    int n = 0;
    const kengine::Image& img = t->getImage();
    for (int i = 0; i < img.getWidth() * img.getHeight(); ++i) {
        const uint8_t* p = img.getData() + size_t(i) * 4;
        if (p[3] > 128 && std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]}) > 60) ++n;
    }
    return n;
}
}  // namespace

// Names in every script: the bundled Latin font lacks CJK and emoji, so they come from the system's
// fallback fonts; a blank box would make every one of them look alike.
TEST_F(LabelTTFTest, CjkAndEmojiAreDrawnWithFallbackFontsAndUnknownCharactersWithOneMark) {
    uitest::SearchPathScope scope(resources());
    auto make = [](const char* text) { return LabelTTF::create(text, "Arial", 32); };
    LabelTTF* latin = make("Ann");
    LabelTTF* li = make("\xe6\x9d\x8e");            // 李
    LabelTTF* long_ = make("\xe9\xbe\x99");         // 龙
    LabelTTF* hangul = make("\xea\xb9\x80");        // 김
    LabelTTF* kana = make("\xe3\x81\x82");          // あ
    LabelTTF* unknown = make("\xf4\x8f\xbf\xbd");   // U+10FFFD: no font has it
    LabelTTF* mark = make("\xef\xbf\xbd");          // U+FFFD
    LabelTTF* unknown2 = make("\xf3\xb0\x80\x80");  // U+F0000: no font either
    const std::vector<LabelTTF*> cjk = {li, long_, hangul, kana};
    for (LabelTTF* l : cjk) {
        ASSERT_NE(l->getTexture(), nullptr) << l->getString();
        EXPECT_GT(coverage(l).covered, 40) << l->getString();
        EXPECT_NE(pixels(l), pixels(unknown)) << l->getString() << " is drawn, not replaced";
        // Glyphs sit on the Latin line: as tall as the Latin text.
        EXPECT_EQ(l->getContentSize().height, latin->getContentSize().height) << l->getString();
    }
    for (size_t i = 0; i < cjk.size(); ++i)
        for (size_t k = i + 1; k < cjk.size(); ++k)
            EXPECT_NE(pixels(cjk[i]), pixels(cjk[k]))
                << cjk[i]->getString() << " and " << cjk[k]->getString() << " look alike (boxes?)";
    EXPECT_EQ(pixels(unknown), pixels(mark)) << "one clear replacement mark";
    EXPECT_EQ(pixels(unknown2), pixels(mark));
    EXPECT_EQ(li->getColourTexture(), nullptr);

    // Emoji keep their colours (untinted layer), scaled from the bitmap font's one size to the line.
    LabelTTF* emoji = make("Jo\xf0\x9f\x98\x80");
    ASSERT_NE(emoji->getColourTexture(), nullptr);
    EXPECT_GT(chromaticPixels(emoji->getColourTexture()), 100);
    EXPECT_EQ(emoji->getContentSize().height, latin->getContentSize().height);
    EXPECT_LT(emoji->getContentSize().width, make("Jo")->getContentSize().width + 48);
    EXPECT_GT(coverage(emoji).covered, 0) << "the Latin letters stay in the tinted layer";
}

TEST_F(LabelTTFTest, AnEllipsisCutsLinesToTheWidth) {
    uitest::SearchPathScope scope(resources());
    LabelTTF* l = LabelTTF::create("Bartholomew Featherstonehaugh", "Arial", 24);
    const float full = l->getContentSize().width;
    l->setEllipsisWidth(150);
    EXPECT_LE(l->getContentSize().width, 150);
    EXPECT_GT(l->getContentSize().width, 100) << "cut only as far as needed";
    EXPECT_EQ(l->getString(), "Bartholomew Featherstonehaugh") << "the text itself is kept";
    l->setEllipsisWidth(full + 1);
    EXPECT_FLOAT_EQ(l->getContentSize().width, full) << "a line that fits is not cut";
    // Fallback glyphs are measured too.
    l->setString(
        "\xe6\x9d\x8e\xe5\xb0\x8f\xe9\xbe\x99\xe6\x9d\x8e\xe5\xb0\x8f\xe9\xbe\x99\xe6\x9d\x8e\xe5\xb0\x8f");
    l->setEllipsisWidth(80);
    EXPECT_LE(l->getContentSize().width, 80);
}
