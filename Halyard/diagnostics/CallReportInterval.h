/*
 * Holds one interval of the statistics timeline as a plain value: two time texts that every
 * interval has, and six optional statistics groups that buildCallReportInterval fills. fields()
 * pairs each member with its key in the report JSON, and the defaulted == compares every member,
 * optional groups included.
 */
#pragma once

#include <Halyard/diagnostics/AudioStats.h>
#include <Halyard/diagnostics/NetworkStats.h>
#include <Halyard/diagnostics/ReportJson.h>

#include <QString>

#include <optional>
#include <tuple>

namespace halyard {

// One interval of a call report's statistics timeline, between two report times (see
// reportTimeText); each group is present only when the closing sample held it.
struct CallReportInterval {
    QString intervalStartUtc = {};
    QString intervalEndUtc = {};
    std::optional<AudioStats> audio = std::nullopt;
    std::optional<ConnectionStats> connection = std::nullopt;
    std::optional<ICECandidatePairStats> ice = std::nullopt;
    std::optional<TransportStats> transport = std::nullopt;
    std::optional<MediaPlayoutStats> mediaPlayout = std::nullopt;
    std::optional<RemoteRTCPStats> remoteRtcp = std::nullopt;

    // Eight entries for the eight members, in declaration order; a new member needs its own entry
    // here to get a key in the report.
    static constexpr auto fields()
    {
        return std::tuple {report::field("intervalStartUtc", &CallReportInterval::intervalStartUtc),
            report::field("intervalEndUtc", &CallReportInterval::intervalEndUtc),
            report::field("audio", &CallReportInterval::audio),
            report::field("connection", &CallReportInterval::connection),
            report::field("ice", &CallReportInterval::ice),
            report::field("transport", &CallReportInterval::transport),
            report::field("mediaPlayout", &CallReportInterval::mediaPlayout),
            report::field("remoteRtcp", &CallReportInterval::remoteRtcp)};
    }

    friend bool operator==(const CallReportInterval&, const CallReportInterval&) = default;
};

} // namespace halyard
