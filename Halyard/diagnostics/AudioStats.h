/*
 * Declares the audio part of a call-report interval as plain structs nested three deep. AudioStats
 * holds an optional sent and an optional received stream; the sent one nests a codec and a capture
 * source, and the received one nests only a codec. Each struct pairs its JSON keys with member
 * pointers in a static constexpr fields() tuple built with report::field, and compares member by
 * member through a defaulted operator==. Every member is optional and starts empty, so a
 * default-built record has nothing set.
 */
#pragma once

// The audio records of a call-report interval. Every field is optional and left out of the JSON when
// empty; values from the engine keep its units (seconds, bytes, counts).

#include <Halyard/diagnostics/ReportJson.h>

#include <QString>

#include <optional>
#include <tuple>

namespace halyard {

// The codec of an audio stream at the close of an interval.
struct AudioCodecStats {
    // Text members hold identifiers and descriptive strings; payload type, clock rate and channel
    // count are whole numbers, so they are qint64 rather than double.
    std::optional<QString> codecId = std::nullopt;
    std::optional<QString> mimeType = std::nullopt;
    std::optional<qint64> payloadType = std::nullopt;
    std::optional<qint64> clockRate = std::nullopt;
    // Empty rather than 0 when no value was given, so an unknown count stays apart from a real
    // zero; the same holds for every optional member in this file.
    std::optional<qint64> channels = std::nullopt;
    std::optional<QString> sdpFmtpLine = std::nullopt;

    // Each key is spelled exactly as its member. A member must be listed here to take part in the
    // report JSON built from these fields, while operator== compares it either way, so add both
    // together.
    static constexpr auto fields()
    {
        return std::tuple {report::field("codecId", &AudioCodecStats::codecId),
            report::field("mimeType", &AudioCodecStats::mimeType),
            report::field("payloadType", &AudioCodecStats::payloadType),
            report::field("clockRate", &AudioCodecStats::clockRate),
            report::field("channels", &AudioCodecStats::channels),
            report::field("sdpFmtpLine", &AudioCodecStats::sdpFmtpLine)};
    }

    // Two empty optionals compare equal, and an empty one is unequal to any value, 0 included.
    friend bool operator==(const AudioCodecStats&, const AudioCodecStats&) = default;
};

// The local capture source that feeds the sent stream (levels 0 to 1, echo figures in dB).
struct AudioMediaSourceStats {
    std::optional<QString> id = std::nullopt;
    std::optional<double> audioLevel = std::nullopt;
    std::optional<double> totalAudioEnergy = std::nullopt;
    std::optional<double> totalSamplesDuration = std::nullopt;
    std::optional<double> echoReturnLoss = std::nullopt;
    std::optional<double> echoReturnLossEnhancement = std::nullopt;
    std::optional<QString> trackIdentifier = std::nullopt;

    // Seven entries, one per member, in declaration order.
    static constexpr auto fields()
    {
        return std::tuple {report::field("id", &AudioMediaSourceStats::id),
            report::field("audioLevel", &AudioMediaSourceStats::audioLevel),
            report::field("totalAudioEnergy", &AudioMediaSourceStats::totalAudioEnergy),
            report::field("totalSamplesDuration", &AudioMediaSourceStats::totalSamplesDuration),
            report::field("echoReturnLoss", &AudioMediaSourceStats::echoReturnLoss),
            report::field("echoReturnLossEnhancement", &AudioMediaSourceStats::echoReturnLossEnhancement),
            report::field("trackIdentifier", &AudioMediaSourceStats::trackIdentifier)};
    }

    friend bool operator==(const AudioMediaSourceStats&, const AudioMediaSourceStats&) = default;
};

// The sent audio stream: the engine's running totals at the close of the interval and the
// interval's averaged level (0 to 1) and bitrate (bits per second).
struct OutboundAudioStats {
    // Counters like this are running totals, so an interval's own amount is the difference from
    // the previous interval: bytesSent of 120000 and then 150000 means 30000 bytes in the later
    // interval.
    std::optional<qint64> packetsSent = std::nullopt;
    std::optional<qint64> bytesSent = std::nullopt;
    // This field and bitrateAvg are the sent stream's values averaged over the interval rather
    // than running totals.
    std::optional<double> audioLevelAvg = std::nullopt;
    std::optional<double> bitrateAvg = std::nullopt;
    std::optional<qint64> retransmittedPacketsSent = std::nullopt;
    std::optional<qint64> retransmittedBytesSent = std::nullopt;
    std::optional<qint64> headerBytesSent = std::nullopt;
    std::optional<qint64> nackCount = std::nullopt;
    std::optional<double> targetBitrate = std::nullopt;
    std::optional<double> totalPacketSendDelay = std::nullopt;
    // Three states: unreported, true or false; an empty value is not the same as false.
    std::optional<bool> active = std::nullopt;
    // A nested record with its own fields() list, left out whole when empty.
    std::optional<AudioCodecStats> codec = std::nullopt;
    // Only the sent stream carries a capture source; InboundAudioStats has no such member.
    std::optional<AudioMediaSourceStats> mediaSource = std::nullopt;

