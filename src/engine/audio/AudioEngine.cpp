#include "engine/audio/AudioEngine.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/base/FileUtils.h"
#include "engine/base/Log.h"

namespace kengine {
namespace {

constexpr int kFrequency = 44100;
constexpr int kChunkFrames = 1024;
constexpr float kMinPitch = 0.05f;
constexpr SDL_AudioDeviceID kMaxDeviceId = 16;
constexpr float kMaxPitch = 4.0f;
// Handles are generation * kChannelCount + channel + 1; the generation wraps before the product overflows.
constexpr unsigned kMaxGeneration = (0xFFFFFFFFu - 1u) / AudioEngine::kChannelCount - 1u;

int mixerVolume(float v) { return static_cast<int>(std::lround(v * MIX_MAX_VOLUME)); }
float clamp01(float v) { return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f); }

}  // namespace

AudioEngine& AudioEngine::getInstance() {
    static AudioEngine instance;
    return instance;
}

bool AudioEngine::init() {
    if (m_bReady) return true;
    if (m_bLeftForExit) return false;
    const char* failure = nullptr;
    std::string error;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        failure = "audio subsystem";
        error = SDL_GetError();
    } else {
        Mix_Init(MIX_INIT_MP3 | MIX_INIT_OGG);
        if (Mix_OpenAudio(kFrequency, AUDIO_S16SYS, 2, kChunkFrames) != 0) {
            failure = "audio device";
            error = Mix_GetError();
            Mix_Quit();
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
        }
    }
    if (failure) {
        if (!m_bInitFailureLogged) {
            m_bInitFailureLogged = true;
            log("AudioEngine: cannot open the %s (%s); sound is off", failure, error.c_str());
        }
        return false;
    }
    int frequency = 0, channels = 0;
    Uint16 format = 0;
    Mix_QuerySpec(&frequency, &format, &channels);
    m_nDeviceChannels = channels > 0 ? channels : 2;
    // Mix_OpenAudio never changes the sample format, which the pitch effect relies on.
    KASSERT(format == AUDIO_S16SYS, "AudioEngine: unexpected device sample format");
    Mix_AllocateChannels(kChannelCount);
    // SDL_mixer marks a paused channel with the tick count of the pause, so a pause at tick 0 (right
    // after SDL started) would not hold.
    while (SDL_GetTicks() == 0) SDL_Delay(1);
    m_generation.fill(0);
    m_bReady = true;
    Mix_Volume(-1, mixerVolume(m_fEffectsVolume));
    Mix_VolumeMusic(mixerVolume(m_fMusicVolume));
    KLOG_DEBUG("AudioEngine: %d Hz, %d channels", frequency, m_nDeviceChannels);
    return true;
}

