/*
 * Synthesises an 8 kHz tone sample by sample, shapes its level twice, and wraps the 16-bit samples
 * in a WAV container through pcmWav.
 */
#include "ToneWav.h"

#include "PcmWav.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {
constexpr int sampleRate = 8000;
} // namespace

QByteArray toneWav(int seconds, double frequency)
{
    const int count = std::max(seconds, 0) * sampleRate;
    std::vector<std::int16_t> samples;
    samples.reserve(count);
    // A quarter-second fade at each end keeps playback free of clicks.
    const double fade = sampleRate / 4.0;
    for (int i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / sampleRate;
        // fade is 2000 samples: in a 2 s tone (16000 samples), samples 1000 and 15000 both get
        // edge 0.5.
        const double edge = std::min({1.0, i / fade, (count - i) / fade});
        // A 0.5 Hz swell moves the level between 0.2 and 1.0, so the peak is about 0.3 × 32767 ≈
        // 9830.
        const double swell = 0.6 + 0.4 * std::sin(2 * std::numbers::pi * 0.5 * t);
        const double value = 0.3 * edge * swell * std::sin(2 * std::numbers::pi * frequency * t);
        samples.push_back(static_cast<std::int16_t>(std::lround(value * 32767)));
    }
    const std::vector<unsigned char> wav = pcmWav(samples, sampleRate);
    return QByteArray(reinterpret_cast<const char*>(wav.data()), static_cast<qsizetype>(wav.size()));
}
