// Test helpers: WAV tones written to disk and zero-crossing frequency measurement of raw S16 audio.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace audiotest {

// A 16-bit stereo sine at 44100 Hz, amplitude 0.5 of full scale.
bool writeSineWav(const std::string& path, double frequency, double seconds);

struct Window {
    double startSec;
    double frequency;  // 0 when the window is (nearly) silent
};

// Splits interleaved S16 samples (channel 0 analysed) into windows and measures each window's frequency
// from the first to the last upward zero crossing, with sub-sample interpolation.
std::vector<Window> measureWindows(const std::vector<int16_t>& interleaved, int channels, int rate,
                                   double windowSec);

}  // namespace audiotest
