/*
 * Declares plain value records for the network part of a call-report interval: a candidate pair
 * holds its two candidates, and the far end's RTCP record holds an inbound and an outbound report.
 * Each record's static fields() returns a tuple pairing every JSON key with its member. Its
 * defaulted == compares all members, and an empty optional equals only another empty one. A record
 * must be declared before any record that holds it, since std::optional needs the complete type.
 */
#pragma once

// The connection, ICE, transport, playout and far-end records of a call-report interval. Every field
// is optional and left out of the JSON when empty; values from the engine keep its units.

#include <Halyard/diagnostics/ReportJson.h>

#include <QString>

#include <optional>
#include <tuple>

namespace halyard {

// Traffic of the candidate pair in use: its running totals, its current round-trip time and the
// interval's average (seconds).
struct ConnectionStats {
    // The interval's average, kept apart from the current value below; for example, 0.045 means 45
    // ms.
    std::optional<double> roundTripTimeAvg = std::nullopt;
    std::optional<qint64> packetsSent = std::nullopt;
    std::optional<qint64> packetsReceived = std::nullopt;
    // Totals are qint64 because a long call's byte counts can pass the 32-bit int limit of
    // 2,147,483,647, about 2.1 GB.
    std::optional<qint64> bytesSent = std::nullopt;
    std::optional<qint64> bytesReceived = std::nullopt;
    std::optional<double> currentRoundTripTime = std::nullopt;
    std::optional<QString> roundTripTimeSource = std::nullopt;

    // The tuple is the record's list of JSON keys, in declaration order; a new member needs an
    // entry here to get a key.
    static constexpr auto fields()
    {
        return std::tuple {report::field("roundTripTimeAvg", &ConnectionStats::roundTripTimeAvg),
            report::field("packetsSent", &ConnectionStats::packetsSent),
            report::field("packetsReceived", &ConnectionStats::packetsReceived),
            report::field("bytesSent", &ConnectionStats::bytesSent),
            report::field("bytesReceived", &ConnectionStats::bytesReceived),
            report::field("currentRoundTripTime", &ConnectionStats::currentRoundTripTime),
            report::field("roundTripTimeSource", &ConnectionStats::roundTripTimeSource)};
    }

    // Defaulted equality compares member by member, so a new member takes part without further
    // code.
    friend bool operator==(const ConnectionStats&, const ConnectionStats&) = default;
};

// One ICE candidate of the pair in use.
struct ICECandidateStats {
    std::optional<QString> id = std::nullopt;
    std::optional<QString> address = std::nullopt;
    std::optional<qint64> port = std::nullopt;
    // Candidate kind, protocol and network type stay as the engine's text, so a value not known
    // here passes through unchanged.
    std::optional<QString> candidateType = std::nullopt;
    // Written under the key "protocol", not the member's name, so renaming the member leaves the
    // JSON as it is.
    std::optional<QString> protocolType = std::nullopt;
    std::optional<QString> networkType = std::nullopt;
    std::optional<QString> url = std::nullopt;
    std::optional<QString> relayProtocol = std::nullopt;

    static constexpr auto fields()
    {
        return std::tuple {report::field("id", &ICECandidateStats::id),
            report::field("address", &ICECandidateStats::address),
            report::field("port", &ICECandidateStats::port),
            report::field("candidateType", &ICECandidateStats::candidateType),
            report::field("protocol", &ICECandidateStats::protocolType),
            report::field("networkType", &ICECandidateStats::networkType),
            report::field("url", &ICECandidateStats::url),
            report::field("relayProtocol", &ICECandidateStats::relayProtocol)};
    }

    friend bool operator==(const ICECandidateStats&, const ICECandidateStats&) = default;
};

// The candidate pair in use at the close of the interval, with its two candidates.
struct ICECandidatePairStats {
    std::optional<QString> id = std::nullopt;
    // The two ids refer to the pair's candidates, whose details sit in the local and remote
    // records below.
    std::optional<QString> localCandidateId = std::nullopt;
    std::optional<QString> remoteCandidateId = std::nullopt;
    std::optional<QString> state = std::nullopt;
    // Optional booleans have three states: absent when the engine gave nothing, so absent is not
    // the same as false.
    std::optional<bool> nominated = std::nullopt;
    std::optional<bool> writable = std::nullopt;
    std::optional<double> currentRoundTripTime = std::nullopt;
    std::optional<qint64> requestsSent = std::nullopt;
    std::optional<qint64> responsesReceived = std::nullopt;
    // Nested records under the keys "local" and "remote"; either may be absent while the ids above
    // are set.
    std::optional<ICECandidateStats> local = std::nullopt;
    std::optional<ICECandidateStats> remote = std::nullopt;

