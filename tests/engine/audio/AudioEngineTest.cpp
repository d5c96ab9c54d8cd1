#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>

#include "AudioTestTone.h"
#include "engine/audio/AudioEngine.h"
#include "support/TestSupport.h"

using kengine::AudioEngine;
using Kind = kengine::AudioRequest::Kind;

namespace {

void sleepSec(double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s)); }

// The pitch measurement needs the disk driver, which must be chosen before SDL starts, so the test runs
// this binary again with KESTRUN_PITCH_CHILD_TONE set; the child plays the tone at three rates and exits
// before the test runner starts.
int runPitchChild(const char* tone) {
    AudioEngine& audio = AudioEngine::getInstance();
    if (!audio.init()) return 2;
    unsigned h = audio.playEffect(tone, true);
    if (h == AudioEngine::kInvalidHandle) return 3;
    for (float rate : {1.0f, 2.0f, 0.5f}) {
        audio.setEffectPitch(h, rate);
        sleepSec(0.7);
    }
    audio.end();
    return 0;
}

// Plays a looping tone through the disk driver, leaves the device for exit and reports (exit code) whether
// the mixer thread stopped writing and the player went quiet. Ends through exit(), static objects and all.
int runLeaveForExitChild(const char* tone, const char* raw) {
    AudioEngine& audio = AudioEngine::getInstance();
    if (!audio.init()) return 2;
    if (audio.playEffect(tone, true) == AudioEngine::kInvalidHandle) return 3;
    sleepSec(0.2);
    audio.leaveDeviceForExit();
    auto size = [raw] {
        FILE* f = fopen(raw, "rb");
        if (!f) return -1L;
        fseek(f, 0, SEEK_END);
        long n = ftell(f);
        fclose(f);
        return n;
    };
    const long before = size();
    sleepSec(0.3);  // about 13 buffers at the device's pace
    // At most the buffer being mixed when the lock was taken (4096 bytes), and one in the driver.
    if (before <= 0 || size() - before > 2 * 4096) return 4;
    if (audio.isReady() || audio.init()) return 5;
    if (audio.playEffect(tone, false) != AudioEngine::kInvalidHandle) return 6;
    audio.end();
    exit(0);
}

[[maybe_unused]] const bool kIsPitchChild = [] {
    if (const char* tone = getenv("KESTRUN_PITCH_CHILD_TONE")) _exit(runPitchChild(tone));
    if (const char* tone = getenv("KESTRUN_EXIT_CHILD_TONE"))
        exit(runLeaveForExitChild(tone, getenv("SDL_DISKAUDIOFILE")));
    return false;
}();

bool waitFor(const std::function<bool()>& cond, double seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        sleepSec(0.005);
    }
    return true;
}

unsigned channelOf(unsigned handle) { return (handle - 1) % AudioEngine::kChannelCount; }

class AudioEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(audiotest::writeSineWav(loopTone, 440.0, 1.0));
        ASSERT_TRUE(audiotest::writeSineWav(otherTone, 660.0, 1.0));
        ASSERT_TRUE(audiotest::writeSineWav(shortTone, 440.0, 0.04));
        ASSERT_TRUE(audio.init());
        audio.setEffectsVolume(1.0f);
        audio.setBackgroundMusicVolume(1.0f);
        audio.clearRequests();
    }
    void TearDown() override { audio.end(); }

    AudioEngine& audio = AudioEngine::getInstance();
    testsupport::TempDir dir;
    std::string loopTone = dir.file("loop.wav");
    std::string otherTone = dir.file("other.wav");
    std::string shortTone = dir.file("short.wav");
};

TEST_F(AudioEngineTest, HandlesAreDistinctAndStopOnlyTheirOwnSound) {
    unsigned a = audio.playEffect(loopTone, true);
    unsigned b = audio.playEffect(otherTone, true);
    ASSERT_NE(a, AudioEngine::kInvalidHandle);
    ASSERT_NE(b, AudioEngine::kInvalidHandle);
    EXPECT_NE(a, b);
    audio.stopEffect(a);
    EXPECT_FALSE(audio.isEffectPlaying(a));
    EXPECT_TRUE(audio.isEffectPlaying(b));
    audio.stopAllEffects();
    EXPECT_FALSE(audio.isEffectPlaying(b));
}

