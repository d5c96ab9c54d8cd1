#include "game/audio/AudioHelper.h"

#include "engine/audio/AudioEngine.h"
#include "engine/base/UserDefault.h"
#include "game/app/GameConstants.h"

using kengine::AudioEngine;

AudioHelper AudioHelper::m_instance;

void AudioHelper::init() {}

void AudioHelper::playBackgroundMusic(const std::string& file) {
    AudioEngine& audio = AudioEngine::getInstance();
    audio.playBackgroundMusic(file, true);
    const kengine::UserDefault& settings = kengine::UserDefault::getInstance();
    audio.setEffectsVolume(settings.getBoolForKey(kKeySoundOn, true) ? 1.0f : 0.0f);
    audio.setBackgroundMusicVolume(settings.getBoolForKey(kKeyMusicOn, true) ? 1.0f : 0.0f);
}

void AudioHelper::stopBackgroundMusic() { AudioEngine::getInstance().stopBackgroundMusic(true); }

unsigned AudioHelper::playSoundEffect(const std::string& file, bool loop) {
    return AudioEngine::getInstance().playEffect(file, loop);
}

void AudioHelper::stopSoundEffect(unsigned handle) { AudioEngine::getInstance().stopEffect(handle); }

void AudioHelper::stopAllSoundEffect() { AudioEngine::getInstance().stopAllEffects(); }

float AudioHelper::getEffectsVolume() { return AudioEngine::getInstance().getEffectsVolume(); }

void AudioHelper::setEffectsVolume(float volume) { AudioEngine::getInstance().setEffectsVolume(volume); }

void AudioHelper::setBackgroundMusicVolume(float volume) {
    AudioEngine::getInstance().setBackgroundMusicVolume(volume);
}

void AudioHelper::modifyPitch(int, float) {}
