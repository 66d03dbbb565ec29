#pragma once

#include <QString>

#include <memory>

namespace halyard {

class ReportedPeer;
struct CallQualityMetrics;

// What the statistics reporter reads of the call it reports on, and where it hands the call's quality
// frames. The Call is one.
class ReportedCall {
public:
    virtual ~ReportedCall() = default;

    virtual bool debug() const = 0;
    virtual bool sendWebRTCStatsViaSocket() const = 0;
    virtual bool enableQualityMetrics() const = 0;
    // The state's case name: "RECONNECTING" and "DROPPED" pause the reporting.
    virtual QString callStateName() const = 0;
    // The call's peer, or none.
    virtual std::shared_ptr<ReportedPeer> reportedPeer() const = 0;
    // Hands a quality frame to the call's user, when the call has one (onCallQualityChange).
    virtual void callQualityChanged(const CallQualityMetrics& metrics) = 0;
};

} // namespace halyard
