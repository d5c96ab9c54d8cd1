// The built sound files: every name the game uses decodes to a sound of a sensible length, and the engine
// loop joins its end to its start without a jump.
#include <SDL2/SDL_mixer.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/audio/AudioEngine.h"
#include "game/app/GameConstants.h"
#include "support/TestSupport.h"

namespace {

class SoundAssetsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(kengine::AudioEngine::getInstance().init());
        int frequency = 0, channels = 0;
        Uint16 format = 0;
        Mix_QuerySpec(&frequency, &format, &channels);
        m_nRate = frequency;
        m_nChannels = channels;
    }
    void TearDown() override { kengine::AudioEngine::getInstance().end(); }

    // Decoded first channel of a resource, empty when it cannot be read.
    std::vector<int> decode(const std::string& name) const {
        std::vector<int> out;
        Mix_Chunk* chunk = Mix_LoadWAV((testsupport::resourcesDir() + "/" + name).c_str());
        if (!chunk) return out;
        const auto* s = reinterpret_cast<const Sint16*>(chunk->abuf);
        size_t frames = chunk->alen / (2 * static_cast<size_t>(m_nChannels));
        for (size_t i = 0; i < frames; ++i) out.push_back(s[i * static_cast<size_t>(m_nChannels)]);
        Mix_FreeChunk(chunk);
        return out;
    }

    int m_nRate = 44100;
    int m_nChannels = 2;
};

TEST_F(SoundAssetsTest, EverySoundDecodesWithASensibleLength) {
    struct Case {
        const char* file;
        double minSec, maxSec;
    } cases[] = {
        {kSfxEngine, 0.9, 1.1},    {kSfxUseCoin, 0.2, 1.5},       {kSfxDrinkPower, 0.3, 1.5},
        {kSfxTreeCrack, 0.1, 1.0}, {kSfxFlagCrack, 0.05, 0.6},    {kSfxGameFail, 1.0, 4.0},
        {kSfxGameWin, 1.0, 4.0},   {kSfxButton, 0.02, 0.3},       {kSfxBuySuccess, 0.3, 2.0},
        {kSfxQueda, 0.15, 1.0},    {kMusicGameLevel, 20.0, 40.0}, {kMusicMainInterface, 20.0, 40.0},
    };
    for (const Case& c : cases) {
        std::vector<int> s = decode(c.file);
        ASSERT_FALSE(s.empty()) << c.file;
        double seconds = static_cast<double>(s.size()) / m_nRate;
        EXPECT_GE(seconds, c.minSec) << c.file;
        EXPECT_LE(seconds, c.maxSec) << c.file;
        int peak = 0;
        for (int v : s) peak = std::max(peak, std::abs(v));
        // Audible, and not clipped flat at full scale.
        EXPECT_GT(peak, 8000) << c.file;
        EXPECT_LT(peak, 32767) << c.file;
    }
}

TEST_F(SoundAssetsTest, EngineLoopIsSeamless) {
    std::vector<int> s = decode(kSfxEngine);
    ASSERT_GT(s.size(), 1000u);
    // A whole number of samples per second: lame's gapless tag removed the encoder delay and padding.
    EXPECT_EQ(s.size(), static_cast<size_t>(m_nRate));
    // The step from the last sample to the first is no larger than the loop's ordinary steps.
    double meanStep = 0.0;
    int maxStep = 0;
    for (size_t i = 1; i < s.size(); ++i) {
        meanStep += std::abs(s[i] - s[i - 1]);
        maxStep = std::max(maxStep, std::abs(s[i] - s[i - 1]));
    }
    meanStep /= static_cast<double>(s.size() - 1);
    int seam = std::abs(s.front() - s.back());
    EXPECT_LE(seam, 3.0 * meanStep) << "mean step " << meanStep;
    // The loop starts at an upward zero crossing.
    EXPECT_LT(std::abs(s.front()), 4.0 * meanStep);
    EXPECT_GE(s[2], s.front());
}

}  // namespace
