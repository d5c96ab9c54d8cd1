#include "game/audio/MotorAudioHelper.h"

#include "engine/audio/AudioEngine.h"
#include "game/app/GameConstants.h"

using kengine::AudioEngine;

MotorAudioHelper MotorAudioHelper::m_instance;

// Handles travel through the platform call as int; the bit pattern is the engine's unsigned handle.
void modifyEffectPitch(int handle, float pitch) {
    AudioEngine::getInstance().setEffectPitch(static_cast<unsigned>(handle), pitch);
}

void MotorAudioHelper::init() { AudioEngine::getInstance().preloadEffect(kSfxEngine); }

unsigned MotorAudioHelper::playSoundEffect(const std::string& file, bool loop) {
    return AudioEngine::getInstance().playEffect(file, loop);
}

void MotorAudioHelper::stopSoundEffect(int handle) {
    AudioEngine::getInstance().stopEffect(static_cast<unsigned>(handle));
}

void MotorAudioHelper::modifyPitch(int handle, float pitch) { modifyEffectPitch(handle, pitch); }
