// Writes the bundled ringtone, ring.wav, at build time: one ring cadence (two seconds of the 440 Hz
// and 480 Hz ring tone, then four seconds of silence) as 16-bit mono PCM at 8 kHz. The player loops it.
#include "PcmWav.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr int kSampleRate = 8000;
constexpr double kToneSeconds = 2.0;
constexpr double kSilenceSeconds = 4.0;
constexpr double kFadeSeconds = 0.01; // no click at the tone's edges
constexpr double kAmplitude = 0.3 * 32767.0; // of each of the two tones

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.wav\n", argv[0]);
        return 2;
    }
    const double pi = std::acos(-1.0);
    const int toneSamples = static_cast<int>(kToneSeconds * kSampleRate);
    const int totalSamples = static_cast<int>((kToneSeconds + kSilenceSeconds) * kSampleRate);
    const int fadeSamples = static_cast<int>(kFadeSeconds * kSampleRate);

    std::vector<std::int16_t> samples;
    for (int n = 0; n < totalSamples; ++n) {
        double value = 0.0;
        if (n < toneSamples) {
            const double t = double(n) / kSampleRate;
            const double edge
                = std::min({1.0, double(n) / fadeSamples, double(toneSamples - n) / fadeSamples});
            value = edge * kAmplitude * (std::sin(2 * pi * 440.0 * t) + std::sin(2 * pi * 480.0 * t));
        }
        samples.push_back(static_cast<std::int16_t>(std::lround(value)));
    }

    const std::vector<unsigned char> file = pcmWav(samples, kSampleRate);

    std::FILE* out = std::fopen(argv[1], "wb");
    if (!out || std::fwrite(file.data(), 1, file.size(), out) != file.size() || std::fclose(out) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
