#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "game/database/PageCodec.h"
#include "game/database/Xxtea.h"

namespace {

std::vector<unsigned char> page(size_t size, unsigned char seed) {
    std::vector<unsigned char> p(size);
    for (size_t i = 0; i < size; ++i) p[i] = static_cast<unsigned char>(seed + i * 7);
    return p;
}

TEST(PageCodecTest, WritesBuildTheCipherTextInTheScratchBufferAndReadsDecipherInPlace) {
    const std::string pass = "secret";
    PageCodec codec(1024);
    codec.setKey(pass.data(), static_cast<int>(pass.size()));
    ASSERT_TRUE(codec.hasKey());
    uint32_t key[4];
    PageCodec::deriveKey(pass.data(), static_cast<int>(pass.size()), key);

    for (int writeMode : {PageCodec::kModeWriteDatabase, PageCodec::kModeWriteJournal}) {
        std::vector<unsigned char> clear = page(1024, 3), original = clear;
        auto* out = static_cast<unsigned char*>(codec.transform(clear.data(), 1, writeMode, 1024));
        EXPECT_NE(out, clear.data());
        EXPECT_EQ(clear, original) << "the cached page must stay in clear";
        std::vector<unsigned char> expected = original;
        Xxtea::encipherBytes(expected.data(), expected.size(), key);
        EXPECT_EQ(0, memcmp(out, expected.data(), 1024));

        for (int readMode : {PageCodec::kModeJournalUndo, PageCodec::kModeReload, PageCodec::kModeLoad}) {
            std::vector<unsigned char> read(out, out + 1024);
            EXPECT_EQ(codec.transform(read.data(), 1, readMode, 1024), read.data());
            EXPECT_EQ(read, original) << readMode;
        }
    }
    for (int other : {1, 4, 5, 9}) {
        std::vector<unsigned char> p = page(1024, 9), original = p;
        EXPECT_EQ(codec.transform(p.data(), 1, other, 1024), p.data());
        EXPECT_EQ(p, original) << other;
    }
}

TEST(PageCodecTest, WithoutAPassphrasePagesPassUnchanged) {
    PageCodec codec(1024);
    codec.setKey("", 0);
    EXPECT_FALSE(codec.hasKey());
    codec.setKey(nullptr, 5);
    EXPECT_FALSE(codec.hasKey());
    std::vector<unsigned char> p = page(1024, 1), original = p;
    EXPECT_EQ(codec.transform(p.data(), 1, PageCodec::kModeWriteDatabase, 1024), p.data());
    EXPECT_EQ(codec.transform(p.data(), 1, PageCodec::kModeLoad, 1024), p.data());
    EXPECT_EQ(p, original);
}

TEST(PageCodecTest, APageSizeChangeResizesTheScratchBuffer) {
    PageCodec codec(1024);
    codec.setKey("k", 1);
    EXPECT_EQ(codec.bufferSize(), 1032u);
    std::vector<unsigned char> p = page(2048, 5), original = p;
    // Mode 2 never resizes; any other mode follows the pager's size.
    codec.transform(p.data(), 1, PageCodec::kModeReload, 2048);
    EXPECT_EQ(codec.pageSize(), 1024);
    p = original;
    void* out = codec.transform(p.data(), 1, PageCodec::kModeWriteDatabase, 2048);
    EXPECT_EQ(codec.pageSize(), 2048);
    EXPECT_EQ(codec.bufferSize(), 2056u);
    std::vector<unsigned char> back(static_cast<unsigned char*>(out),
                                    static_cast<unsigned char*>(out) + 2048);
    codec.transform(back.data(), 1, PageCodec::kModeLoad, 2048);
    EXPECT_EQ(back, original);
}

}  // namespace
