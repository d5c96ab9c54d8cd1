#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>
#include <gtest/gtest.h>

#include "engine/render/Image.h"
#include "support/TestSupport.h"

using kengine::Image;

namespace {

// 3x2, every pixel different, alpha included, so a swapped channel or row shows.
const uint8_t kPixels[] = {
    255, 0,  0,  255, /**/ 0,  255, 0,  128, /**/ 0,   0,   255, 0,
    10,  20, 30, 40,  /**/ 50, 60,  70, 80,  /**/ 250, 240, 230, 220,
};

}  // namespace

TEST(ImageTest, PngRoundTripKeepsEveryPixel) {
    testsupport::TempDir dir;
    Image src;
    ASSERT_TRUE(src.initWithRGBA(3, 2, kPixels));
    EXPECT_EQ(src.pixelAt(1, 0), 0x00FF0080u);
    ASSERT_TRUE(src.savePNG(dir.file("a.png")));

    Image back;
    ASSERT_TRUE(back.initWithFile(dir.file("a.png")));
    ASSERT_EQ(back.getWidth(), 3);
    ASSERT_EQ(back.getHeight(), 2);
    EXPECT_EQ(back.pixelAt(0, 0), 0xFF0000FFu);
    EXPECT_EQ(back.pixelAt(1, 0), 0x00FF0080u);
    EXPECT_EQ(back.pixelAt(2, 1), 0xFAF0E6DCu);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(back.pixelAt(x, y), src.pixelAt(x, y)) << x << "," << y;
    EXPECT_EQ(back.pixelAt(3, 0), 0u);
    EXPECT_EQ(back.pixelAt(0, -1), 0u);

    back.flipVertical();
    EXPECT_EQ(back.pixelAt(0, 0), 0x0A141E28u);
    EXPECT_EQ(back.pixelAt(0, 1), 0xFF0000FFu);
}

TEST(ImageTest, PicturesWithoutAlphaComeOutOpaqueRGBA) {
    testsupport::TempDir dir;
    SDL_Surface* rgb = SDL_CreateRGBSurfaceWithFormat(0, 2, 1, 24, SDL_PIXELFORMAT_RGB24);
    ASSERT_NE(rgb, nullptr);
    auto* p = static_cast<uint8_t*>(rgb->pixels);
    const uint8_t bytes[] = {1, 2, 3, 200, 100, 50};
    std::copy(bytes, bytes + 6, p);
    ASSERT_EQ(IMG_SavePNG(rgb, dir.file("rgb.png").c_str()), 0);
    SDL_FreeSurface(rgb);

    std::string encoded = testsupport::readFile(dir.file("rgb.png"));
    Image img;
    ASSERT_TRUE(
        img.initWithEncodedData(reinterpret_cast<const unsigned char*>(encoded.data()), encoded.size()));
    EXPECT_EQ(img.pixelAt(0, 0), 0x010203FFu);
    EXPECT_EQ(img.pixelAt(1, 0), 0xC86432FFu);
}

TEST(ImageTest, MissingOrBrokenFilesFailWithALogLine) {
    testsupport::TempDir dir;
    testsupport::LogCapture logs;
    Image img;
    EXPECT_FALSE(img.initWithFile(dir.file("nothing.png")));
    EXPECT_TRUE(logs.contains("nothing.png"));
    EXPECT_TRUE(img.isEmpty());

    ASSERT_TRUE(testsupport::writeFile(dir.file("junk.png"), "\x89PNG but not really"));
    logs.clear();
    EXPECT_FALSE(img.initWithFile(dir.file("junk.png")));
    EXPECT_TRUE(logs.contains("junk.png"));
    EXPECT_FALSE(img.savePNG(dir.file("empty.png")));
}
