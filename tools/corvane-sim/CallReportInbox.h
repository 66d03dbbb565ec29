#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QUrl>

#include <memory>

class PbxServer;

// The voice service's call-report endpoint, on the simulated PBX's HTTP server: "POST /call_report"
// keeps every request it is sent and answers 201 Created, or the failure set for the route
// "call_report" in PbxServer::failures() (for scripted statuses: 500 three times, 404 once, ...).
// While held, answers wait until released, so that a test can see how many requests are in flight.
class CallReportInbox {
public:
    struct Report {
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        int status = 0;

        // The value of a header, names compared without case; empty when it is not there.
        QByteArray header(const QByteArray& name) const;
        bool hasHeader(const QByteArray& name) const;
    };

    // Adds the route to `pbx`, which must outlive the inbox's use.
    explicit CallReportInbox(PbxServer& pbx);
    ~CallReportInbox();
    CallReportInbox(const CallReportInbox&) = delete;
    CallReportInbox& operator=(const CallReportInbox&) = delete;

    // Every request received, oldest first, answered or not.
    QList<Report> reports() const;
    // Requests received whose answer is held back.
    int unanswered() const;
    void hold();
    // Sends every held answer, oldest first, and answers at once from now on.
    void release();
    // "ws://127.0.0.1:<port>": a signalling server URL whose report endpoint is this inbox.
    QUrl signalingUrl() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
    PbxServer& m_pbx;
};
