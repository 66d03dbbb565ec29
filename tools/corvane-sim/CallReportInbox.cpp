/*
 * Records every POST to /call_report on the PBX's HTTP server and either writes its answer at once
 * or parks it until release(). The handler captures only a weak pointer to the shared State, so
 * once the inbox is destroyed the route still answers but records nothing. hold() makes the
 * handler queue each response with its responder, and release() clears the flag and writes the
 * queue in arrival order. The destructor calls release(), so no held request is left waiting.
 */
#include "CallReportInbox.h"

#include "PbxServer.h"

#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QHttpServerResponse>

#include <deque>

struct CallReportInbox::State {
    // A built answer together with the responder that must write it, kept until release().
    struct Held {
        QHttpServerResponse response;
        QHttpServerResponder responder;
    };
    QList<Report> reports;
    std::deque<std::unique_ptr<Held>> held;
    bool holding = false;
};

QByteArray CallReportInbox::Report::header(const QByteArray& name) const
{
    // Linear scan; with duplicate names the first match wins.
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    // An absent header and an empty value both give an empty array; hasHeader() tells them apart.
    return {};
}

bool CallReportInbox::Report::hasHeader(const QByteArray& name) const
{
    return std::any_of(headers.begin(), headers.end(),
        [&name](const auto& entry) { return entry.first.compare(name, Qt::CaseInsensitive) == 0; });
}

CallReportInbox::CallReportInbox(PbxServer& pbx)
    : m_state(std::make_shared<State>())
    , m_pbx(pbx)
{
    pbx.http().route(QStringLiteral("/call_report"), QHttpServerRequest::Method::Post,
        [state = std::weak_ptr<State>(m_state), &pbx](
            const QHttpServerRequest& request, QHttpServerResponder&& responder) {
            QHttpServerResponse response = pbx.answer(QStringLiteral("POST"), QStringLiteral("call_report"),
                []() { return QHttpServerResponse(QHttpServerResponse::StatusCode::Created); });
            const std::shared_ptr<State> inbox = state.lock();
            if (!inbox) {
                response.write(std::move(responder));
                return;
            }
            // The status is recorded when the answer is built, so a held request already shows the
            // status it will get.
            inbox->reports.append(Report {request.headers(), request.body(), int(response.statusCode())});
            if (inbox->holding)
                inbox->held.push_back(
                    std::make_unique<State::Held>(State::Held {std::move(response), std::move(responder)}));
            else
                response.write(std::move(responder));
        });
}

CallReportInbox::~CallReportInbox()
{
    release();
}

QList<CallReportInbox::Report> CallReportInbox::reports() const
{
    return m_state->reports;
}

int CallReportInbox::unanswered() const
{
    return int(m_state->held.size());
}

void CallReportInbox::hold()
{
    m_state->holding = true;
}

void CallReportInbox::release()
{
    m_state->holding = false;
    while (!m_state->held.empty()) {
        // Moved out before pop_front() so the pair stays owned while its answer is written.
        const std::unique_ptr<State::Held> held = std::move(m_state->held.front());
        m_state->held.pop_front();
        held->response.write(std::move(held->responder));
    }
}

QUrl CallReportInbox::signalingUrl() const
{
    QUrl url = m_pbx.url();
    url.setScheme(QStringLiteral("ws"));
    return url;
}