TEST_F(AudioEngineTest, EndedHandleNeverReachesTheNextSoundOnItsChannel) {
    unsigned ended = audio.playEffect(shortTone, false);
    ASSERT_NE(ended, AudioEngine::kInvalidHandle);
    ASSERT_TRUE(waitFor([&] { return !audio.isEffectPlaying(ended); }, 3.0)) << "a 40 ms sound never ended";
    unsigned later = audio.playEffect(loopTone, true);
    ASSERT_NE(later, AudioEngine::kInvalidHandle);
    // The point of the test: the later sound took over the ended sound's channel.
    ASSERT_EQ(channelOf(ended), channelOf(later));
    EXPECT_NE(ended, later);

    audio.stopEffect(ended);
    audio.setEffectPitch(ended, 2.0f);
    EXPECT_TRUE(audio.isEffectPlaying(later));
    EXPECT_FLOAT_EQ(audio.getEffectPitch(later), 1.0f);
    EXPECT_FALSE(audio.isEffectPlaying(ended));
}

TEST_F(AudioEngineTest, HandlesStayUniqueOverManyPlaysOfOneChannel) {
    std::set<unsigned> seen;
    for (int i = 0; i < 200; ++i) {
        unsigned h = audio.playEffect(loopTone, true);
        ASSERT_NE(h, AudioEngine::kInvalidHandle);
        EXPECT_TRUE(seen.insert(h).second) << "handle " << h << " handed out twice";
        audio.stopEffect(h);
    }
}

TEST_F(AudioEngineTest, MissingFilePlaysNothingAndIsLoggedOncePerFile) {
    testsupport::LogCapture logs;
    EXPECT_EQ(audio.playEffect("sound/no-such-effect.mp3", false), AudioEngine::kInvalidHandle);
    EXPECT_EQ(audio.playEffect("sound/no-such-effect.mp3", true), AudioEngine::kInvalidHandle);
    EXPECT_FALSE(audio.preloadEffect("sound/no-such-effect.mp3"));
    audio.playBackgroundMusic("sound/no-such-music.mp3", true);
    audio.playBackgroundMusic("sound/no-such-music.mp3", true);
    EXPECT_FALSE(audio.isBackgroundMusicPlaying());

    auto count = [&](const std::string& fragment) {
        return std::count_if(logs.lines().begin(), logs.lines().end(),
                             [&](const std::string& l) { return l.find(fragment) != std::string::npos; });
    };
    EXPECT_EQ(count("no-such-effect.mp3"), 1);
    EXPECT_EQ(count("no-such-music.mp3"), 1);
    // Still requested, as the game asked.
    EXPECT_EQ(audio.countRequests(Kind::PlayEffect, "sound/no-such-effect.mp3"), 2u);
}

TEST_F(AudioEngineTest, MusicPausesResumesAndStops) {
    audio.playBackgroundMusic(loopTone, true);
    EXPECT_TRUE(audio.isBackgroundMusicPlaying());
    audio.pauseBackgroundMusic();
    EXPECT_FALSE(audio.isBackgroundMusicPlaying());
    audio.resumeBackgroundMusic();
    EXPECT_TRUE(audio.isBackgroundMusicPlaying());
    audio.stopBackgroundMusic(true);
    EXPECT_FALSE(audio.isBackgroundMusicPlaying());
    // Released data is read again on the next start.
    audio.playBackgroundMusic(loopTone, true);
    EXPECT_TRUE(audio.isBackgroundMusicPlaying());
    // Another file replaces the current one.
    audio.playBackgroundMusic(otherTone, true);
    EXPECT_TRUE(audio.isBackgroundMusicPlaying());
    EXPECT_EQ(audio.countRequests(Kind::PlayMusic), 3u);
}