    // Thirteen entries, one per member, in declaration order.
    static constexpr auto fields()
    {
        return std::tuple {report::field("packetsSent", &OutboundAudioStats::packetsSent),
            report::field("bytesSent", &OutboundAudioStats::bytesSent),
            report::field("audioLevelAvg", &OutboundAudioStats::audioLevelAvg),
            report::field("bitrateAvg", &OutboundAudioStats::bitrateAvg),
            report::field("retransmittedPacketsSent", &OutboundAudioStats::retransmittedPacketsSent),
            report::field("retransmittedBytesSent", &OutboundAudioStats::retransmittedBytesSent),
            report::field("headerBytesSent", &OutboundAudioStats::headerBytesSent),
            report::field("nackCount", &OutboundAudioStats::nackCount),
            report::field("targetBitrate", &OutboundAudioStats::targetBitrate),
            report::field("totalPacketSendDelay", &OutboundAudioStats::totalPacketSendDelay),
            report::field("active", &OutboundAudioStats::active),
            report::field("codec", &OutboundAudioStats::codec),
            report::field("mediaSource", &OutboundAudioStats::mediaSource)};
    }

    friend bool operator==(const OutboundAudioStats&, const OutboundAudioStats&) = default;
};

// The received audio stream: the engine's running totals at the close of the interval and the
// interval's averaged level, jitter (milliseconds) and bitrate (bits per second).
struct InboundAudioStats {
    // The received-side counters are running totals like the sent ones, held as signed 64-bit
    // integers.
    std::optional<qint64> packetsReceived = std::nullopt;
    std::optional<qint64> bytesReceived = std::nullopt;
    // Signed like every count here, so a value below zero is kept as it is rather than wrapped.
    std::optional<qint64> packetsLost = std::nullopt;
    std::optional<qint64> packetsDiscarded = std::nullopt;
    std::optional<double> jitterBufferDelay = std::nullopt;
    std::optional<qint64> jitterBufferEmittedCount = std::nullopt;
    std::optional<qint64> totalSamplesReceived = std::nullopt;
    std::optional<qint64> concealedSamples = std::nullopt;
    std::optional<qint64> concealmentEvents = std::nullopt;
    std::optional<double> audioLevelAvg = std::nullopt;
    // In milliseconds, while CallQualityMetrics::jitter is in seconds: a jitter of 0.02 s reads 20
    // here.
    std::optional<double> jitterAvg = std::nullopt;
    // In bits per second: for example, 32000 bytes received over a 10-second interval average
    // 25600.
    std::optional<double> bitrateAvg = std::nullopt;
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
    // The received stream's codec, omitted when empty like the sent one.
    std::optional<AudioCodecStats> codec = std::nullopt;

    // Twenty-four entries, one per member, in declaration order.
    static constexpr auto fields()
    {
        return std::tuple {report::field("packetsReceived", &InboundAudioStats::packetsReceived),
            report::field("bytesReceived", &InboundAudioStats::bytesReceived),
            report::field("packetsLost", &InboundAudioStats::packetsLost),
            report::field("packetsDiscarded", &InboundAudioStats::packetsDiscarded),
            report::field("jitterBufferDelay", &InboundAudioStats::jitterBufferDelay),
            report::field("jitterBufferEmittedCount", &InboundAudioStats::jitterBufferEmittedCount),
            report::field("totalSamplesReceived", &InboundAudioStats::totalSamplesReceived),
            report::field("concealedSamples", &InboundAudioStats::concealedSamples),
            report::field("concealmentEvents", &InboundAudioStats::concealmentEvents),
            report::field("audioLevelAvg", &InboundAudioStats::audioLevelAvg),
            report::field("jitterAvg", &InboundAudioStats::jitterAvg),
            report::field("bitrateAvg", &InboundAudioStats::bitrateAvg),
            report::field("nackCount", &InboundAudioStats::nackCount),
            report::field("headerBytesReceived", &InboundAudioStats::headerBytesReceived),
            report::field("fecPacketsReceived", &InboundAudioStats::fecPacketsReceived),
            report::field("fecPacketsDiscarded", &InboundAudioStats::fecPacketsDiscarded),
            report::field("jitterBufferTargetDelay", &InboundAudioStats::jitterBufferTargetDelay),
            report::field("jitterBufferMinimumDelay", &InboundAudioStats::jitterBufferMinimumDelay),
            report::field("totalSamplesDecoded", &InboundAudioStats::totalSamplesDecoded),
            report::field("samplesDecodedWithSilence", &InboundAudioStats::samplesDecodedWithSilence),
            report::field("samplesDecodedWithConcealment", &InboundAudioStats::samplesDecodedWithConcealment),
            report::field("totalAudioEnergy", &InboundAudioStats::totalAudioEnergy),
            report::field("totalSamplesDuration", &InboundAudioStats::totalSamplesDuration),
            report::field("codec", &InboundAudioStats::codec)};
    }

    friend bool operator==(const InboundAudioStats&, const InboundAudioStats&) = default;
};

// The audio half of an interval: the sent and the received stream.
struct AudioStats {
    // Either side may be empty on its own, for example when an interval has a sent stream but
    // nothing received.
    std::optional<OutboundAudioStats> outbound = std::nullopt;
    std::optional<InboundAudioStats> inbound = std::nullopt;

    // Two entries, each a nested record with its own fields().
    static constexpr auto fields()
    {
        return std::tuple {
            report::field("outbound", &AudioStats::outbound), report::field("inbound", &AudioStats::inbound)};
    }

    // Compares both streams through their own defaulted operator==, so equality reaches down to
    // the codec and capture-source members.
    friend bool operator==(const AudioStats&, const AudioStats&) = default;
};

} // namespace halyard
