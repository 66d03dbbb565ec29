#pragma once

#include <QString>

namespace halyard {
class Call;
class TxClient;
} // namespace halyard

// The voice-library operations the phone uses for a call's audio: the client's call audio switch, and
// mute and DTMF on a call.
namespace corvane::seam {

// Whether the engine's call audio is on.
bool isAudioDeviceEnabled(const halyard::TxClient& client);
// Lets a call's sound flow.
void enableAudioSession(halyard::TxClient& client);
// Stops the call audio when a call is over.
void disableAudioSession(halyard::TxClient& client);

// Mutes or unmutes the microphone of a call.
void setMuted(halyard::Call& call, bool muted);
// Sends `digits` as DTMF on a call.
void sendDtmf(halyard::Call& call, const QString& digits);

} // namespace corvane::seam