TEST_F(AudioEngineTest, OneShotMusicEnds) {
    ASSERT_TRUE(audiotest::writeSineWav(dir.file("blip.wav"), 440.0, 0.05));
    audio.playBackgroundMusic(dir.file("blip.wav"), false);
    EXPECT_TRUE(waitFor([&] { return !audio.isBackgroundMusicPlaying(); }, 3.0));
}

TEST_F(AudioEngineTest, VolumesAreClampedToTheUnitRange) {
    struct Case {
        float in, out;
    } cases[] = {{0.25f, 0.25f}, {1.0f, 1.0f}, {0.0f, 0.0f}, {-1.0f, 0.0f}, {3.0f, 1.0f}, {NAN, 0.0f}};
    for (const Case& c : cases) {
        audio.setEffectsVolume(c.in);
        audio.setBackgroundMusicVolume(c.in);
        EXPECT_FLOAT_EQ(audio.getEffectsVolume(), c.out) << c.in;
        EXPECT_FLOAT_EQ(audio.getBackgroundMusicVolume(), c.out) << c.in;
        EXPECT_EQ(Mix_Volume(0, -1), static_cast<int>(std::lround(c.out * MIX_MAX_VOLUME))) << c.in;
    }
}

TEST_F(AudioEngineTest, PitchIsPerHandleAndClamped) {
    unsigned a = audio.playEffect(loopTone, true);
    unsigned b = audio.playEffect(otherTone, true);
    struct Case {
        float in, out;
    } cases[] = {{2.0f, 2.0f}, {0.1f, 0.1f}, {1.0f, 1.0f}, {10.0f, 4.0f}, {0.0f, 0.05f}, {NAN, 1.0f}};
    for (const Case& c : cases) {
        audio.setEffectPitch(a, c.in);
        EXPECT_FLOAT_EQ(audio.getEffectPitch(a), c.out) << c.in;
        EXPECT_FLOAT_EQ(audio.getEffectPitch(b), 1.0f);
    }
    EXPECT_FLOAT_EQ(audio.getEffectPitch(AudioEngine::kInvalidHandle), 1.0f);
    EXPECT_FLOAT_EQ(audio.getEffectPitch(12345u), 1.0f);
}

TEST_F(AudioEngineTest, UnloadStopsTheSoundsThatUseIt) {
    ASSERT_TRUE(audio.preloadEffect(loopTone));
    EXPECT_TRUE(audio.isEffectLoaded(loopTone));
    unsigned h = audio.playEffect(loopTone, true);
    unsigned other = audio.playEffect(otherTone, true);
    audio.unloadEffect(loopTone);
    EXPECT_FALSE(audio.isEffectLoaded(loopTone));
    EXPECT_FALSE(audio.isEffectPlaying(h));
    EXPECT_TRUE(audio.isEffectPlaying(other));
}

TEST_F(AudioEngineTest, PausedEffectsDoNotEnd) {
    unsigned h = audio.playEffect(shortTone, false);
    audio.pauseAllEffects();
    sleepSec(0.2);
    EXPECT_TRUE(audio.isEffectPlaying(h)) << "a paused 40 ms sound ended";
    audio.resumeAllEffects();
    EXPECT_TRUE(waitFor([&] { return !audio.isEffectPlaying(h); }, 3.0));
}

TEST_F(AudioEngineTest, FailedInitLogsOnceAndMakesEveryCallANoOp) {
    audio.end();
    setenv("SDL_AUDIODRIVER", "kestrun-no-such-driver", 1);
    testsupport::LogCapture logs;
    EXPECT_FALSE(audio.init());
    EXPECT_FALSE(audio.init());
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    EXPECT_EQ(std::count_if(logs.lines().begin(), logs.lines().end(),
                            [](const std::string& l) { return l.find("cannot open") != std::string::npos; }),
              1);
    EXPECT_FALSE(audio.isReady());
    EXPECT_EQ(audio.playEffect(loopTone, true), AudioEngine::kInvalidHandle);
    EXPECT_FALSE(audio.preloadEffect(loopTone));
    audio.playBackgroundMusic(loopTone, true);
    EXPECT_FALSE(audio.isBackgroundMusicPlaying());
    audio.setEffectPitch(1u, 2.0f);
    audio.stopEffect(1u);
    audio.pauseAllEffects();
    audio.resumeAllEffects();
    audio.stopAllEffects();
    // The requests are still visible.
    EXPECT_EQ(audio.countRequests(Kind::PlayEffect, loopTone), 1u);
    EXPECT_EQ(audio.countRequests(Kind::PlayMusic, loopTone), 1u);
    // Opening works again once a driver is available.
    EXPECT_TRUE(audio.init());
}

