/*
 * Defines the typed statistics records read from a report and the `ParsedStats` bundle that
 * `parse` fills from them. Each record type has a static `read` that builds it from one entry, and
 * a defaulted equality. `ParsedStats` holds at most one of each record, and any slot stays empty
 * when no entry fits. The id fields (codecId, mediaSourceId, selectedCandidatePairId,
 * localCandidateId, remoteCandidateId) are what `parse` uses to link records together.
 */
#pragma once

#include <Halyard/diagnostics/CallReportStatisticsRecord.h>
#include <Halyard/rtc/RTCStatisticsReport.h>

#include <QMap>
#include <QString>

#include <optional>

namespace halyard {

// Typed copies of the statistics entries a call report uses, read field by field from an entry's
// values without converting units (times in seconds, levels 0 to 1); only `timestamp` is the entry's
// time in milliseconds. A value missing or of another kind leaves its field empty, or 0 for the few
// counters that are not optional. A reader does not look at the entry's type.

struct RTCOutboundRTPStreamStats {
    qint64 packetsSent = 0;
    qint64 bytesSent = 0;
    std::optional<QString> trackId = std::nullopt;
    // Taken from the record itself rather than from its values map.
    double timestamp = 0;
    std::optional<qint64> retransmittedPacketsSent = std::nullopt;
    std::optional<qint64> retransmittedBytesSent = std::nullopt;
    std::optional<qint64> headerBytesSent = std::nullopt;
    std::optional<qint64> nackCount = std::nullopt;
    std::optional<double> targetBitrate = std::nullopt;
    std::optional<double> totalPacketSendDelay = std::nullopt;
    std::optional<bool> active = std::nullopt;
    // Matched in `parse` against codec ids to fill ParsedStats::outboundCodec.
    std::optional<QString> codecId = std::nullopt;
    // Matched against audio media-source ids to fill ParsedStats::outboundMediaSource.
    std::optional<QString> mediaSourceId = std::nullopt;

    static RTCOutboundRTPStreamStats read(const CallReportStatisticsRecord& record);
    // Defaulted, so it compares every field; an empty optional never equals one holding 0, so a
    // missing counter and a zero counter make unequal records.
    friend bool operator==(const RTCOutboundRTPStreamStats&, const RTCOutboundRTPStreamStats&) = default;
};

struct RTCInboundRTPStreamStats {
    qint64 packetsReceived = 0;
    qint64 bytesReceived = 0;
    qint64 packetsLost = 0;
    std::optional<qint64> packetsDiscarded = std::nullopt;
    // Not optional: a missing jitter reads as 0.0, just as the three counters above read as 0.
    double jitter = 0;
    std::optional<double> jitterBufferDelay = std::nullopt;
    std::optional<qint64> jitterBufferEmittedCount = std::nullopt;
    std::optional<qint64> totalSamplesReceived = std::nullopt;
    std::optional<qint64> concealedSamples = std::nullopt;
    std::optional<qint64> concealmentEvents = std::nullopt;
    std::optional<QString> trackId = std::nullopt;
    double timestamp = 0;
    std::optional<qint64> nackCount = std::nullopt;
    std::optional<qint64> headerBytesReceived = std::nullopt;
    std::optional<qint64> fecPacketsReceived = std::nullopt;
    std::optional<qint64> fecPacketsDiscarded = std::nullopt;
    std::optional<double> jitterBufferTargetDelay = std::nullopt;
    std::optional<double> jitterBufferMinimumDelay = std::nullopt;
    std::optional<qint64> totalSamplesDecoded = std::nullopt;
    std::optional<qint64> samplesDecodedWithSilence = std::nullopt;
    std::optional<qint64> samplesDecodedWithConcealment = std::nullopt;
    std::optional<double> totalAudioEnergy = std::nullopt;
    std::optional<double> totalSamplesDuration = std::nullopt;
    // Matched against codec ids to fill ParsedStats::inboundCodec.
    std::optional<QString> codecId = std::nullopt;

