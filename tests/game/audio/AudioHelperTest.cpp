#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

#include "engine/audio/AudioEngine.h"
#include "engine/base/FileUtils.h"
#include "engine/base/UserDefault.h"
#include "game/app/GameConstants.h"
#include "game/audio/AudioHelper.h"
#include "game/audio/MotorAudioHelper.h"
#include "support/TestSupport.h"

using kengine::AudioEngine;
using Kind = kengine::AudioRequest::Kind;

namespace {

class AudioHelperTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_searchPaths = kengine::FileUtils::getInstance().getSearchPaths();
        kengine::FileUtils::getInstance().addSearchPath(testsupport::resourcesDir(), true);
        kengine::UserDefault::getInstance().reset();
        ASSERT_TRUE(audio.init());
        // Something other than the expected results, so that each test sees the helper set them.
        audio.setEffectsVolume(0.5f);
        audio.setBackgroundMusicVolume(0.5f);
        audio.clearRequests();
    }
    void TearDown() override {
        audio.end();
        kengine::UserDefault::getInstance().reset();
        kengine::FileUtils::getInstance().setSearchPaths(m_searchPaths);
    }

    static void setting(const char* key, std::optional<bool> value) {
        if (value) kengine::UserDefault::getInstance().setBoolForKey(key, *value);
    }

    AudioEngine& audio = AudioEngine::getInstance();
    std::vector<std::string> m_searchPaths;
};

