#pragma once

#include <Halyard/rtc/RTCRtpCodecCapability.h>

#include <QList>
#include <QString>

namespace halyard {

// Text transformations of what the peer sends to the gateway: the trickle-ICE announcement of a
// local description, and local candidate lines cut down to the fields the gateway accepts.
class SdpUtils {
public:
    SdpUtils() = delete;

    // With trickle ICE, the SDP with its first "a=ice-options:" line made "a=ice-options:trickle" (or,
    // when there is none, that line added as the first session attribute: right after the session's
    // timing lines, where attributes may begin); lines are split at CR LF only. Without trickle ICE, or
    // when nothing needs changing or the session has no timing line, `sdp` unchanged.
    static QString addTrickleIceCapability(const QString& sdp, bool useTrickleIce);

    // The codecs of `codecs` that a description's audio carries: those whose payload type an audio
    // section that was not rejected (port 0) lists, named by its "a=rtpmap" line (encoding name,
    // clock rate and channels) or, without one, by its static type. Lines may end in CR LF or LF.
    static QList<RTCRtpCodecCapability> audioCodecsIn(
        const QString& sdp, const QList<RTCRtpCodecCapability>& codecs);
    // Whether an offer and its answer leave audio that both ends can send and receive: the answer's
    // audio carries one of `codecs` that the offer's audio carries too.
    static bool hasUsableAudio(
        const QString& offer, const QString& answer, const QList<RTCRtpCodecCapability>& codecs);

    // A "candidate:..." attribute value reduced to its eight base fields and its "raddr"/"rport"
    // pairs; anything that does not start with "candidate:" comes back unchanged.
    static QString cleanCandidate(const QString& candidate);
};

} // namespace halyard