    static RTCInboundRTPStreamStats read(const CallReportStatisticsRecord& record);
    friend bool operator==(const RTCInboundRTPStreamStats&, const RTCInboundRTPStreamStats&) = default;
};

struct RTCIceCandidatePairStats {
    // The record's own id; `parse` compares it with the transport's selectedCandidatePairId.
    QString id = {};
    // Used as a key into the record map to fill ParsedStats::localCandidate; remoteCandidateId
    // fills remoteCandidate the same way.
    std::optional<QString> localCandidateId = std::nullopt;
    std::optional<QString> remoteCandidateId = std::nullopt;
    // With `nominated`, decides in `parse` whether the pair is kept: only nominated pairs or those
    // in state "succeeded" are.
    std::optional<QString> state = std::nullopt;
    std::optional<bool> nominated = std::nullopt;
    std::optional<bool> writable = std::nullopt;
    std::optional<qint64> packetsSent = std::nullopt;
    std::optional<qint64> packetsReceived = std::nullopt;
    std::optional<qint64> bytesSent = std::nullopt;
    std::optional<qint64> bytesReceived = std::nullopt;
    std::optional<double> currentRoundTripTime = std::nullopt;
    std::optional<qint64> requestsSent = std::nullopt;
    std::optional<qint64> responsesReceived = std::nullopt;

    static RTCIceCandidatePairStats read(const CallReportStatisticsRecord& record);
    friend bool operator==(const RTCIceCandidatePairStats&, const RTCIceCandidatePairStats&) = default;
};

struct RTCIceCandidateStats {
    QString id = {};
    // "address", or "ip" when there is no text under "address".
    std::optional<QString> address = std::nullopt;
    std::optional<qint64> port = std::nullopt;
    std::optional<QString> candidateType = std::nullopt;
    std::optional<QString> protocolType = std::nullopt; // "protocol"
    std::optional<QString> networkType = std::nullopt;
    std::optional<QString> url = std::nullopt;
    std::optional<QString> relayProtocol = std::nullopt;

    static RTCIceCandidateStats read(const CallReportStatisticsRecord& record);
    friend bool operator==(const RTCIceCandidateStats&, const RTCIceCandidateStats&) = default;
};

struct RTCTransportStats {
    std::optional<QString> iceState = std::nullopt;
    std::optional<QString> dtlsState = std::nullopt;
    std::optional<QString> srtpCipher = std::nullopt;
    std::optional<QString> tlsVersion = std::nullopt;
    std::optional<qint64> selectedCandidatePairChanges = std::nullopt;
    // When this names a kept pair, that pair becomes ParsedStats::candidate; otherwise the last
    // kept pair does.
    std::optional<QString> selectedCandidatePairId = std::nullopt;

    static RTCTransportStats read(const CallReportStatisticsRecord& record);
    friend bool operator==(const RTCTransportStats&, const RTCTransportStats&) = default;
};

struct RTCMediaPlayoutStats {
    std::optional<qint64> synthesizedSamplesEvents = std::nullopt;
    std::optional<double> synthesizedSamplesDuration = std::nullopt;
    std::optional<double> totalPlayoutDelay = std::nullopt;
    std::optional<qint64> totalSamplesCount = std::nullopt;
    std::optional<double> totalSamplesDuration = std::nullopt;

    static RTCMediaPlayoutStats read(const CallReportStatisticsRecord& record);
    friend bool operator==(const RTCMediaPlayoutStats&, const RTCMediaPlayoutStats&) = default;
};

struct RTCRemoteInboundRTPStreamStats {
    std::optional<qint64> packetsReceived = std::nullopt;
    std::optional<qint64> packetsLost = std::nullopt;
    std::optional<double> fractionLost = std::nullopt;
    std::optional<double> jitter = std::nullopt;
    std::optional<double> roundTripTime = std::nullopt;
    std::optional<double> totalRoundTripTime = std::nullopt;
    std::optional<qint64> roundTripTimeMeasurements = std::nullopt;
    std::optional<qint64> nackCount = std::nullopt;
    std::optional<qint64> reportsReceived = std::nullopt;
    std::optional<qint64> packetsDiscarded = std::nullopt;

