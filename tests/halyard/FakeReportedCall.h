#pragma once

#include <Halyard/diagnostics/CallQualityMetrics.h>
#include <Halyard/diagnostics/ReportedCall.h>
#include <Halyard/diagnostics/ReportedPeer.h>
#include <Halyard/diagnostics/WebRTCEventHandler.h>
#include <Halyard/rtc/RTCPeerConnection.h>

#include <QList>
#include <QString>

#include <memory>
#include <optional>

// A call as the statistics reporter sees it, with the switches, state and peer a test sets, and the
// quality frames it was handed.
class FakeReportedCall final : public halyard::ReportedCall {
public:
    bool debugOn = true;
    bool sendingViaSocket = true;
    bool qualityMetrics = false;
    QString stateName = "ACTIVE";
    std::shared_ptr<halyard::ReportedPeer> peer;
    QList<halyard::CallQualityMetrics> frames;

    bool debug() const override { return debugOn; }
    bool sendWebRTCStatsViaSocket() const override { return sendingViaSocket; }
    bool enableQualityMetrics() const override { return qualityMetrics; }
    QString callStateName() const override { return stateName; }
    std::shared_ptr<halyard::ReportedPeer> reportedPeer() const override { return peer; }
    void callQualityChanged(const halyard::CallQualityMetrics& metrics) override { frames.append(metrics); }
};

// A peer with the connection and call leg id a test gives it; the events it keeps are raised by
// the test.
class FakeReportedPeer final : public halyard::ReportedPeer {
public:
    FakeReportedPeer(std::shared_ptr<halyard::RTCPeerConnection> connection, std::optional<QString> callLegID)
        : m_connection(std::move(connection))
        , m_callLegID(std::move(callLegID))
    {
    }
    std::shared_ptr<halyard::RTCPeerConnection> connection() const override { return m_connection; }
    std::optional<QString> callLegID() const override { return m_callLegID; }
    halyard::WebRTCEventHandler& webRTCEventHandler() override { return events; }

    halyard::WebRTCEventHandler events;

private:
    std::shared_ptr<halyard::RTCPeerConnection> m_connection;
    std::optional<QString> m_callLegID;
};