    static constexpr auto fields()
    {
        return std::tuple {report::field("id", &ICECandidatePairStats::id),
            report::field("localCandidateId", &ICECandidatePairStats::localCandidateId),
            report::field("remoteCandidateId", &ICECandidatePairStats::remoteCandidateId),
            report::field("state", &ICECandidatePairStats::state),
            report::field("nominated", &ICECandidatePairStats::nominated),
            report::field("writable", &ICECandidatePairStats::writable),
            report::field("currentRoundTripTime", &ICECandidatePairStats::currentRoundTripTime),
            report::field("requestsSent", &ICECandidatePairStats::requestsSent),
            report::field("responsesReceived", &ICECandidatePairStats::responsesReceived),
            report::field("local", &ICECandidatePairStats::local),
            report::field("remote", &ICECandidatePairStats::remote)};
    }

    // Equality also compares the nested candidates through ICECandidateStats's own defaulted ==,
    // which is why that record comes first.
    friend bool operator==(const ICECandidatePairStats&, const ICECandidatePairStats&) = default;
};

// The ICE/DTLS transport as the engine reports it.
struct TransportStats {
    // ICE and DTLS states are the engine's text, not an enum, so any state string is kept as
    // given.
    std::optional<QString> iceState = std::nullopt;
    std::optional<QString> dtlsState = std::nullopt;
    std::optional<QString> srtpCipher = std::nullopt;
    std::optional<QString> tlsVersion = std::nullopt;
    // A running count of how often the selected pair changed; the id of the selected pair is the
    // next field.
    std::optional<qint64> selectedCandidatePairChanges = std::nullopt;
    std::optional<QString> selectedCandidatePairId = std::nullopt;

    static constexpr auto fields()
    {
        return std::tuple {report::field("iceState", &TransportStats::iceState),
            report::field("dtlsState", &TransportStats::dtlsState),
            report::field("srtpCipher", &TransportStats::srtpCipher),
            report::field("tlsVersion", &TransportStats::tlsVersion),
            report::field("selectedCandidatePairChanges", &TransportStats::selectedCandidatePairChanges),
            report::field("selectedCandidatePairId", &TransportStats::selectedCandidatePairId)};
    }

    friend bool operator==(const TransportStats&, const TransportStats&) = default;
};

// Audio playout as the engine reports it (durations in seconds).
struct MediaPlayoutStats {
    // An event count next to its duration in seconds; the two are reported separately and neither
    // is derived from the other here.
    std::optional<qint64> synthesizedSamplesEvents = std::nullopt;
    std::optional<double> synthesizedSamplesDuration = std::nullopt;
    std::optional<double> totalPlayoutDelay = std::nullopt;
    std::optional<qint64> totalSamplesCount = std::nullopt;
    std::optional<double> totalSamplesDuration = std::nullopt;

    static constexpr auto fields()
    {
        return std::tuple {
            report::field("synthesizedSamplesEvents", &MediaPlayoutStats::synthesizedSamplesEvents),
            report::field("synthesizedSamplesDuration", &MediaPlayoutStats::synthesizedSamplesDuration),
            report::field("totalPlayoutDelay", &MediaPlayoutStats::totalPlayoutDelay),
            report::field("totalSamplesCount", &MediaPlayoutStats::totalSamplesCount),
            report::field("totalSamplesDuration", &MediaPlayoutStats::totalSamplesDuration)};
    }

