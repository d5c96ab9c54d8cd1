#include <gtest/gtest.h>

#include "engine/base/FileUtils.h"
#include "engine/render/TextureCache.h"
#include "support/TestSupport.h"

using kengine::FileUtils;
using kengine::Image;
using kengine::TextureCache;

namespace {

// Puts a search path in front for the test's lifetime.
class SearchPathScope {
public:
    explicit SearchPathScope(const std::string& dir) : m_saved(FileUtils::getInstance().getSearchPaths()) {
        FileUtils::getInstance().addSearchPath(dir, true);
    }
    ~SearchPathScope() { FileUtils::getInstance().setSearchPaths(m_saved); }

private:
    std::vector<std::string> m_saved;
};

void writePng(const std::string& path, int w, int h) {
    std::vector<uint8_t> px(size_t(w * h * 4), 200);
    Image img;
    ASSERT_TRUE(img.initWithRGBA(w, h, px.data()));
    ASSERT_TRUE(img.savePNG(path));
}

}  // namespace

TEST(TextureCacheTest, LoadsOnceByFullPathAndKnowsTheSizeWithoutAGpu) {
    testsupport::TempDir dir;
    SearchPathScope scope(dir.path());
    writePng(dir.file("wide.png"), 48, 20);

    TextureCache& cache = TextureCache::getInstance();
    kengine::Texture2D* byName = cache.addImage("wide.png");
    ASSERT_NE(byName, nullptr);
    EXPECT_EQ(byName->getPixelsWide(), 48);
    EXPECT_EQ(byName->getPixelsHigh(), 20);
    EXPECT_EQ(byName->getContentSize(), kengine::Size(48, 20));
    EXPECT_EQ(byName->getPath(), dir.file("wide.png"));
    EXPECT_EQ(cache.addImage(dir.file("wide.png")), byName);
    EXPECT_EQ(cache.textureForKey("wide.png"), byName);

    cache.removeTextureForKey("wide.png");
    EXPECT_EQ(cache.textureForKey("wide.png"), nullptr);
}

TEST(TextureCacheTest, MissingPictureGivesNullAndLogsOnlyOnce) {
    testsupport::TempDir dir;
    SearchPathScope scope(dir.path());
    testsupport::LogCapture logs;
    TextureCache& cache = TextureCache::getInstance();
    for (int frame = 0; frame < 5; ++frame) EXPECT_EQ(cache.addImage("ui/absent.png"), nullptr);
    ASSERT_EQ(logs.lines().size(), 1u);
    EXPECT_EQ(logs.lines()[0], "TextureCache: cannot load ui/absent.png");

    // Misses are remembered by resolved path, so a picture that has appeared since is found.
    ASSERT_TRUE(FileUtils::getInstance().createDirectories(dir.file("ui")));
    writePng(dir.file("ui/absent.png"), 4, 4);
    EXPECT_NE(cache.addImage("ui/absent.png"), nullptr);
    EXPECT_EQ(logs.lines().size(), 1u);
    cache.removeAllTextures();
}

TEST(TextureCacheTest, ReloadMakesEveryGLNameStale) {
    Image img;
    ASSERT_TRUE(img.initWithRGBA(2, 2, nullptr));
    kengine::RefPtr<kengine::Texture2D> tex = kengine::Texture2D::createWithImage(img);
    ASSERT_TRUE(tex);
    tex->setGLName(7, kengine::Texture2D::currentGLGeneration());
    EXPECT_TRUE(tex->hasCurrentGLName());
    TextureCache::getInstance().reloadAllTextures();
    EXPECT_FALSE(tex->hasCurrentGLName());
    EXPECT_EQ(tex->getImage().getWidth(), 2);  // the pixels stay for the re-upload
    tex->setGLName(0, 0);                      // the name was made up; no renderer should see it
}

