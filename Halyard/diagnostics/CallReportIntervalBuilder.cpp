/*
 * Turns the parsed statistics of the sample that closes an interval, together with the per-sample
 * values gathered during it, into one CallReportInterval. buildCallReportInterval checks which
 * engine records the parsed sample holds and calls one file-local converter per group, so a group
 * is set only when its source record is present. Counters are copied as the closing sample has
 * them, while averages come from reportAverage over the interval's samples. Candidate URLs pass
 * through printableUrl on the way.
 */
#include <Halyard/diagnostics/CallReportIntervalBuilder.h>

#include <Halyard/diagnostics/ReportTime.h>
#include <Halyard/log/LogText.h>

#include <cmath>

namespace halyard {

namespace {

// The codec and media source converters copy fields one for one and map none to none, so a stream
// with no codec record gets a report entry without one.
std::optional<AudioCodecStats> codecRecord(const std::optional<RTCCodecStats>& codec)
{
    if (!codec)
        return std::nullopt;
    return AudioCodecStats {codec->id, codec->mimeType, codec->payloadType, codec->clockRate, codec->channels,
        codec->sdpFmtpLine};
}

std::optional<AudioMediaSourceStats> sourceRecord(const std::optional<RTCMediaSourceStats>& source)
{
    if (!source)
        return std::nullopt;
    return AudioMediaSourceStats {source->id, source->audioLevel, source->totalAudioEnergy,
        source->totalSamplesDuration, source->echoReturnLoss, source->echoReturnLossEnhancement,
        source->trackIdentifier};
}

std::optional<ICECandidateStats> candidateRecord(const std::optional<RTCIceCandidateStats>& candidate)
{
    if (!candidate)
        return std::nullopt;
    // Positional, so the order must match ICECandidateStats's members; two swapped fields of the
    // same type would still compile.
    ICECandidateStats record {candidate->id, candidate->address, candidate->port, candidate->candidateType,
        candidate->protocolType, candidate->networkType, candidate->url, candidate->relayProtocol};
    // The server's URL as configured, without a user part that may hold a TURN credential.
    if (record.url)
        record.url = printableUrl(*record.url);
    return record;
}

// Requires parsed.outbound, which buildCallReportInterval checks before calling. Packet and byte
// totals come from the closing sample, but audioLevelAvg and bitrateAvg average every sample of
// the interval.
OutboundAudioStats outboundRecord(const ParsedStats& parsed, const IntervalSamples& samples)
{
    const RTCOutboundRTPStreamStats& stream = *parsed.outbound;
    return {
        .packetsSent = stream.packetsSent,
        .bytesSent = stream.bytesSent,
        .audioLevelAvg = reportAverage(samples.audioLevels.outbound),
        .bitrateAvg = reportAverage(samples.bitrates.outbound),
        .retransmittedPacketsSent = stream.retransmittedPacketsSent,
        .retransmittedBytesSent = stream.retransmittedBytesSent,
        .headerBytesSent = stream.headerBytesSent,
        .nackCount = stream.nackCount,
        .targetBitrate = stream.targetBitrate,
        .totalPacketSendDelay = stream.totalPacketSendDelay,
        .active = stream.active,
        .codec = codecRecord(parsed.outboundCodec),
        .mediaSource = sourceRecord(parsed.outboundMediaSource),
    };
}

// Same split and the same kind of precondition as outboundRecord, here on parsed.inbound;
// jitterAvg averages the interval's jitter samples, in milliseconds.
InboundAudioStats inboundRecord(const ParsedStats& parsed, const IntervalSamples& samples)
{
    const RTCInboundRTPStreamStats& stream = *parsed.inbound;
    return {
        .packetsReceived = stream.packetsReceived,
        .bytesReceived = stream.bytesReceived,
        .packetsLost = stream.packetsLost,
        .packetsDiscarded = stream.packetsDiscarded,
        .jitterBufferDelay = stream.jitterBufferDelay,
        .jitterBufferEmittedCount = stream.jitterBufferEmittedCount,
        .totalSamplesReceived = stream.totalSamplesReceived,
        .concealedSamples = stream.concealedSamples,
        .concealmentEvents = stream.concealmentEvents,
        .audioLevelAvg = reportAverage(samples.audioLevels.inbound),
        .jitterAvg = reportAverage(samples.jitters),
        .bitrateAvg = reportAverage(samples.bitrates.inbound),
        .nackCount = stream.nackCount,
        .headerBytesReceived = stream.headerBytesReceived,
        .fecPacketsReceived = stream.fecPacketsReceived,
        .fecPacketsDiscarded = stream.fecPacketsDiscarded,
        .jitterBufferTargetDelay = stream.jitterBufferTargetDelay,
        .jitterBufferMinimumDelay = stream.jitterBufferMinimumDelay,
        .totalSamplesDecoded = stream.totalSamplesDecoded,
        .samplesDecodedWithSilence = stream.samplesDecodedWithSilence,
        .samplesDecodedWithConcealment = stream.samplesDecodedWithConcealment,
        .totalAudioEnergy = stream.totalAudioEnergy,
        .totalSamplesDuration = stream.totalSamplesDuration,
        .codec = codecRecord(parsed.inboundCodec),
    };
}

// roundTripTimeAvg averages the interval's round-trip samples, while currentRoundTripTime is the
// closing sample's value; roundTripTimeSource names where that value came from and is set only
// when the value exists.
ConnectionStats connectionRecord(const RTCIceCandidatePairStats& pair, const IntervalSamples& samples)
{
    return {
        .roundTripTimeAvg = reportAverage(samples.rtts),
        .packetsSent = pair.packetsSent,
        .packetsReceived = pair.packetsReceived,
        .bytesSent = pair.bytesSent,
        .bytesReceived = pair.bytesReceived,
        .currentRoundTripTime = pair.currentRoundTripTime,
        .roundTripTimeSource = pair.currentRoundTripTime
            ? std::optional<QString>(QStringLiteral("candidate-pair.currentRoundTripTime"))
            : std::nullopt,
    };
}

// Requires parsed.candidate; both ends of the pair come from the parsed local and remote candidate
// records, each none when its record is absent.
ICECandidatePairStats pairRecord(const ParsedStats& parsed)
{
    const RTCIceCandidatePairStats& pair = *parsed.candidate;
    return {
        .id = pair.id,
        .localCandidateId = pair.localCandidateId,
        .remoteCandidateId = pair.remoteCandidateId,
        .state = pair.state,
        .nominated = pair.nominated,
        .writable = pair.writable,
        .currentRoundTripTime = pair.currentRoundTripTime,
        .requestsSent = pair.requestsSent,
        .responsesReceived = pair.responsesReceived,
        .local = candidateRecord(parsed.localCandidate),
        .remote = candidateRecord(parsed.remoteCandidate),
    };
}

RemoteInboundRTCPStats remoteInboundRecord(const RTCRemoteInboundRTPStreamStats& report)
{
    // An average needs both values and at least one measurement, which also rules out dividing by
    // zero. Example: a totalRoundTripTime of 0.9 over 3 measurements gives a roundTripTimeAvg of
    // 0.3, and a jitter of 0.012 becomes 12.
    const bool measured = report.totalRoundTripTime && report.roundTripTimeMeasurements
        && *report.roundTripTimeMeasurements > 0;
    return {
        .packetsReceived = report.packetsReceived,
        .packetsLost = report.packetsLost,
        .fractionLost = report.fractionLost,
        // The engine gives seconds; the report shows milliseconds.
        .jitter = report.jitter ? std::optional<double>(*report.jitter * 1000.0) : std::nullopt,
        .roundTripTime = report.roundTripTime,
        .totalRoundTripTime = report.totalRoundTripTime,
        .roundTripTimeMeasurements = report.roundTripTimeMeasurements,
        .roundTripTimeAvg = measured
            ? std::optional<double>(*report.totalRoundTripTime / double(*report.roundTripTimeMeasurements))
            : std::nullopt,
        .nackCount = report.nackCount,
        .reportsReceived = report.reportsReceived,
        .packetsDiscarded = report.packetsDiscarded,
    };
}

RemoteOutboundRTCPStats remoteOutboundRecord(const RTCRemoteOutboundRTPStreamStats& report)
{
    // Also positional, so these five values must follow RemoteOutboundRTCPStats's member order.
    return {report.packetsSent, report.bytesSent, report.reportsCount, report.roundTripTime,
        report.totalPacketSendDelay};
}

} // namespace

std::optional<double> reportAverage(const QList<double>& samples)
{
    if (samples.isEmpty())
        return std::nullopt;
    double sum = 0;
    for (const double sample : samples)
        sum += sample;
    // Example: samples 0.1, 0.2 and 0.4 sum to 0.7, the mean 0.23333 times 10000 is 2333.33, which
    // rounds to 2333 and gives 0.2333.
    return std::round(sum / double(samples.size()) * 10000.0) / 10000.0;
}

CallReportInterval buildCallReportInterval(
    const QDateTime& start, const QDateTime& end, const ParsedStats& parsed, const IntervalSamples& samples)
{
    // Only the two time texts are set, in member order; every statistics group starts as none.
    CallReportInterval interval {reportTimeText(start), reportTimeText(end)};
    // One direction is enough for an audio group; the direction that is absent stays none inside
    // it.
    if (parsed.outbound || parsed.inbound) {
        AudioStats audio;
        if (parsed.outbound)
            audio.outbound = outboundRecord(parsed, samples);
        if (parsed.inbound)
            audio.inbound = inboundRecord(parsed, samples);
        interval.audio = audio;
    }
    // The candidate pair feeds two groups: connection takes its counters and the interval's
    // round-trip average, ice takes its identity and both candidates.
    if (parsed.candidate) {
        interval.connection = connectionRecord(*parsed.candidate, samples);
        interval.ice = pairRecord(parsed);
    }
    if (const std::optional<RTCTransportStats>& t = parsed.transport)
        interval.transport = TransportStats {t->iceState, t->dtlsState, t->srtpCipher, t->tlsVersion,
            t->selectedCandidatePairChanges, t->selectedCandidatePairId};
    if (const std::optional<RTCMediaPlayoutStats>& p = parsed.mediaPlayout)
        interval.mediaPlayout = MediaPlayoutStats {p->synthesizedSamplesEvents, p->synthesizedSamplesDuration,
            p->totalPlayoutDelay, p->totalSamplesCount, p->totalSamplesDuration};
    // As with audio, the remote group appears when either RTCP direction was reported.
    if (parsed.remoteInbound || parsed.remoteOutbound) {
        RemoteRTCPStats remote;
        if (parsed.remoteInbound)
            remote.inbound = remoteInboundRecord(*parsed.remoteInbound);
        if (parsed.remoteOutbound)
            remote.outbound = remoteOutboundRecord(*parsed.remoteOutbound);
        interval.remoteRtcp = remote;
    }
    return interval;
}

} // namespace halyard