TEST_F(AudioHelperTest, StartingMusicAppliesTheSettingsAllOrNothing) {
    struct Case {
        std::optional<bool> musicOn, soundOn;
        float music, effects;
    } cases[] = {
        {std::nullopt, std::nullopt, 1.0f, 1.0f},  // nothing stored yet
        {true, true, 1.0f, 1.0f},
        {false, std::nullopt, 0.0f, 1.0f},
        {std::nullopt, false, 1.0f, 0.0f},
        {false, false, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        kengine::UserDefault::getInstance().reset();
        setting(kKeyMusicOn, c.musicOn);
        setting(kKeySoundOn, c.soundOn);
        audio.setEffectsVolume(0.5f);
        audio.setBackgroundMusicVolume(0.5f);
        AudioHelper::m_instance.playBackgroundMusic(kMusicGameLevel);
        EXPECT_FLOAT_EQ(audio.getBackgroundMusicVolume(), c.music);
        EXPECT_FLOAT_EQ(audio.getEffectsVolume(), c.effects);
        EXPECT_FLOAT_EQ(AudioHelper::m_instance.getEffectsVolume(), c.effects);
        // The music runs (silently when switched off) so that switching it on later is heard at once.
        EXPECT_TRUE(audio.isBackgroundMusicPlaying());
    }
    EXPECT_EQ(audio.countRequests(Kind::PlayMusic, kMusicGameLevel), 5u);
    const auto& last = audio.getRequests();
    auto music =
        std::find_if(last.rbegin(), last.rend(), [](const auto& r) { return r.kind == Kind::PlayMusic; });
    ASSERT_NE(music, last.rend());
    EXPECT_TRUE(music->loop);
}

TEST_F(AudioHelperTest, SoundOffStillRequestsEffects) {
    setting(kKeySoundOn, false);
    AudioHelper::m_instance.playBackgroundMusic(kMusicMainInterface);
    unsigned h = AudioHelper::m_instance.playSoundEffect(kSfxUseCoin, false);
    EXPECT_NE(h, AudioEngine::kInvalidHandle);
    EXPECT_TRUE(audio.isEffectPlaying(h));
    EXPECT_FLOAT_EQ(audio.getEffectsVolume(), 0.0f);
    EXPECT_EQ(audio.countRequests(Kind::PlayEffect, kSfxUseCoin), 1u);
}

TEST_F(AudioHelperTest, StopBackgroundMusicReleasesIt) {
    AudioHelper::m_instance.playBackgroundMusic(kMusicMainInterface);
    ASSERT_TRUE(audio.isBackgroundMusicPlaying());
    AudioHelper::m_instance.stopBackgroundMusic();
    EXPECT_FALSE(audio.isBackgroundMusicPlaying());
    // Resuming released music plays nothing.
    audio.resumeBackgroundMusic();
    EXPECT_FALSE(audio.isBackgroundMusicPlaying());
}

TEST_F(AudioHelperTest, StoppingAnEndedHandleDoesNothing) {
    unsigned click = AudioHelper::m_instance.playSoundEffect(kSfxButton, false);
    ASSERT_NE(click, AudioEngine::kInvalidHandle);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (audio.isEffectPlaying(click) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_FALSE(audio.isEffectPlaying(click)) << "the button click never ended";

    unsigned coin = AudioHelper::m_instance.playSoundEffect(kSfxUseCoin, false);
    ASSERT_NE(coin, AudioEngine::kInvalidHandle);
    AudioHelper::m_instance.stopSoundEffect(click);
    EXPECT_TRUE(audio.isEffectPlaying(coin));
    AudioHelper::m_instance.stopAllSoundEffect();
    EXPECT_FALSE(audio.isEffectPlaying(coin));
}

TEST_F(AudioHelperTest, VolumeSettersReachThePlayer) {
    AudioHelper::m_instance.setEffectsVolume(0.0f);
    AudioHelper::m_instance.setBackgroundMusicVolume(0.0f);
    EXPECT_FLOAT_EQ(audio.getEffectsVolume(), 0.0f);
    EXPECT_FLOAT_EQ(audio.getBackgroundMusicVolume(), 0.0f);
    AudioHelper::m_instance.setEffectsVolume(1.0f);
    AudioHelper::m_instance.setBackgroundMusicVolume(1.0f);
    EXPECT_FLOAT_EQ(AudioHelper::m_instance.getEffectsVolume(), 1.0f);
    EXPECT_FLOAT_EQ(audio.getBackgroundMusicVolume(), 1.0f);
}

TEST_F(AudioHelperTest, MotorSoundLoopsWithAPitchThatFollowsTheCalls) {
    MotorAudioHelper::m_instance.init();
    EXPECT_TRUE(audio.isEffectLoaded(kSfxEngine));

    int h = static_cast<int>(MotorAudioHelper::m_instance.playSoundEffect(kSfxEngine, true));
    ASSERT_NE(h, 0);
    for (float pitch : {0.1f, 1.0f, 2.0f}) {
        MotorAudioHelper::m_instance.modifyPitch(h, pitch);
        EXPECT_FLOAT_EQ(audio.getEffectPitch(static_cast<unsigned>(h)), pitch);
    }
    // The general helper's pitch call is deliberately inert.
    AudioHelper::m_instance.modifyPitch(h, 0.5f);
    EXPECT_FLOAT_EQ(audio.getEffectPitch(static_cast<unsigned>(h)), 2.0f);

    // Looping: still playing well past the loop's one second.
    std::this_thread::sleep_for(std::chrono::milliseconds(1300));
    EXPECT_TRUE(audio.isEffectPlaying(static_cast<unsigned>(h)));

    MotorAudioHelper::m_instance.stopSoundEffect(h);
    EXPECT_FALSE(audio.isEffectPlaying(static_cast<unsigned>(h)));
    const auto& reqs = audio.getRequests();
    EXPECT_EQ(audio.countRequests(Kind::EffectPitch), 3u);
    auto play =
        std::find_if(reqs.begin(), reqs.end(), [](const auto& r) { return r.kind == Kind::PlayEffect; });
    ASSERT_NE(play, reqs.end());
    EXPECT_EQ(play->file, kSfxEngine);
    EXPECT_TRUE(play->loop);
}

TEST_F(AudioHelperTest, PitchOfAStoppedEngineSoundDoesNotReachTheNextOne) {
    int first = static_cast<int>(MotorAudioHelper::m_instance.playSoundEffect(kSfxEngine, true));
    MotorAudioHelper::m_instance.stopSoundEffect(first);
    int second = static_cast<int>(MotorAudioHelper::m_instance.playSoundEffect(kSfxEngine, true));
    ASSERT_NE(second, 0);
    MotorAudioHelper::m_instance.modifyPitch(first, 2.0f);
    MotorAudioHelper::m_instance.stopSoundEffect(first);
    EXPECT_FLOAT_EQ(audio.getEffectPitch(static_cast<unsigned>(second)), 1.0f);
    EXPECT_TRUE(audio.isEffectPlaying(static_cast<unsigned>(second)));
}

}  // namespace
