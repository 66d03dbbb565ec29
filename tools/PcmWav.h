#pragma once

// A WAV file of 16-bit mono PCM samples: the one format of the sounds the project makes itself
// (the ringtone at build time, the simulator's voicemail audio).

#include <cstdint>
#include <vector>

inline std::vector<unsigned char> pcmWav(const std::vector<std::int16_t>& samples, std::uint32_t sampleRate)
{
    std::vector<unsigned char> file;
    const auto put = [&file](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            file.push_back(static_cast<unsigned char>((value >> (8 * i)) & 0xff));
    };
    const auto text = [&file](const char* chars) {
        for (const char* c = chars; *c; ++c)
            file.push_back(static_cast<unsigned char>(*c));
    };
    const auto dataSize = static_cast<std::uint32_t>(samples.size() * 2);
    file.reserve(44 + dataSize);
    text("RIFF");
    put(36 + dataSize, 4);
    text("WAVEfmt ");
    put(16, 4); // format chunk size
    put(1, 2); // PCM
    put(1, 2); // mono
    put(sampleRate, 4);
    put(sampleRate * 2, 4); // bytes per second
    put(2, 2); // bytes per frame
    put(16, 2); // bits per sample
    text("data");
    put(dataSize, 4);
    for (const std::int16_t sample : samples)
        put(static_cast<std::uint16_t>(sample), 2);
    return file;
}