TEST_F(AudioEngineTest, RequestLogKeepsTheMostRecent) {
    for (size_t i = 0; i < AudioEngine::kMaxRequests + 10; ++i) audio.stopEffect(static_cast<unsigned>(i));
    ASSERT_EQ(audio.getRequests().size(), AudioEngine::kMaxRequests);
    EXPECT_EQ(audio.getRequests().front().handle, 10u);
    EXPECT_EQ(audio.getRequests().back().handle, AudioEngine::kMaxRequests + 9);
}

// Leaving the device for exit holds the mixer thread, so the process ends without joining it.
TEST(AudioEngineExit, LeavingTheDeviceForExitStopsTheMixerAndSilencesThePlayer) {
    testsupport::TempDir dir;
    const std::string tone = dir.file("tone.wav"), raw = dir.file("out.raw");
    ASSERT_TRUE(audiotest::writeSineWav(tone, 440.0, 1.0));
    auto result = testsupport::runProcess(
        {"/proc/self/exe"},
        {"KESTRUN_EXIT_CHILD_TONE=" + tone, "SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + raw}, 30);
    EXPECT_EQ(result.exitCode, 0) << result.output;
}

// Plays a 440 Hz tone through the disk driver at rates 1.0, 2.0 and 0.5 and measures the output.
TEST(AudioEnginePitch, RateScalesTheFrequencyOfAPlayingTone) {
    testsupport::TempDir dir;
    const std::string tone = dir.file("tone.wav"), raw = dir.file("out.raw");
    ASSERT_TRUE(audiotest::writeSineWav(tone, 440.0, 1.0));
    auto result = testsupport::runProcess(
        {"/proc/self/exe"},
        {"KESTRUN_PITCH_CHILD_TONE=" + tone, "SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + raw}, 30);
    ASSERT_EQ(result.exitCode, 0) << result.output;

    std::string bytes = testsupport::readFile(raw);
    std::vector<int16_t> samples(bytes.size() / 2);
    memcpy(samples.data(), bytes.data(), samples.size() * 2);
    auto windows = audiotest::measureWindows(samples, 2, 44100, 0.1);

    // Each audible window must sit at one of the three rates (a window across a change may not), and the
    // rates must follow in the order they were set.
    const double expected[] = {440.0, 880.0, 220.0};
    std::vector<std::vector<double>> found(3);
    int stage = 0, unmatched = 0;
    for (const auto& w : windows) {
        if (w.frequency == 0.0) continue;
        int match = -1;
        for (int k = 0; k < 3; ++k)
            if (std::fabs(w.frequency / expected[k] - 1.0) <= 0.03) match = k;
        if (match < 0 || match < stage) {
            ++unmatched;
            continue;
        }
        stage = match;
        found[static_cast<size_t>(match)].push_back(w.frequency);
    }
    for (int k = 0; k < 3; ++k) {
        const auto& f = found[static_cast<size_t>(k)];
        ASSERT_GE(f.size(), 4u) << "too few windows at " << expected[k] << " Hz";
        double mean = 0.0;
        for (double v : f) mean += v;
        mean /= static_cast<double>(f.size());
        std::printf("rate %.1f: %.1f Hz over %zu windows of 0.1 s\n", expected[k] / 440.0, mean, f.size());
        EXPECT_NEAR(mean, expected[k], expected[k] * 0.03);
    }
    EXPECT_LE(unmatched, 3) << "windows matching no rate";
}

}  // namespace