    static RTCRemoteInboundRTPStreamStats read(const CallReportStatisticsRecord& record);
    friend bool operator==(const RTCRemoteInboundRTPStreamStats&, const RTCRemoteInboundRTPStreamStats&)
        = default;
};

struct RTCRemoteOutboundRTPStreamStats {
    std::optional<qint64> packetsSent = std::nullopt;
    std::optional<qint64> bytesSent = std::nullopt;
    std::optional<qint64> reportsCount = std::nullopt;
    std::optional<double> roundTripTime = std::nullopt;
    std::optional<double> totalPacketSendDelay = std::nullopt;

    static RTCRemoteOutboundRTPStreamStats read(const CallReportStatisticsRecord& record);
    friend bool operator==(const RTCRemoteOutboundRTPStreamStats&, const RTCRemoteOutboundRTPStreamStats&)
        = default;
};

struct RTCCodecStats {
    // The key codecs are stored under during `parse`; a later codec with the same id replaces an
    // earlier one.
    QString id = {};
    std::optional<QString> mimeType = std::nullopt;
    std::optional<qint64> payloadType = std::nullopt;
    std::optional<qint64> clockRate = std::nullopt;
    std::optional<qint64> channels = std::nullopt;
    std::optional<QString> sdpFmtpLine = std::nullopt;

    static RTCCodecStats read(const CallReportStatisticsRecord& record);
    friend bool operator==(const RTCCodecStats&, const RTCCodecStats&) = default;
};

struct RTCMediaSourceStats {
    QString id = {};
    std::optional<double> audioLevel = std::nullopt;
    std::optional<double> totalAudioEnergy = std::nullopt;
    std::optional<double> totalSamplesDuration = std::nullopt;
    std::optional<double> echoReturnLoss = std::nullopt;
    std::optional<double> echoReturnLossEnhancement = std::nullopt;
    std::optional<QString> trackIdentifier = std::nullopt;

    static RTCMediaSourceStats read(const CallReportStatisticsRecord& record);
    friend bool operator==(const RTCMediaSourceStats&, const RTCMediaSourceStats&) = default;
};

// The entries of one statistics report that a call report uses: the audio streams, the selected
// candidate pair with its two candidates, the transport, the playout, the far end's two reports, and
// the codecs and media source the streams name. Parsing never fails and logs nothing.
struct ParsedStats {
    // Filled only from an entry whose "kind" is "audio"; the same holds for inbound, mediaPlayout,
    // remoteInbound, remoteOutbound and outboundMediaSource, but not for transport or the codecs.
    std::optional<RTCOutboundRTPStreamStats> outbound = std::nullopt;
    std::optional<RTCInboundRTPStreamStats> inbound = std::nullopt;
    // Empty when no candidate-pair entry is nominated or succeeded.
    std::optional<RTCIceCandidatePairStats> candidate = std::nullopt;
    // Empty when the pair has no localCandidateId or no entry has that key; the entry is read
    // whatever its type.
    std::optional<RTCIceCandidateStats> localCandidate = std::nullopt;
    std::optional<RTCIceCandidateStats> remoteCandidate = std::nullopt;
    // Taken from any transport entry, audio or not; the last one visited wins.
    std::optional<RTCTransportStats> transport = std::nullopt;
    std::optional<RTCMediaPlayoutStats> mediaPlayout = std::nullopt;
    std::optional<RTCRemoteInboundRTPStreamStats> remoteInbound = std::nullopt;
    std::optional<RTCRemoteOutboundRTPStreamStats> remoteOutbound = std::nullopt;
    // Found through outbound->codecId; empty when there is no outbound stream or no codec with
    // that id.
    std::optional<RTCCodecStats> outboundCodec = std::nullopt;
    std::optional<RTCCodecStats> inboundCodec = std::nullopt;
    std::optional<RTCMediaSourceStats> outboundMediaSource = std::nullopt;

    // Rekeys the report's entries as records under their original keys and calls the map overload.
    static ParsedStats parse(const RTCStatisticsReport& report);
    // Among several audio entries of one single-valued type, the one visited last wins; the map is
    // visited in its own order.
    static ParsedStats parse(const QMap<QString, CallReportStatisticsRecord>& records);

    // Member-wise, so two parses are equal only when every slot is filled alike.
    friend bool operator==(const ParsedStats&, const ParsedStats&) = default;
};

} // namespace halyard