void AudioEngine::end() {
    if (m_bReady || m_bLeftForExit) {
        // The device lock is ours (and recursive) when the device was left for exit, so freeing still works.
        Mix_HaltChannel(-1);
        Mix_HaltMusic();
        if (m_pMusic) Mix_FreeMusic(m_pMusic);
        for (auto& entry : m_mapChunks) Mix_FreeChunk(entry.second);
    }
    if (m_bReady) {
        Mix_CloseAudio();
        Mix_Quit();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    m_pMusic = nullptr;
    m_strMusicFile.clear();
    m_mapChunks.clear();
    m_setMissingReported.clear();
    for (PitchState& p : m_pitch) p.chunk = nullptr;
    m_bReady = false;
}

void AudioEngine::leaveDeviceForExit() {
    if (!m_bReady) return;
    Mix_HaltChannel(-1);
    Mix_HaltMusic();
    // Held until the process ends: the mixer thread stops before its next callback, so it never runs
    // while static objects are destroyed. SDL_mixer keeps its device id to itself; ours is the process's
    // only open device, and ids are small and handed out in order.
    for (SDL_AudioDeviceID id = 1; id <= kMaxDeviceId; ++id)
        if (SDL_GetAudioDeviceStatus(id) != SDL_AUDIO_STOPPED) SDL_LockAudioDevice(id);
    m_bReady = false;
    m_bLeftForExit = true;
    KLOG_DEBUG("AudioEngine: device left to the process's end");
}

void AudioEngine::record(AudioRequest::Kind kind, const std::string& file, bool loop, unsigned handle,
                         float value) {
    if (m_requests.size() >= kMaxRequests) m_requests.pop_front();
    m_requests.push_back(AudioRequest{kind, file, loop, handle, value});
}

size_t AudioEngine::countRequests(AudioRequest::Kind kind, const std::string& file) const {
    return static_cast<size_t>(std::count_if(
        m_requests.begin(), m_requests.end(),
        [&](const AudioRequest& r) { return r.kind == kind && (file.empty() || r.file == file); }));
}

void AudioEngine::reportMissing(const std::string& file, const char* error) {
    if (m_setMissingReported.insert(file).second)
        log("AudioEngine: cannot load sound \"%s\": %s", file.c_str(), error ? error : "");
}

// ---- Music ----

void AudioEngine::playBackgroundMusic(const std::string& file, bool loop) {
    record(AudioRequest::Kind::PlayMusic, file, loop);
    if (!m_bReady) return;
    if (!m_pMusic || m_strMusicFile != file) {
        Mix_HaltMusic();
        if (m_pMusic) Mix_FreeMusic(m_pMusic);
        m_strMusicFile.clear();
        std::string path = FileUtils::getInstance().fullPathForFilename(file);
        const bool exists = FileUtils::getInstance().isFileExist(path);
        m_pMusic = exists ? Mix_LoadMUS(path.c_str()) : nullptr;
        if (!m_pMusic) {
            reportMissing(file, exists ? Mix_GetError() : "file not found");
            return;
        }
        m_strMusicFile = file;
    }
    if (Mix_PlayMusic(m_pMusic, loop ? -1 : 1) != 0)
        log("AudioEngine: cannot play music \"%s\": %s", file.c_str(), Mix_GetError());
    Mix_VolumeMusic(mixerVolume(m_fMusicVolume));
}

void AudioEngine::stopBackgroundMusic(bool releaseData) {
    record(AudioRequest::Kind::StopMusic);
    if (!m_bReady) return;
    Mix_HaltMusic();
    if (releaseData && m_pMusic) {
        Mix_FreeMusic(m_pMusic);
        m_pMusic = nullptr;
        m_strMusicFile.clear();
    }
}

void AudioEngine::pauseBackgroundMusic() {
    record(AudioRequest::Kind::PauseMusic);
    if (m_bReady) Mix_PauseMusic();
}

void AudioEngine::resumeBackgroundMusic() {
    record(AudioRequest::Kind::ResumeMusic);
    if (m_bReady) Mix_ResumeMusic();
}

bool AudioEngine::isBackgroundMusicPlaying() const {
    return m_bReady && Mix_PlayingMusic() && !Mix_PausedMusic();
}

void AudioEngine::setBackgroundMusicVolume(float volume) {
    m_fMusicVolume = clamp01(volume);
    record(AudioRequest::Kind::MusicVolume, "", false, 0, m_fMusicVolume);
    if (m_bReady) Mix_VolumeMusic(mixerVolume(m_fMusicVolume));
}

// ---- Effects ----

Mix_Chunk* AudioEngine::loadChunk(const std::string& file) {
    auto it = m_mapChunks.find(file);
    if (it != m_mapChunks.end()) return it->second;
    std::string path = FileUtils::getInstance().fullPathForFilename(file);
    if (!FileUtils::getInstance().isFileExist(path)) {
        reportMissing(file, "file not found");
        return nullptr;
    }
    Mix_Chunk* chunk = Mix_LoadWAV(path.c_str());
    if (!chunk) {
        reportMissing(file, Mix_GetError());
        return nullptr;
    }
    m_mapChunks[file] = chunk;
    return chunk;
}

bool AudioEngine::preloadEffect(const std::string& file) { return m_bReady && loadChunk(file) != nullptr; }

void AudioEngine::unloadEffect(const std::string& file) {
    auto it = m_mapChunks.find(file);
    if (it == m_mapChunks.end()) return;
    Mix_FreeChunk(it->second);  // halts every channel that plays it first
    for (PitchState& p : m_pitch)
        if (p.chunk == it->second) p.chunk = nullptr;
    m_mapChunks.erase(it);
}

unsigned AudioEngine::playEffect(const std::string& file, bool loop) {
    unsigned handle = kInvalidHandle;
    if (m_bReady) {
        if (Mix_Chunk* chunk = loadChunk(file)) {
            // Choose an idle channel ourselves so that the resampler is in place before the first mixed
            // buffer.
            int channel = -1;
            for (int c = 0; c < kChannelCount && channel < 0; ++c)
                if (!Mix_Playing(c)) channel = c;
            if (channel < 0) {
                KLOG_DEBUG("AudioEngine: no free channel for \"%s\"", file.c_str());
            } else {
                PitchState& p = m_pitch[static_cast<size_t>(channel)];
                p.chunk = chunk;
                p.position = 0.0;
                p.loop = loop;
                p.rate.store(1.0f);
                bool pitched = registerPitch(channel);
                if (Mix_PlayChannel(channel, chunk, loop ? -1 : 0) < 0) {
                    if (pitched) Mix_UnregisterAllEffects(channel);
                    log("AudioEngine: cannot play \"%s\": %s", file.c_str(), Mix_GetError());
                } else {
                    unsigned& gen = m_generation[static_cast<size_t>(channel)];
                    gen = gen >= kMaxGeneration ? 1 : gen + 1;
                    handle = gen * kChannelCount + static_cast<unsigned>(channel) + 1;
                }
            }
        }
    }
    record(AudioRequest::Kind::PlayEffect, file, loop, handle);
    return handle;
}

int AudioEngine::channelOf(unsigned handle) const {
    if (!m_bReady || handle == kInvalidHandle) return -1;
    unsigned channel = (handle - 1) % kChannelCount;
    unsigned gen = (handle - 1) / kChannelCount;
    return gen != 0 && m_generation[channel] == gen ? static_cast<int>(channel) : -1;
}

bool AudioEngine::isEffectPlaying(unsigned handle) const {
    int channel = channelOf(handle);
    return channel >= 0 && Mix_Playing(channel);
}

void AudioEngine::stopEffect(unsigned handle) {
    record(AudioRequest::Kind::StopEffect, "", false, handle);
    int channel = channelOf(handle);
    if (channel >= 0 && Mix_Playing(channel)) Mix_HaltChannel(channel);
}

void AudioEngine::stopAllEffects() {
    record(AudioRequest::Kind::StopAllEffects);
    if (m_bReady) Mix_HaltChannel(-1);
}

void AudioEngine::pauseAllEffects() {
    record(AudioRequest::Kind::PauseAllEffects);
    if (m_bReady) Mix_Pause(-1);
}

void AudioEngine::resumeAllEffects() {
    record(AudioRequest::Kind::ResumeAllEffects);
    if (m_bReady) Mix_Resume(-1);
}

void AudioEngine::setEffectsVolume(float volume) {
    m_fEffectsVolume = clamp01(volume);
    record(AudioRequest::Kind::EffectsVolume, "", false, 0, m_fEffectsVolume);
    if (m_bReady) Mix_Volume(-1, mixerVolume(m_fEffectsVolume));
}

// ---- Pitch ----

void AudioEngine::setEffectPitch(unsigned handle, float rate) {
    float r = std::isnan(rate) ? 1.0f : std::clamp(rate, kMinPitch, kMaxPitch);
    record(AudioRequest::Kind::EffectPitch, "", false, handle, r);
    int channel = channelOf(handle);
    if (channel >= 0) m_pitch[static_cast<size_t>(channel)].rate.store(r, std::memory_order_relaxed);
}

float AudioEngine::getEffectPitch(unsigned handle) const {
    int channel = channelOf(handle);
    return channel >= 0 ? m_pitch[static_cast<size_t>(channel)].rate.load(std::memory_order_relaxed) : 1.0f;
}

bool AudioEngine::registerPitch(int channel) {
    if (Mix_RegisterEffect(channel, &AudioEngine::pitchEffect, nullptr,
                           &m_pitch[static_cast<size_t>(channel)]) == 0) {
        KLOG_DEBUG("AudioEngine: no pitch effect on channel %d: %s", channel, Mix_GetError());
        return false;
    }
    return true;
}

// Runs on the mixer thread with the device locked. Ignores the incoming samples and writes the channel's
// chunk resampled at the current rate (linear interpolation), keeping a fractional position of its own.
void AudioEngine::pitchEffect(int /*channel*/, void* stream, int len, void* udata) {
    auto* state = static_cast<PitchState*>(udata);
    const int channels = getInstance().m_nDeviceChannels;
    auto* out = static_cast<Sint16*>(stream);
    const size_t outFrames = static_cast<size_t>(len) / (sizeof(Sint16) * static_cast<size_t>(channels));
    const Mix_Chunk* chunk = state->chunk;
    const size_t frames = chunk ? chunk->alen / (sizeof(Sint16) * static_cast<size_t>(channels)) : 0;
    if (frames == 0) {
        std::memset(stream, 0, static_cast<size_t>(len));
        return;
    }
    const auto* src = reinterpret_cast<const Sint16*>(chunk->abuf);
    const double rate = state->rate.load(std::memory_order_relaxed);
    const double length = static_cast<double>(frames);
    double pos = state->position;
    size_t i = 0;
    for (; i < outFrames; ++i) {
        if (pos >= length) {
            if (!state->loop) break;
            pos = std::fmod(pos, length);
        }
        const size_t i0 = static_cast<size_t>(pos);
        const double frac = pos - static_cast<double>(i0);
        size_t i1 = i0 + 1;
        bool tailSilent = false;
        if (i1 >= frames) {
            i1 = 0;
            tailSilent = !state->loop;
        }
        for (int c = 0; c < channels; ++c) {
            const double a = src[i0 * static_cast<size_t>(channels) + static_cast<size_t>(c)];
            const double b =
                tailSilent ? 0.0 : src[i1 * static_cast<size_t>(channels) + static_cast<size_t>(c)];
            out[i * static_cast<size_t>(channels) + static_cast<size_t>(c)] =
                static_cast<Sint16>(std::lrint(a + (b - a) * frac));
        }
        pos += rate;
    }
    if (i < outFrames)
        std::memset(out + i * static_cast<size_t>(channels), 0,
                    (outFrames - i) * static_cast<size_t>(channels) * sizeof(Sint16));
    state->position = pos;
}

}  // namespace kengine
