#pragma once

#include <QByteArray>

// A WAV file (8 kHz, 16-bit mono PCM) of `seconds` of a soft tone at `frequency` Hz that rises and
// falls gently, so that voicemail playback has real audio to play.
QByteArray toneWav(int seconds, double frequency);
