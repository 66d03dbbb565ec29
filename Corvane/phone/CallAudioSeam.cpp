/*
 * Each function passes one request straight to the voice library's TxClient or Call; setMuted only
 * picks between muteAudio and unmuteAudio.
 */
#include "Corvane/phone/CallAudioSeam.h"

#include <Halyard/call/Call.h>
#include <Halyard/client/TxClient.h>

namespace corvane::seam {

bool isAudioDeviceEnabled(const halyard::TxClient& client)
{
    return client.isAudioDeviceEnabled();
}

void enableAudioSession(halyard::TxClient& client)
{
    client.enableAudioSession();
}

void disableAudioSession(halyard::TxClient& client)
{
    client.disableAudioSession();
}

void setMuted(halyard::Call& call, bool muted)
{
    if (muted)
        call.muteAudio();
    else
        call.unmuteAudio();
}

void sendDtmf(halyard::Call& call, const QString& digits)
{
    call.dtmf(digits);
}

} // namespace corvane::seam
