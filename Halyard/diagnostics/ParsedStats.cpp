/*
 * Turns the loose key-value entries of one statistics report into typed structs and picks out the
 * ones a call report needs. Each `read` copies one entry's values through a `Values` view. `parse`
 * first visits every entry once, keeping audio streams, qualifying candidate pairs, codecs and
 * audio media sources. Only after that pass does it link them: the pair to the transport, the
 * pair's two candidates to their entries, and the streams to their codec and source. Linking waits
 * because an entry can be visited before or after the one that names it.
 */
#include <Halyard/diagnostics/ParsedStats.h>

#include <Halyard/diagnostics/StatisticsValues.h>

#include <QList>

namespace halyard {

namespace {

// The readings of one entry's values by key name.
class Values {
public:
    // Holds only a reference to the map, so a `Values` must not outlive the record it was built
    // from; each reader below keeps it as a local for one call.
    explicit Values(const QVariantMap& values)
        : m_values(values)
    {
    }
    // Each getter wraps the C string key as a Latin-1 view and passes the optional from
    // `statisticsValue` through unchanged, so callers pick their own default with value_or.
    std::optional<qint64> integer(const char* key) const
    {
        return statisticsValue::integer(m_values, QLatin1String(key));
    }
    std::optional<double> floating(const char* key) const
    {
        return statisticsValue::floating(m_values, QLatin1String(key));
    }
    std::optional<bool> boolean(const char* key) const
    {
        return statisticsValue::boolean(m_values, QLatin1String(key));
    }
    std::optional<QString> text(const char* key) const
    {
        return statisticsValue::text(m_values, QLatin1String(key));
    }

private:
    const QVariantMap& m_values;
};

// An empty optional never equals a value, so an entry with no text under "kind" counts as not
// audio and is skipped by every audio-only branch in `parse`.
bool isAudio(const CallReportStatisticsRecord& record)
{
    return statisticsValue::text(record.values, QStringLiteral("kind")) == QLatin1String("audio");
}

} // namespace

// Only packetsSent and bytesSent fall back to 0; the other values stay empty when unusable, so a
// counter that is 0 stays distinct from one the entry lacks.
RTCOutboundRTPStreamStats RTCOutboundRTPStreamStats::read(const CallReportStatisticsRecord& record)
{
    const Values v(record.values);
    return {
        .packetsSent = v.integer("packetsSent").value_or(0),
        .bytesSent = v.integer("bytesSent").value_or(0),
        .trackId = v.text("trackId"),
        .timestamp = record.timestamp,
        .retransmittedPacketsSent = v.integer("retransmittedPacketsSent"),
        .retransmittedBytesSent = v.integer("retransmittedBytesSent"),
        .headerBytesSent = v.integer("headerBytesSent"),
        .nackCount = v.integer("nackCount"),
        .targetBitrate = v.floating("targetBitrate"),
        .totalPacketSendDelay = v.floating("totalPacketSendDelay"),
        .active = v.boolean("active"),
        .codecId = v.text("codecId"),
        .mediaSourceId = v.text("mediaSourceId"),
    };
}

// packetsReceived, bytesReceived, packetsLost and jitter are the only fields with a fallback (0 or
// 0.0); the rest stay empty.
RTCInboundRTPStreamStats RTCInboundRTPStreamStats::read(const CallReportStatisticsRecord& record)
{
    const Values v(record.values);
    return {
        .packetsReceived = v.integer("packetsReceived").value_or(0),
        .bytesReceived = v.integer("bytesReceived").value_or(0),
        .packetsLost = v.integer("packetsLost").value_or(0),
        .packetsDiscarded = v.integer("packetsDiscarded"),
        .jitter = v.floating("jitter").value_or(0.0),
        .jitterBufferDelay = v.floating("jitterBufferDelay"),
        .jitterBufferEmittedCount = v.integer("jitterBufferEmittedCount"),
        .totalSamplesReceived = v.integer("totalSamplesReceived"),
        .concealedSamples = v.integer("concealedSamples"),
        .concealmentEvents = v.integer("concealmentEvents"),
        .trackId = v.text("trackId"),
        .timestamp = record.timestamp,
        .nackCount = v.integer("nackCount"),
        .headerBytesReceived = v.integer("headerBytesReceived"),
        .fecPacketsReceived = v.integer("fecPacketsReceived"),
        .fecPacketsDiscarded = v.integer("fecPacketsDiscarded"),
        .jitterBufferTargetDelay = v.floating("jitterBufferTargetDelay"),
        .jitterBufferMinimumDelay = v.floating("jitterBufferMinimumDelay"),
        .totalSamplesDecoded = v.integer("totalSamplesDecoded"),
        .samplesDecodedWithSilence = v.integer("samplesDecodedWithSilence"),
        .samplesDecodedWithConcealment = v.integer("samplesDecodedWithConcealment"),
        .totalAudioEnergy = v.floating("totalAudioEnergy"),
        .totalSamplesDuration = v.floating("totalSamplesDuration"),
        .codecId = v.text("codecId"),
    };
}

// `id` is the record's own id, which `parse` compares with the transport's
// selectedCandidatePairId.
RTCIceCandidatePairStats RTCIceCandidatePairStats::read(const CallReportStatisticsRecord& record)
{
    const Values v(record.values);
    return {
        .id = record.id,
        .localCandidateId = v.text("localCandidateId"),
        .remoteCandidateId = v.text("remoteCandidateId"),
        .state = v.text("state"),
        .nominated = v.boolean("nominated"),
        .writable = v.boolean("writable"),
        .packetsSent = v.integer("packetsSent"),
        .packetsReceived = v.integer("packetsReceived"),
        .bytesSent = v.integer("bytesSent"),
        .bytesReceived = v.integer("bytesReceived"),
        .currentRoundTripTime = v.floating("currentRoundTripTime"),
        .requestsSent = v.integer("requestsSent"),
        .responsesReceived = v.integer("responsesReceived"),
    };
}

RTCIceCandidateStats RTCIceCandidateStats::read(const CallReportStatisticsRecord& record)
{
    const Values v(record.values);
    const std::optional<QString> address = v.text("address");
    return {
        .id = record.id,
        .address = address ? address : v.text("ip"),
        .port = v.integer("port"),
        .candidateType = v.text("candidateType"),
        .protocolType = v.text("protocol"),
        .networkType = v.text("networkType"),
        .url = v.text("url"),
        .relayProtocol = v.text("relayProtocol"),
    };
}

// Carries no id; its selectedCandidatePairId steers which candidate pair `parse` reports.
RTCTransportStats RTCTransportStats::read(const CallReportStatisticsRecord& record)
{
    const Values v(record.values);
    return {
        .iceState = v.text("iceState"),
        .dtlsState = v.text("dtlsState"),
        .srtpCipher = v.text("srtpCipher"),
        .tlsVersion = v.text("tlsVersion"),
        .selectedCandidatePairChanges = v.integer("selectedCandidatePairChanges"),
        .selectedCandidatePairId = v.text("selectedCandidatePairId"),
    };
}

RTCMediaPlayoutStats RTCMediaPlayoutStats::read(const CallReportStatisticsRecord& record)
{
    const Values v(record.values);
    return {
        .synthesizedSamplesEvents = v.integer("synthesizedSamplesEvents"),
        .synthesizedSamplesDuration = v.floating("synthesizedSamplesDuration"),
        .totalPlayoutDelay = v.floating("totalPlayoutDelay"),
        .totalSamplesCount = v.integer("totalSamplesCount"),
        .totalSamplesDuration = v.floating("totalSamplesDuration"),
    };
}

RTCRemoteInboundRTPStreamStats RTCRemoteInboundRTPStreamStats::read(const CallReportStatisticsRecord& record)
{
    const Values v(record.values);
    return {
        .packetsReceived = v.integer("packetsReceived"),
        .packetsLost = v.integer("packetsLost"),
        .fractionLost = v.floating("fractionLost"),
        .jitter = v.floating("jitter"),
        .roundTripTime = v.floating("roundTripTime"),
        .totalRoundTripTime = v.floating("totalRoundTripTime"),
        .roundTripTimeMeasurements = v.integer("roundTripTimeMeasurements"),
        .nackCount = v.integer("nackCount"),
        .reportsReceived = v.integer("reportsReceived"),
        .packetsDiscarded = v.integer("packetsDiscarded"),
    };
}

RTCRemoteOutboundRTPStreamStats RTCRemoteOutboundRTPStreamStats::read(
    const CallReportStatisticsRecord& record)
{
    const Values v(record.values);
    return {
        .packetsSent = v.integer("packetsSent"),
        .bytesSent = v.integer("bytesSent"),
        .reportsCount = v.integer("reportsCount"),
        .roundTripTime = v.floating("roundTripTime"),
        .totalPacketSendDelay = v.floating("totalPacketSendDelay"),
    };
}

// `parse` stores codecs under this record id, which is what a stream's codecId is matched against.
RTCCodecStats RTCCodecStats::read(const CallReportStatisticsRecord& record)
{
    const Values v(record.values);
    return {
        .id = record.id,
        .mimeType = v.text("mimeType"),
        .payloadType = v.integer("payloadType"),
        .clockRate = v.integer("clockRate"),
        .channels = v.integer("channels"),
        .sdpFmtpLine = v.text("sdpFmtpLine"),
    };
}

// Stored under the record id, which the outbound stream's mediaSourceId is matched against.
RTCMediaSourceStats RTCMediaSourceStats::read(const CallReportStatisticsRecord& record)
{
    const Values v(record.values);
    return {
        .id = record.id,
        .audioLevel = v.floating("audioLevel"),
        .totalAudioEnergy = v.floating("totalAudioEnergy"),
        .totalSamplesDuration = v.floating("totalSamplesDuration"),
        .echoReturnLoss = v.floating("echoReturnLoss"),
        .echoReturnLossEnhancement = v.floating("echoReturnLossEnhancement"),
        .trackIdentifier = v.text("trackIdentifier"),
    };
}

// QMap keeps keys sorted, so the other overload visits entries in key order, whatever order the
// report held them in; with audio outbound entries keyed "OT01" and "OT02", "OT02" is kept.
ParsedStats ParsedStats::parse(const RTCStatisticsReport& report)
{
    QMap<QString, CallReportStatisticsRecord> records;
    for (auto it = report.statistics.begin(); it != report.statistics.end(); ++it)
        records.insert(it.key(), CallReportStatisticsRecord::from(it.value()));
    return parse(records);
}

ParsedStats ParsedStats::parse(const QMap<QString, CallReportStatisticsRecord>& records)
{
    ParsedStats parsed;
    QList<RTCIceCandidatePairStats> pairs;
    // Keyed by each entry's id, not its map key; a later codec with the same id replaces the
    // earlier one.
    QMap<QString, RTCCodecStats> codecs;
    QMap<QString, RTCMediaSourceStats> sources;

    // Types not listed below are ignored; transport and codec entries are taken whatever their
    // kind, and the others must pass isAudio first.
    for (const CallReportStatisticsRecord& record : records) {
        const QString& type = record.type;
        if (type == QLatin1String("outbound-rtp")) {
            if (isAudio(record))
                parsed.outbound = RTCOutboundRTPStreamStats::read(record);
        } else if (type == QLatin1String("inbound-rtp")) {
            if (isAudio(record))
                parsed.inbound = RTCInboundRTPStreamStats::read(record);
        } else if (type == QLatin1String("candidate-pair")) {
            // A missing nominated reads as false and a missing state as an empty string, so a pair
            // with neither value is dropped.
            const bool nominated
                = statisticsValue::boolean(record.values, QStringLiteral("nominated")).value_or(false);
            const QString state
                = statisticsValue::text(record.values, QStringLiteral("state")).value_or(QString());
            if (nominated || state == QLatin1String("succeeded"))
                pairs.append(RTCIceCandidatePairStats::read(record));
        } else if (type == QLatin1String("transport")) {
            // No kind check here: any transport entry replaces the one kept before it.
            parsed.transport = RTCTransportStats::read(record);
        } else if (type == QLatin1String("media-playout")) {
            if (isAudio(record))
                parsed.mediaPlayout = RTCMediaPlayoutStats::read(record);
        } else if (type == QLatin1String("remote-inbound-rtp")) {
            if (isAudio(record))
                parsed.remoteInbound = RTCRemoteInboundRTPStreamStats::read(record);
        } else if (type == QLatin1String("remote-outbound-rtp")) {
            if (isAudio(record))
                parsed.remoteOutbound = RTCRemoteOutboundRTPStreamStats::read(record);
        } else if (type == QLatin1String("codec")) {
            codecs.insert(record.id, RTCCodecStats::read(record));
        } else if (type == QLatin1String("media-source")) {
            if (isAudio(record))
                sources.insert(record.id, RTCMediaSourceStats::read(record));
        }
    }

    // The pair the transport names, when it qualified; else the last qualifying pair.
    if (!pairs.isEmpty()) {
        // Example: qualifying pairs [P1, P2] in visit order; a transport naming P1 picks P1, while
        // one naming P3 (which did not qualify), no transport or no id matches nothing and picks
        // P2.
        const std::optional<QString> selectedId
            = parsed.transport ? parsed.transport->selectedCandidatePairId : std::nullopt;
        const auto named
            = std::find_if(pairs.begin(), pairs.end(), [&selectedId](const RTCIceCandidatePairStats& pair) {
                  return selectedId && pair.id == *selectedId;
              });
        parsed.candidate = named != pairs.end() ? *named : pairs.last();
    }
    if (parsed.candidate) {
        // Candidates are found by map key in `records`, not by record id, and are read whatever
        // the entry's type; an absent id or an unknown key leaves that side empty.
        const auto candidateAt
            = [&records](const std::optional<QString>& id) -> std::optional<RTCIceCandidateStats> {
            if (!id || !records.contains(*id))
                return std::nullopt;
            return RTCIceCandidateStats::read(records.value(*id));
        };
        parsed.localCandidate = candidateAt(parsed.candidate->localCandidateId);
        parsed.remoteCandidate = candidateAt(parsed.candidate->remoteCandidateId);
    }

    // Generic over both maps: Value is the map's value type with const and reference removed, so
    // the result is a copy of the found entry or empty.
    const auto lookup = [](const auto& map, const std::optional<QString>& id) {
        using Value = std::remove_cvref_t<decltype(map.first())>;
        return id && map.contains(*id) ? std::optional<Value>(map.value(*id)) : std::nullopt;
    };
    // Only the outbound stream gets a media source; the inbound stream gets a codec only.
    if (parsed.outbound) {
        parsed.outboundCodec = lookup(codecs, parsed.outbound->codecId);
        parsed.outboundMediaSource = lookup(sources, parsed.outbound->mediaSourceId);
    }
    if (parsed.inbound)
        parsed.inboundCodec = lookup(codecs, parsed.inbound->codecId);
    return parsed;
}

} // namespace halyard
