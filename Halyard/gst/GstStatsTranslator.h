#pragma once

#include <Halyard/gst/GstIceServers.h>
#include <Halyard/rtc/RTCRtpCodecCapability.h>
#include <Halyard/rtc/RTCStatisticsReport.h>

#include <QList>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace halyard {

// One entry of webrtcbin's "get-stats" reply, copied out of GStreamer: values under webrtcbin's own
// (hyphenated) names, enumerations as their names, nested structures as maps.
struct GstRawStatistics {
    QString id;
    QString type;
    double timestampMs = 0; // webrtcbin's clock: monotonic milliseconds
    QVariantMap values;
};

// What the connection knows that webrtcbin's statistics lack.
struct GstStatsContext {
    qint64 wallClockNowUs = 0; // the same instant on the wall clock ...
    double monotonicNowMs = 0; // ... and on webrtcbin's clock
    std::optional<double> sendLevelDb; // RMS of the audio sent, after mute (dBFS)
    std::optional<double> receiveLevelDb; // RMS of the audio received (dBFS)
    QString localTrackId;
    QString remoteTrackId;
    // The codec of the received stream (webrtcbin leaves its codec entry empty).
    std::optional<RTCRtpCodecCapability> receiveCodec;
    GstIceServers servers;
    // "ethernet", "wifi", ... for a local address; the machine's interfaces when not set.
    std::function<QString(const QString& address)> networkTypeForAddress;
};

// Turns webrtcbin's statistics into the W3C report the call and its diagnostics read. Every gap of
// webrtcbin's statistics is filled here and nowhere else.
class GstStatsTranslator {
public:
    static RTCStatisticsReport translate(const QList<GstRawStatistics>& raw, const GstStatsContext& context);

    // "packets-received" -> "packetsReceived"
    static QString camelCase(const QString& key);
    // The W3C network type of the interface holding an address ("unknown" for loopback or none).
    static QString networkTypeOfInterface(const QString& address);
    // A level in dBFS as a linear audio level between 0 and 1.
    static double audioLevel(double decibels);
};

} // namespace halyard