    friend bool operator==(const MediaPlayoutStats&, const MediaPlayoutStats&) = default;
};

// What the far end reports of the audio it receives from us; jitter in milliseconds, round-trip
// times in seconds.
struct RemoteInboundRTCPStats {
    std::optional<qint64> packetsReceived = std::nullopt;
    std::optional<qint64> packetsLost = std::nullopt;
    // fractionLost is stored as reported and is not computed here from packetsLost and
    // packetsReceived.
    std::optional<double> fractionLost = std::nullopt;
    // Units differ inside this record: jitter is in milliseconds while the round-trip times are in
    // seconds, so a jitter of 12 means 12 ms but a round-trip time of 0.08 means 80 ms; convert
    // before comparing them.
    std::optional<double> jitter = std::nullopt;
    std::optional<double> roundTripTime = std::nullopt;
    // A sum of measurements and their count, reported as two fields; the average next to them is a
    // field of its own.
    std::optional<double> totalRoundTripTime = std::nullopt;
    std::optional<qint64> roundTripTimeMeasurements = std::nullopt;
    std::optional<double> roundTripTimeAvg = std::nullopt;
    std::optional<qint64> nackCount = std::nullopt;
    std::optional<qint64> reportsReceived = std::nullopt;
    std::optional<qint64> packetsDiscarded = std::nullopt;

    static constexpr auto fields()
    {
        return std::tuple {report::field("packetsReceived", &RemoteInboundRTCPStats::packetsReceived),
            report::field("packetsLost", &RemoteInboundRTCPStats::packetsLost),
            report::field("fractionLost", &RemoteInboundRTCPStats::fractionLost),
            report::field("jitter", &RemoteInboundRTCPStats::jitter),
            report::field("roundTripTime", &RemoteInboundRTCPStats::roundTripTime),
            report::field("totalRoundTripTime", &RemoteInboundRTCPStats::totalRoundTripTime),
            report::field("roundTripTimeMeasurements", &RemoteInboundRTCPStats::roundTripTimeMeasurements),
            report::field("roundTripTimeAvg", &RemoteInboundRTCPStats::roundTripTimeAvg),
            report::field("nackCount", &RemoteInboundRTCPStats::nackCount),
            report::field("reportsReceived", &RemoteInboundRTCPStats::reportsReceived),
            report::field("packetsDiscarded", &RemoteInboundRTCPStats::packetsDiscarded)};
    }

    friend bool operator==(const RemoteInboundRTCPStats&, const RemoteInboundRTCPStats&) = default;
};

// What the far end reports of the audio it sends.
struct RemoteOutboundRTCPStats {
    // Counters are qint64 and the round-trip time is a double, in the engine's units with no
    // conversion here.
    std::optional<qint64> packetsSent = std::nullopt;
    std::optional<qint64> bytesSent = std::nullopt;
    std::optional<qint64> reportsCount = std::nullopt;
    std::optional<double> roundTripTime = std::nullopt;
    std::optional<double> totalPacketSendDelay = std::nullopt;

    static constexpr auto fields()
    {
        return std::tuple {report::field("packetsSent", &RemoteOutboundRTCPStats::packetsSent),
            report::field("bytesSent", &RemoteOutboundRTCPStats::bytesSent),
            report::field("reportsCount", &RemoteOutboundRTCPStats::reportsCount),
            report::field("roundTripTime", &RemoteOutboundRTCPStats::roundTripTime),
            report::field("totalPacketSendDelay", &RemoteOutboundRTCPStats::totalPacketSendDelay)};
    }

    friend bool operator==(const RemoteOutboundRTCPStats&, const RemoteOutboundRTCPStats&) = default;
};

// The far end's two RTCP reports.
struct RemoteRTCPStats {
    // Either report may be present without the other; each is a nested record under "inbound" or
    // "outbound" when set.
    std::optional<RemoteInboundRTCPStats> inbound = std::nullopt;
    std::optional<RemoteOutboundRTCPStats> outbound = std::nullopt;

    static constexpr auto fields()
    {
        return std::tuple {report::field("inbound", &RemoteRTCPStats::inbound),
            report::field("outbound", &RemoteRTCPStats::outbound)};
    }

    // Compares both nested reports through their own defaulted ==, so both records must be
    // declared above.
    friend bool operator==(const RemoteRTCPStats&, const RemoteRTCPStats&) = default;
};

} // namespace halyard
