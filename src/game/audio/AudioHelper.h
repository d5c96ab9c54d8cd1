// Background music and sound effects for the game, with the player's music and sound switches applied.
// A stateless process-wide service (m_instance) over the engine's audio player; volumes are all-or-nothing:
// 1.0 when the setting ("music_on", "sound_on", default true) is on, 0 when it is off. Main thread only.
#pragma once

#include <string>

class AudioHelper {
public:
    static AudioHelper m_instance;

    // Nothing to do: the engine's player is opened by the host before start-up.
    void init();

    // Starts the file as looping music, then sets both volumes from the settings.
    void playBackgroundMusic(const std::string& file);
    // Stops the music and releases its data.
    void stopBackgroundMusic();

    // Plays an effect (requested even when the effects volume is 0); returns its handle, 0 when nothing
    // plays.
    unsigned playSoundEffect(const std::string& file, bool loop);
    // A handle whose sound already ended is ignored.
    void stopSoundEffect(unsigned handle);
    void stopAllSoundEffect();

    float getEffectsVolume();
    void setEffectsVolume(float volume);
    void setBackgroundMusicVolume(float volume);

    // Does nothing: the engine sound's pitch goes through MotorAudioHelper.
    void modifyPitch(int handle, float pitch);
};
