// The audio player: one looping background music stream and sound effects on mixer channels (SDL2_mixer).
// Effects are named by unsigned handles. A handle stays valid while its sound plays and never names a later
// sound that reuses the channel. Looping effects can change their playback rate (pitch) while they play.
// If the device cannot be opened, init() logs once and every call becomes a no-op: the game goes on silent.
// Every call comes from the main thread; only the pitch is shared with the mixer thread (an atomic).
#pragma once

#include <SDL2/SDL_mixer.h>

#include <array>
#include <atomic>
#include <deque>
#include <map>
#include <set>
#include <string>

namespace kengine {

// One call that reached the player, kept so that tests and diagnostics can see what the game asked for,
// whether or not it was audible (volume 0, no device, missing file).
struct AudioRequest {
    enum class Kind {
        PlayMusic,
        StopMusic,
        PauseMusic,
        ResumeMusic,
        MusicVolume,
        PlayEffect,
        StopEffect,
        StopAllEffects,
        PauseAllEffects,
        ResumeAllEffects,
        EffectsVolume,
        EffectPitch,
    };
    Kind kind;
    std::string file;     // PlayMusic, PlayEffect
    bool loop = false;    // PlayMusic, PlayEffect
    unsigned handle = 0;  // PlayEffect (the handle returned, 0 when nothing plays), StopEffect, EffectPitch
    float value = 0.0f;   // MusicVolume, EffectsVolume, EffectPitch
};

class AudioEngine {
public:
    static constexpr unsigned kInvalidHandle = 0;
    static constexpr int kChannelCount = 32;
    static constexpr size_t kMaxRequests = 1024;

    static AudioEngine& getInstance();

    // Opens the device (44100 Hz, 16-bit, stereo, as the host's SDL_AUDIODRIVER allows). Returns whether
    // sound is available; calling it again while open does nothing. A failure is logged once per process.
    bool init();
    bool isReady() const { return m_bReady; }
    // Stops everything, frees all loaded sounds and closes the device. init() may be called again.
    void end();
    // For the last call before the process exits: stops every sound and leaves the device open with the
    // mixer thread held at its lock. Closing would wait for that thread's buffer sleeps (one buffer, then
    // two to drain: about 70 ms at 1024 frames); the process's end takes the thread and the device
    // instead. The player is silent afterwards and init() opens nothing; end() only frees the sounds.
    void leaveDeviceForExit();

    // Music. A file that is already loaded is not read again. stop releases the data when asked.
    void playBackgroundMusic(const std::string& file, bool loop = true);
    void stopBackgroundMusic(bool releaseData = true);
    void pauseBackgroundMusic();
    void resumeBackgroundMusic();           // continues from where it paused
    bool isBackgroundMusicPlaying() const;  // playing and not paused
    // Volumes are 0..1 (clamped); they are kept even without a device.
    float getBackgroundMusicVolume() const { return m_fMusicVolume; }
    void setBackgroundMusicVolume(float volume);

    // Effects. play returns kInvalidHandle when nothing plays (no device, missing file, no free channel).
    unsigned playEffect(const std::string& file, bool loop = false);
    // A handle whose sound has ended (or was stopped) is ignored, even if its channel plays another sound.
    void stopEffect(unsigned handle);
    void stopAllEffects();
    void pauseAllEffects();
    void resumeAllEffects();
    bool isEffectPlaying(unsigned handle) const;
    float getEffectsVolume() const { return m_fEffectsVolume; }
    void setEffectsVolume(float volume);

    // Playback rate of a playing effect, 1 = normal, clamped to [0.05, 4]. Resampled by a channel effect, so
    // the rate changes without a restart; for a one-shot effect, samples past the end are silence.
    void setEffectPitch(unsigned handle, float rate);
    float getEffectPitch(unsigned handle) const;  // 1 for unknown handles

    // Decoded effects stay cached until unloaded or end(). preload returns false when the file is unusable.
    bool preloadEffect(const std::string& file);
    void unloadEffect(const std::string& file);
    bool isEffectLoaded(const std::string& file) const { return m_mapChunks.count(file) != 0; }

    // The most recent requests (at most kMaxRequests), oldest first.
    const std::deque<AudioRequest>& getRequests() const { return m_requests; }
    void clearRequests() { m_requests.clear(); }
    size_t countRequests(AudioRequest::Kind kind, const std::string& file = "") const;

private:
    // Per-channel resampler state. Set before the channel starts; then the mixer thread owns position.
    struct PitchState {
        Mix_Chunk* chunk = nullptr;
        double position = 0.0;  // in frames
        bool loop = false;
        std::atomic<float> rate{1.0f};
    };

    AudioEngine() = default;
    AudioEngine(const AudioEngine&) = delete;
    AudioEngine& operator=(const AudioEngine&) = delete;

    void record(AudioRequest::Kind kind, const std::string& file = "", bool loop = false, unsigned handle = 0,
                float value = 0.0f);
    Mix_Chunk* loadChunk(const std::string& file);
    void reportMissing(const std::string& file, const char* error);
    // The channel a live handle plays on, or -1.
    int channelOf(unsigned handle) const;
    bool registerPitch(int channel);

    static void pitchEffect(int channel, void* stream, int len, void* udata);

    bool m_bReady = false;
    bool m_bInitFailureLogged = false;
    bool m_bLeftForExit = false;
    int m_nDeviceChannels = 2;

    Mix_Music* m_pMusic = nullptr;
    std::string m_strMusicFile;
    float m_fMusicVolume = 1.0f;
    float m_fEffectsVolume = 1.0f;

    std::map<std::string, Mix_Chunk*> m_mapChunks;
    std::set<std::string> m_setMissingReported;
    // Generation of the sound last started on each channel; a handle encodes (generation, channel).
    std::array<unsigned, kChannelCount> m_generation{};
    std::array<PitchState, kChannelCount> m_pitch;

    std::deque<AudioRequest> m_requests;
};

}  // namespace kengine