TEST(TextureCacheTest, ACachedPictureIsFoundAgainWithoutTheDisk) {
    testsupport::TempDir dir;
    SearchPathScope scope(dir.path());
    writePng(dir.file("sky.png"), 8, 4);
    TextureCache& cache = TextureCache::getInstance();
    kengine::Texture2D* sky = cache.addImage("sky.png");
    ASSERT_NE(sky, nullptr);

    // Gone from the disk: asking by the same name must not need it any more.
    ASSERT_TRUE(FileUtils::getInstance().removeFile(dir.file("sky.png")));
    EXPECT_EQ(cache.addImage("sky.png"), sky);
    // A rebuilt GL context keeps the texture; only its GL name goes stale, so it uploads again.
    sky->setGLName(9, kengine::Texture2D::currentGLGeneration());
    cache.reloadAllTextures();
    EXPECT_EQ(cache.addImage("sky.png"), sky);
    EXPECT_FALSE(sky->hasCurrentGLName());
    sky->setGLName(0, 0);

    // New search paths may resolve the name elsewhere: it is looked up again.
    testsupport::TempDir other;
    writePng(other.file("sky.png"), 16, 2);
    SearchPathScope second(other.path());
    kengine::Texture2D* otherSky = cache.addImage("sky.png");
    ASSERT_NE(otherSky, nullptr);
    EXPECT_EQ(otherSky->getPixelsWide(), 16);
    cache.removeAllTextures();
}

TEST(TextureCacheTest, APngIsSizedFromItsHeaderAndDecodedOnFirstUse) {
    testsupport::TempDir dir;
    SearchPathScope scope(dir.path());
    std::vector<uint8_t> px(6 * 3 * 4, 255);
    px[3] = 0;  // one transparent pixel
    Image source;
    ASSERT_TRUE(source.initWithRGBA(6, 3, px.data()));
    ASSERT_TRUE(source.savePNG(dir.file("a.png")));
    std::string bytes = testsupport::readFile(dir.file("a.png"));
    int w = 0, h = 0;
    ASSERT_TRUE(Image::pngSize(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), &w, &h));
    EXPECT_EQ(w, 6);
    EXPECT_EQ(h, 3);
    // Not PNGs, or not sensible ones.
    std::string noSignature = bytes, truncated = bytes.substr(0, 30), zeroWide = bytes;
    noSignature[1] = 'Q';
    zeroWide[16] = zeroWide[17] = zeroWide[18] = zeroWide[19] = 0;
    for (const std::string& bad : {noSignature, truncated, zeroWide, std::string()})
        EXPECT_FALSE(Image::pngSize(reinterpret_cast<const unsigned char*>(bad.data()), bad.size(), &w, &h));

    TextureCache& cache = TextureCache::getInstance();
    kengine::Texture2D* t = cache.addImage("a.png");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->getPixelsWide(), 6);
    EXPECT_EQ(t->getPixelsHigh(), 3);
    EXPECT_FALSE(t->isOpaque());
    EXPECT_EQ(t->getImage().pixelAt(0, 0) & 0xff, 0u);
    EXPECT_EQ(t->getImage().pixelAt(5, 2), 0xffffffffu);

    // A sound header over a broken body: the size stands, the pixels come out clear, one line says why.
    std::string broken = bytes.substr(0, 40) + std::string(64, 'x');
    ASSERT_TRUE(testsupport::writeFile(dir.file("broken.png"), broken));
    testsupport::LogCapture logs;
    kengine::Texture2D* b = cache.addImage("broken.png");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->getPixelsWide(), 6);
    EXPECT_EQ(b->getImage().getWidth(), 6);
    EXPECT_EQ(b->getImage().pixelAt(1, 1), 0u);
    EXPECT_FALSE(b->isOpaque());
    ASSERT_EQ(logs.lines().size(), 1u);
    EXPECT_EQ(logs.lines()[0], "Texture2D: cannot decode " + dir.file("broken.png"));
    cache.removeAllTextures();
}
