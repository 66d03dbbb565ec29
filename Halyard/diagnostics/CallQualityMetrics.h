#pragma once

#include <Halyard/diagnostics/CallQuality.h>

#include <QVariantMap>

#include <optional>

namespace halyard {

// One quality sample of a call's audio ("frame"): what the far end reports of the audio it receives
// from us (jitter and round-trip time, in seconds), the mean opinion score and its grade, the audio
// levels both ways, and the statistics entries the sample came from.
struct CallQualityMetrics {
    // +infinity when the far end has not reported it.
    double jitter = 0;
    double rtt = 0;
    // 1.0 to 5.0; NaN when jitter or round-trip time is not finite.
    double mos = 1.0;
    CallQuality quality = CallQuality::bad;
    float inboundAudioLevel = 0;
    float outboundAudioLevel = 0;
    // The first entry of each kind in the sample; the outbound one carries the local media source
    // under "track".
    std::optional<QVariantMap> inboundAudio;
    std::optional<QVariantMap> outboundAudio;
    std::optional<QVariantMap> remoteInboundAudio;
    std::optional<QVariantMap> remoteOutboundAudio;

    // No audio yet: jitter and round-trip time 0, score 1.0, `bad`, levels 0, no entries.
    static CallQualityMetrics defaultValue() { return {}; }

    // The map the application reads: "jitter", "rtt", "mos", "quality" (its text), both levels, and
    // "remoteInboundAudio" and "remoteOutboundAudio" when present. The inbound and outbound entries
    // are not part of it.
    QVariantMap toDictionary() const;
};

// The packet totals of the last sample that was scored, kept between samples.
struct QualityPacketTotals {
    qint64 packetsReceived = 0;
    qint64 packetsLost = 0;
};

// Scores one statistics sample: {"audio": {"inbound": [...], "outbound": [...], "remoteInbound": [...],
// "remoteOutbound": [...]}}, each list holding entries of that kind in report order. Without an
// inbound entry the default value comes back and `previous` stays. Otherwise the loss is scored over
// the packets since `previous` (a falling total counts as none), and `previous` becomes this sample's
// totals.
CallQualityMetrics makeQualityMetrics(
    const QVariantMap& sample, std::optional<QualityPacketTotals>& previous);

// The "audioLevel" of a statistics entry as a 32-bit float: a number, or a text that is wholly a
// decimal number; 0 for anything else.
float readAudioLevel(const QVariantMap& entry);

} // namespace halyard
