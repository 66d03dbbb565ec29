#include "ToneWav.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr int sampleRate = 8000;
constexpr int bytesPerSample = 2;

void append16(QByteArray& bytes, quint16 value)
{
    char raw[2];
    qToLittleEndian(value, raw);
    bytes.append(raw, 2);
}

void append32(QByteArray& bytes, quint32 value)
{
    char raw[4];
    qToLittleEndian(value, raw);
    bytes.append(raw, 4);
}

} // namespace

QByteArray toneWav(int seconds, double frequency)
{
    const quint32 samples = static_cast<quint32>(std::max(seconds, 0)) * sampleRate;
    const quint32 dataSize = samples * bytesPerSample;

    QByteArray wav;
    wav.reserve(44 + static_cast<qsizetype>(dataSize));
    wav.append("RIFF", 4);
    append32(wav, 36 + dataSize);
    wav.append("WAVEfmt ", 8);
    append32(wav, 16); // format chunk size
    append16(wav, 1); // PCM
    append16(wav, 1); // mono
    append32(wav, sampleRate);
    append32(wav, sampleRate * bytesPerSample);
    append16(wav, bytesPerSample);
    append16(wav, 8 * bytesPerSample);
    wav.append("data", 4);
    append32(wav, dataSize);

    // A quarter-second fade at each end keeps playback free of clicks.
    const double fade = sampleRate / 4.0;
    for (quint32 i = 0; i < samples; ++i) {
        const double t = static_cast<double>(i) / sampleRate;
        const double edge = std::min({1.0, i / fade, (samples - i) / fade});
        const double swell = 0.6 + 0.4 * std::sin(2 * std::numbers::pi * 0.5 * t);
        const double value = 0.3 * edge * swell * std::sin(2 * std::numbers::pi * frequency * t);
        append16(wav, static_cast<quint16>(static_cast<qint16>(std::lround(value * 32767))));
    }
    return wav;
}
