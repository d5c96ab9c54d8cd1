// The car's looping engine sound, played straight through the platform's effect player so that its
// playback rate can follow the throttle. A stateless process-wide service (m_instance); main thread only.
#pragma once

#include <string>

class MotorAudioHelper {
public:
    static MotorAudioHelper m_instance;

    // Preloads the engine sound (kSfxEngine) so that the first throttle does not wait for decoding.
    void init();

    // Returns the effect's handle, 0 when nothing plays.
    unsigned playSoundEffect(const std::string& file, bool loop);
    void stopSoundEffect(int handle);
    // Playback rate of the playing effect, 1.0 normal (through modifyEffectPitch).
    void modifyPitch(int handle, float pitch);
};

// The platform's pitch call, (IF)V: sets the playback rate of the effect with this handle. On the desktop
// the engine's player resamples the channel.
void modifyEffectPitch(int handle, float pitch);
