/*
 * Describes the call-level part of a report as a tree of plain value types. CallReportSummary
 * holds the call's identifiers, numbers, state, duration and start and end times; its optional
 * clientSummary branches into the connection, media and call-report settings, and the media part
 * holds a list of ICE server entries. Every type lists its members with their report JSON keys in
 * fields() and compares by a defaulted ==, so two whole trees compare member by member. Most
 * members are optional and can stay none.
 */
#pragma once

#include <Halyard/diagnostics/ReportJson.h>

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <tuple>

namespace halyard {

// One ICE server without its secrets: only whether it has a user name and a credential.
struct CallReportIceServerSummary {
    QStringList urls = {};
    // True or false only: the user name itself has no member here, so this type cannot carry it
    // into a report.
    bool hasUsername = false;
    bool hasCredential = false;

    // The strings are the report's JSON names, so renaming a key here changes the uploaded report,
    // while renaming the member does not.
    static constexpr auto fields()
    {
        return std::tuple {report::field("urls", &CallReportIceServerSummary::urls),
            report::field("hasUsername", &CallReportIceServerSummary::hasUsername),
            report::field("hasCredential", &CallReportIceServerSummary::hasCredential)};
    }

    // Two servers are equal only when their URLs match in the same order and both flags match.
    friend bool operator==(const CallReportIceServerSummary&, const CallReportIceServerSummary&) = default;
};

// The call-report settings in force.
struct CallReportSettingsSummary {
    bool enabled = false;
    qint64 intervalMs = 0;
    qint64 flushIntervalMs = 0;
    QString debugLogLevel = {};
    qint64 debugLogMaxEntries = 0;

    static constexpr auto fields()
    {
        return std::tuple {report::field("enabled", &CallReportSettingsSummary::enabled),
            report::field("intervalMs", &CallReportSettingsSummary::intervalMs),
            report::field("flushIntervalMs", &CallReportSettingsSummary::flushIntervalMs),
            report::field("debugLogLevel", &CallReportSettingsSummary::debugLogLevel),
            report::field("debugLogMaxEntries", &CallReportSettingsSummary::debugLogMaxEntries)};
    }

    friend bool operator==(const CallReportSettingsSummary&, const CallReportSettingsSummary&) = default;
};

// Where the client is connected: the whole signalling server URL.
struct CallReportConnectionSummary {
    // Kept whole, unlike the upload endpoint derived from it by callReportEndpoint, which keeps
    // only scheme, host and port.
    std::optional<QString> host = std::nullopt;

    static constexpr auto fields()
    {
        return std::tuple {report::field("host", &CallReportConnectionSummary::host)};
    }

    friend bool operator==(const CallReportConnectionSummary&, const CallReportConnectionSummary&) = default;
};

// The call's media and ICE settings.
struct CallReportMediaSummary {
    std::optional<bool> audio = std::nullopt;
    std::optional<bool> video = std::nullopt;
    std::optional<bool> mutedMicOnStart = std::nullopt;
    std::optional<bool> prefetchIceCandidates = std::nullopt;
    std::optional<bool> forceRelayCandidate = std::nullopt;
    std::optional<bool> trickleIce = std::nullopt;
    // None and an empty list are different values here, and == tells them apart.
    std::optional<QList<CallReportIceServerSummary>> iceServers = std::nullopt;

    static constexpr auto fields()
    {
        return std::tuple {report::field("audio", &CallReportMediaSummary::audio),
            report::field("video", &CallReportMediaSummary::video),
            report::field("mutedMicOnStart", &CallReportMediaSummary::mutedMicOnStart),
            report::field("prefetchIceCandidates", &CallReportMediaSummary::prefetchIceCandidates),
            report::field("forceRelayCandidate", &CallReportMediaSummary::forceRelayCandidate),
            report::field("trickleIce", &CallReportMediaSummary::trickleIce),
            report::field("iceServers", &CallReportMediaSummary::iceServers)};
    }

    friend bool operator==(const CallReportMediaSummary&, const CallReportMediaSummary&) = default;
};

// The client's connection, media and report settings.
struct CallReportClientSummary {
    std::optional<CallReportConnectionSummary> connection = std::nullopt;
    std::optional<CallReportMediaSummary> media = std::nullopt;
    std::optional<CallReportSettingsSummary> callReports = std::nullopt;

    static constexpr auto fields()
    {
        return std::tuple {report::field("connection", &CallReportClientSummary::connection),
            report::field("media", &CallReportClientSummary::media),
            report::field("callReports", &CallReportClientSummary::callReports)};
    }

    friend bool operator==(const CallReportClientSummary&, const CallReportClientSummary&) = default;
};

// Call-level facts of a report; times are report times (see reportTimeText).
struct CallReportSummary {
    // The only member of this struct that is not optional; it defaults to an empty string, not to
    // none.
    QString callId = {};
    // Phone numbers like these are why isAllowedReportEndpoint accepts only https or loopback
    // endpoints.
    std::optional<QString> destinationNumber = std::nullopt;
    std::optional<QString> callerNumber = std::nullopt;
    std::optional<QString> direction = std::nullopt;
    std::optional<QString> state = std::nullopt;
    std::optional<double> durationSeconds = std::nullopt;
    std::optional<QString> zuzidaSessionId = std::nullopt;
    std::optional<QString> zuzidaLegId = std::nullopt;
    std::optional<QString> voiceSdkSessionId = std::nullopt;
    std::optional<QString> sdkVersion = std::nullopt;
    std::optional<QString> startTimestamp = std::nullopt;
    std::optional<QString> endTimestamp = std::nullopt;
    std::optional<CallReportClientSummary> clientSummary = std::nullopt;

    static constexpr auto fields()
    {
        return std::tuple {report::field("callId", &CallReportSummary::callId),
            report::field("destinationNumber", &CallReportSummary::destinationNumber),
            report::field("callerNumber", &CallReportSummary::callerNumber),
            report::field("direction", &CallReportSummary::direction),
            report::field("state", &CallReportSummary::state),
            report::field("durationSeconds", &CallReportSummary::durationSeconds),
            report::field("zuzidaSessionId", &CallReportSummary::zuzidaSessionId),
            report::field("zuzidaLegId", &CallReportSummary::zuzidaLegId),
            report::field("voiceSdkSessionId", &CallReportSummary::voiceSdkSessionId),
            report::field("sdkVersion", &CallReportSummary::sdkVersion),
            report::field("startTimestamp", &CallReportSummary::startTimestamp),
            report::field("endTimestamp", &CallReportSummary::endTimestamp),
            report::field("clientSummary", &CallReportSummary::clientSummary)};
    }

    // Compares all thirteen members, going into clientSummary's nested types through their own
    // defaulted ==.
    friend bool operator==(const CallReportSummary&, const CallReportSummary&) = default;
};

} // namespace halyard
