#include "AudioTestTone.h"

#include <cmath>
#include <cstdio>

namespace audiotest {
namespace {

void put16(std::string& s, uint16_t v) {
    s.push_back(static_cast<char>(v & 0xff));
    s.push_back(static_cast<char>(v >> 8));
}
void put32(std::string& s, uint32_t v) {
    put16(s, static_cast<uint16_t>(v & 0xffff));
    put16(s, static_cast<uint16_t>(v >> 16));
}

}  // namespace

bool writeSineWav(const std::string& path, double frequency, double seconds) {
    const uint32_t rate = 44100, channels = 2;
    const uint32_t frames = static_cast<uint32_t>(std::lround(seconds * rate));
    const uint32_t dataBytes = frames * channels * 2;
    std::string out = "RIFF";
    put32(out, 36 + dataBytes);
    out += "WAVEfmt ";
    put32(out, 16);
    put16(out, 1);
    put16(out, channels);
    put32(out, rate);
    put32(out, rate * channels * 2);
    put16(out, channels * 2);
    put16(out, 16);
    out += "data";
    put32(out, dataBytes);
    for (uint32_t i = 0; i < frames; ++i) {
        double v = 0.5 * std::sin(2.0 * M_PI * frequency * i / rate);
        auto s = static_cast<int16_t>(std::lround(v * 32767.0));
        for (uint32_t c = 0; c < channels; ++c) put16(out, static_cast<uint16_t>(s));
    }
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = fwrite(out.data(), 1, out.size(), f) == out.size();
    return fclose(f) == 0 && ok;
}

std::vector<Window> measureWindows(const std::vector<int16_t>& interleaved, int channels, int rate,
                                   double windowSec) {
    std::vector<Window> result;
    const size_t frames = interleaved.size() / static_cast<size_t>(channels);
    const size_t win = static_cast<size_t>(windowSec * rate);
    for (size_t start = 0; start + win <= frames; start += win) {
        double sumSq = 0.0, first = -1.0, last = -1.0;
        int crossings = 0;
        for (size_t i = start; i < start + win; ++i) {
            double v = interleaved[i * static_cast<size_t>(channels)];
            sumSq += v * v;
            if (i == start) continue;
            double p = interleaved[(i - 1) * static_cast<size_t>(channels)];
            if (p < 0 && v >= 0) {
                double at = static_cast<double>(i - 1) + (-p) / (v - p);
                if (first < 0) first = at;
                last = at;
                ++crossings;
            }
        }
        double rms = std::sqrt(sumSq / static_cast<double>(win));
        double freq = (rms > 1000.0 && crossings >= 2) ? (crossings - 1) * rate / (last - first) : 0.0;
        result.push_back({static_cast<double>(start) / rate, freq});
    }
    return result;
}

}  // namespace audiotest
