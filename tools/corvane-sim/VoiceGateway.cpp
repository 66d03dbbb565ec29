/*
 * Simulates the voice gateway as JSON-RPC 2.0 over WebSocket. The request-line gate hands sockets
 * to the WebSocket server, and acceptConnections gives each one a Session. receive logs every
 * frame, parses it and lets dispatch look the method up in m_routes. Calls live in m_calls by call
 * id, each a FarEndLeg around a FarEndCall peer; invite starts one from the app, callApp from the
 * test side. A dropped logged-in connection leaves its calls detached for a reattach window, and a
 * later login with attach_call offers them again.
 */
#include "VoiceGateway.h"

#include "FarEndCall.h"
#include "RequestLineGate.h"
#include "VoiceTokenBook.h"

#include <Halyard/rtc/RTCPeerConnection.h>

#include <QJsonDocument>
#include <QTimer>
#include <QUuid>
#include <QWebSocket>
#include <QWebSocketServer>

namespace {
// Fresh UUID text without braces, used for session, leg and request ids.
QString newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// A debug report: no method, its kind in "type".
bool isDebugReport(const QJsonObject& message)
{
    return !message.contains(QLatin1String("method"))
        && message.value(QLatin1String("type")).toString().startsWith(QLatin1String("debug_report_"));
}
} // namespace

VoiceGateway::VoiceGateway(const VoiceTokenBook& voiceTokens, QObject* parent)
    : QObject(parent)
    , m_voiceTokens(voiceTokens)
    , m_server(std::make_unique<QWebSocketServer>(
          QStringLiteral("corvane-sim gateway"), QWebSocketServer::NonSecureMode))
    , m_routes {
          {QStringLiteral("login"), {&VoiceGateway::login, false}},
          {QStringLiteral("zuzida_rtc.gatewayState"), {&VoiceGateway::gatewayState, false}},
          {QStringLiteral("zuzida_rtc.ping"), {&VoiceGateway::ping, false}},
          {QStringLiteral("zuzida_rtc.bye"), {&VoiceGateway::bye, true}},
          {QStringLiteral("zuzida_rtc.attachCalls"), {&VoiceGateway::attachCalls, true}},
          {QStringLiteral("zuzida_rtc.disable_push_notification"), {&VoiceGateway::disablePush, false}},
          {QStringLiteral("zuzida_rtc.invite"), {&VoiceGateway::invite, true}},
          {QStringLiteral("zuzida_rtc.answer"), {&VoiceGateway::answer, true}},
          // The app's answer to a re-attach's offer.
          {QStringLiteral("zuzida_rtc.attach"), {&VoiceGateway::reattachAnswer, true}},
          {QStringLiteral("zuzida_rtc.candidate"), {&VoiceGateway::candidate, true}},
          {QStringLiteral("zuzida_rtc.endOfCandidates"), {&VoiceGateway::endOfCandidates, true}},
          {QStringLiteral("zuzida_rtc.info"), {&VoiceGateway::info, true}},
          {QStringLiteral("zuzida_rtc.modify"), {&VoiceGateway::modify, true}},
      }
{
    connect(m_server.get(), &QWebSocketServer::newConnection, this, &VoiceGateway::acceptConnections);
    // The WebSocket server listens on no port of its own: the gate hands it the connections whose
    // request line is sound.
    m_gate = std::make_unique<RequestLineGate>(*m_server);
}

VoiceGateway::~VoiceGateway()
{
    // Each far-end peer is closed while m_calls is still whole, before the sockets go.
    for (const FarEndLeg& leg : std::as_const(m_calls))
        leg.party->close();
    // Closing connections report back; nothing may reach the sessions once they are going.
    for (QWebSocket* client : m_sessions.keys())
        client->disconnect(this);
    m_server->disconnect(this);
}

const QStringList& VoiceGateway::requestTargets() const
{
    return m_gate->acceptedTargets();
}

const QStringList& VoiceGateway::refusedRequestLines() const
{
    return m_gate->refusedLines();
}

bool VoiceGateway::listen(quint16 port)
{
    if (!m_gate->listen(port))
        return false;
    // The port is kept so that setRefusing(false) can listen on the same one again after close.
    m_port = m_gate->port();
    return true;
}

QUrl VoiceGateway::url() const
{
    if (m_port == 0)
        return {};
    return QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(m_port));
}

void VoiceGateway::setStalled(bool stalled)
{
    m_stalled = stalled;
    if (stalled) {
        // Paused, the gate leaves new connections in the backlog; sessions already open keep
        // working.
        m_gate->pauseAccepting();
        return;
    }
    m_gate->resumeAccepting();
}

void VoiceGateway::setRefusing(bool refusing)
{
    if (refusing) {
        m_gate->close();
        return;
    }
    // Reopening needs a first successful listen and uses the remembered port; a fresh listen
    // accepts again, so a stalled gateway is paused anew.
    if (!m_gate->isListening() && m_port != 0) {
        m_gate->listen(m_port);
        if (m_stalled)
            m_gate->pauseAccepting();
    }
}

void VoiceGateway::setSilent(bool silent)
{
    m_silent = silent;
}

int VoiceGateway::vanishFarEnds()
{
    for (const FarEndLeg& leg : std::as_const(m_calls))
        leg.party->vanish();
    // The count is the number of live legs in m_calls, each of which was told.
    return int(m_calls.size());
}

int VoiceGateway::pauseFarEnds(int milliseconds)
{
    for (const FarEndLeg& leg : std::as_const(m_calls))
        leg.party->pauseMedia(milliseconds);
    return int(m_calls.size());
}

void VoiceGateway::acceptConnections()
{
    while (QWebSocket* client = m_server->nextPendingConnection()) {
        // The socket belongs to this object from here; it is deleted later when it disconnects.
        client->setParent(this);
        // Each connection gets its own freshly made ids, so two connections share a session id
        // only if a login supplies the same sessid.
        m_sessions.insert(client, Session {newId(), newId(), newId(), {}, 0, client});
        connect(client, &QWebSocket::textMessageReceived, this,
            [this, client](const QString& text) { receive(client, text); });
        connect(client, &QWebSocket::disconnected, this, [this, client]() {
            // The session is removed before its calls are detached, so sendOnCall no longer finds
            // it and nothing goes to the closing socket.
            const QString sipUser = m_sessions.take(client).sipUser;
            holdCallsOf(client, sipUser);
            client->deleteLater();
        });
    }
}

void VoiceGateway::receive(QWebSocket* client, const QString& text)
{
    // Frames from a socket whose session is gone are dropped unlogged.
    const auto session = m_sessions.find(client);
    if (session == m_sessions.end())
        return;
    // Every frame is logged before silence or parsing is considered, so tests can see what the app
    // sent to a silent gateway.
    m_frames.append(Frame {session->sessionId, Frame::Direction::fromClient, text});
    // A silent gateway does nothing with what it hears.
    if (m_silent)
        return;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &parseError);
    QJsonObject reply;
    // Text that is not JSON, or JSON that is not an object such as an array, is answered with a
    // null id, since no id can be read from it.
    if (parseError.error != QJsonParseError::NoError)
        reply = errorReply(QJsonValue::Null, kParseError, QStringLiteral("Parse error"));
    else if (!document.isObject())
        reply = errorReply(QJsonValue::Null, kInvalidRequest, QStringLiteral("Invalid Request"));
    else
        reply = dispatch(*session, document.object());
    // An empty reply means no answer is due, as for the client's own results and for debug
    // reports.
    if (!reply.isEmpty())
        send(client, QString::fromUtf8(QJsonDocument(reply).toJson(QJsonDocument::Compact)));
    // Follow-ups are taken out before sending, so each queued request goes out once, to this
    // client, after the reply it belongs to; attachCalls relies on this to send its invites after
    // its result.
    const QList<QJsonObject> followUps = std::exchange(m_followUps, {});
    for (const QJsonObject& request : followUps)
        send(client, QString::fromUtf8(QJsonDocument(request).toJson(QJsonDocument::Compact)));
}

void VoiceGateway::send(QWebSocket* client, const QString& text)
{
    // A silent gateway neither sends nor logs what it would have sent.
    if (m_silent)
        return;
    m_frames.append(Frame {m_sessions.value(client).sessionId, Frame::Direction::toClient, text});
    client->sendTextMessage(text);
}

QWebSocket* VoiceGateway::latestClient() const
{
    QWebSocket* latest = nullptr;
    quint64 latestLogin = 0;
    for (auto session = m_sessions.cbegin(); session != m_sessions.cend(); ++session) {
        // The most recent login wins: with sessions logged in as serials 3 and 5, the one with 5
        // is picked; a serial of 0 never beats the starting value, and no registered session gives
        // null.
        if (session->isRegistered() && session->loginSerial > latestLogin) {
            latest = session.key();
            latestLogin = session->loginSerial;
        }
    }
    return latest;
}

bool VoiceGateway::sendToClient(const QString& text)
{
    QWebSocket* latest = latestClient();
    // False when no session is logged in or the gateway is silent; the frame is then neither sent
    // nor logged.
    if (!latest || m_silent)
        return false;
    send(latest, text);
    return true;
}

bool VoiceGateway::sendToClient(const QJsonObject& frame)
{
    return sendToClient(QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact)));
}

void VoiceGateway::dropConnections()
{
    // Closing only starts the close handshake; each session is removed by its disconnected handler
    // as its socket goes.
    for (QWebSocket* client : m_sessions.keys())
        client->close(QWebSocketProtocol::CloseCodeGoingAway);
}

QJsonObject VoiceGateway::Frame::object() const
{
    // Frames that are not JSON objects come out as empty objects.
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

QList<QJsonObject> VoiceGateway::requestsFromClients(const QString& method) const
{
    QList<QJsonObject> requests;
    for (const Frame& frame : m_frames) {
        if (frame.direction != Frame::Direction::fromClient)
            continue;
        const QJsonObject object = frame.object();
        // An empty method takes every frame from the app, including replies and debug reports,
        // which carry no method.
        if (method.isEmpty() || object.value(QLatin1String("method")) == method)
            requests.append(object);
    }
    return requests;
}

QList<QJsonObject> VoiceGateway::debugReports() const
{
    QList<QJsonObject> reports;
    for (const QJsonObject& object : requestsFromClients()) {
        if (isDebugReport(object))
            reports.append(object);
    }
    return reports;
}

QJsonObject VoiceGateway::request(const QString& method, const QJsonObject& params, const QJsonValue& id)
{
    // A missing or null id is replaced with a fresh UUID, so the app's answer to every gateway
    // request can be matched.
    return QJsonObject {{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
        {QStringLiteral("id"), id.isUndefined() || id.isNull() ? QJsonValue(newId()) : id},
        {QStringLiteral("method"), method}, {QStringLiteral("params"), params}};
}

QJsonObject VoiceGateway::dispatch(Session& session, const QJsonObject& request)
{
    const QJsonValue id = request.value(QLatin1String("id"));
    const QJsonValue method = request.value(QLatin1String("method"));
    // A method that is not a string marks a reply, a debug report or an invalid request.
    if (!method.isString()) {
        // Answers from the client to the gateway's own requests need no reply, nor do debug reports.
        if (request.contains(QLatin1String("result")) || request.contains(QLatin1String("error")))
            return {};
        if (isDebugReport(request))
            return {};
        return errorReply(id, kInvalidRequest, QStringLiteral("Invalid Request"));
    }
    const auto route = m_routes.constFind(method.toString());
    if (route == m_routes.cend())
        return errorReply(id, kMethodNotFound, QStringLiteral("Method not found"));
    if (route->needsRegistration && !session.isRegistered())
        return errorReply(id, kAuthenticationRequired, QStringLiteral("Authentication Required"));
    // Missing or non-object params reach the handler as an empty object.
    return (this->*route->handler)(session, id, request.value(QLatin1String("params")).toObject());
}

QJsonObject VoiceGateway::login(Session& session, const QJsonValue& id, const QJsonObject& params)
{
    // The login token must be one the voice token book knows; on failure the session is left
    // untouched.
    const VoiceTokenBook::Grant* grant
        = m_voiceTokens.check(params.value(QLatin1String("login_token")).toString());
    if (!grant)
        return errorReply(id, kAuthenticationRequired, QStringLiteral("Authentication Required"));
    session.sipUser = grant->sipUser;
    const QJsonObject loginParams = params.value(QLatin1String("loginParams")).toObject();
    session.fromPush = params.value(QLatin1String("from_push")).toBool();
    // attach_call counts only as the string "true"; a boolean true leaves it off.
    session.attachCall = loginParams.value(QLatin1String("attach_call")) == QLatin1String("true");
    // A token login declines with true, a password login with "true".
    const QJsonValue decline = loginParams.value(QLatin1String("decline_push"));
    if (decline == QJsonValue(true) || decline == QLatin1String("true")) {
        // Declining takes every pushed call waiting for this SIP user and records its id as
        // declined, so attachCalls later finds none.
        for (const PushedCall& call : m_pushedCalls.take(session.sipUser))
            m_declinedPushedCalls.append(call.callId);
    }
    const QString sessionId = params.value(QLatin1String("sessid")).toString();
    // A sessid from the app replaces the generated session id; an empty one keeps it.
    if (!sessionId.isEmpty())
        session.sessionId = sessionId;
    // Each login gets a higher serial than any before, which is how latestClient picks the newest
    // session.
    session.loginSerial = ++m_logins;
    // Reattaching starts the far ends' new offers; each attach request is sent from its offer
    // callback.
    if (session.attachCall)
        reattachCallsTo(session);
    return registrationReply(session, id);
}

QJsonObject VoiceGateway::gatewayState(Session& session, const QJsonValue& id, const QJsonObject&)
{
    // Before login the state is always UNREGED; after login it is m_registrationState.
    if (!session.isRegistered())
        return resultReply(id,
            QJsonObject {{QStringLiteral("params"),
                QJsonObject {{QStringLiteral("state"), QStringLiteral("UNREGED")}}}});
    return registrationReply(session, id);
}

QJsonObject VoiceGateway::ping(Session&, const QJsonValue& id, const QJsonObject& params)
{
    // The params come back unchanged as the result.
    return resultReply(id, params);
}

QString VoiceGateway::callIdOf(const QJsonObject& params)
{
    // Missing dialogParams or callID give an empty id, which matches no call.
    return params.value(QLatin1String("dialogParams")).toObject().value(QLatin1String("callID")).toString();
}

QJsonObject VoiceGateway::bye(Session&, const QJsonValue& id, const QJsonObject& params)
{
    const QString callId = callIdOf(params);
    // Ending an unknown call does nothing, yet the reply still reports it ended.
    endFarEnd(callId);
    return resultReply(id,
        QJsonObject {
            {QStringLiteral("callID"), callId}, {QStringLiteral("message"), QStringLiteral("CALL ENDED")}});
}

QJsonObject VoiceGateway::attachCalls(Session& session, const QJsonValue& id, const QJsonObject&)
{
    // Pushed calls go only to a session that logged in from a push with attach_call; otherwise
    // they stay queued for a later login.
    if (session.fromPush && session.attachCall) {
        for (const PushedCall& call : m_pushedCalls.take(session.sipUser)) {
            QJsonObject invite = request(QStringLiteral("zuzida_rtc.invite"),
                QJsonObject {
                    {QStringLiteral("callID"), call.callId.toString(QUuid::WithoutBraces)},
                    {QStringLiteral("sdp"), call.sdp},
                    {QStringLiteral("caller_id_name"), call.callerName},
                    {QStringLiteral("caller_id_number"), call.callerNumber},
                    {QStringLiteral("zuzida_session_id"), newId()},
                    {QStringLiteral("zuzida_leg_id"), newId()},
                });
            invite.insert(QStringLiteral("voice_sdk_id"), session.voiceSdkId);
            // Queued rather than sent, so receive sends it after this request's result.
            m_followUps.append(invite);
        }
    }
    return resultReply(id, QJsonObject {{QStringLiteral("message"), QStringLiteral("CALLS ATTACHED")}});
}

QJsonObject VoiceGateway::disablePush(Session&, const QJsonValue& id, const QJsonObject&)
{
    QJsonObject reply = resultReply(
        id, QJsonObject {{QStringLiteral("message"), QStringLiteral("disable push notification success")}});
    // This reply also names the method at its top level, beside the result.
    reply.insert(QStringLiteral("method"), QStringLiteral("zuzida_rtc.disable_push_notification"));
    return reply;
}

void VoiceGateway::announcePushedCall(const QString& sipUser, const PushedCall& call)
{
    // Calls wait per SIP user until attachCalls sends them or a declining login drops them.
    m_pushedCalls[sipUser].append(call);
}

QJsonObject VoiceGateway::invite(Session& session, const QJsonValue& id, const QJsonObject& params)
{
    const QString callId = callIdOf(params);
    const QString sdp = params.value(QLatin1String("sdp")).toString();
    // A call id already in use is refused as well, so one id never holds two legs.
    if (callId.isEmpty() || sdp.isEmpty() || m_calls.contains(callId))
        return errorReply(id, kInvalidParams, QStringLiteral("Invalid params"));
    const QJsonObject dialog = params.value(QLatin1String("dialogParams")).toObject();
    const QString number = dialog.value(QLatin1String("destination_number")).toString();
    const std::shared_ptr<FarEndCall> party = FarEndCall::create(m_farEnd.toneFrequency);
    // The dialled party's name is the office's to give, not the caller's.
    m_calls.insert(
        callId, FarEndLeg {party, session.socket, newId(), newId(), {}, QString(), number, session.sipUser});
    // An outgoing call is reported with no name and the dialled number.
    Q_EMIT callInvited(callId, false, QString(), number);
    // The far end answers with its candidates in its SDP; the app's trickled ones are added as they come.
    party->answer(sdp, false, [this, callId](std::optional<QString> answerSdp) {
        // A far end that can't answer the offer makes the gateway hang up with cause 88, which
        // also ends the leg.
        if (!answerSdp) {
            hangUpApp(callId,
                QJsonObject {{QStringLiteral("cause"), QStringLiteral("INCOMPATIBLE_DESTINATION")},
                    {QStringLiteral("causeCode"), 88}});
            return;
        }
        ringAndAnswer(callId, *answerSdp);
    });
    // This reply goes back through receive; ringing and the answer are sent later by the callback
    // as requests of their own.
    return resultReply(id,
        QJsonObject {
            {QStringLiteral("callID"), callId}, {QStringLiteral("message"), QStringLiteral("CALL CREATED")}});
}

void VoiceGateway::ringAndAnswer(const QString& callId, const QString& sdp)
{
    // A copy: the leg may be gone by the time the timer fires, so the answer reads m_calls again.
    const FarEndLeg leg = m_calls.value(callId);
    const QJsonObject ids {{QStringLiteral("zuzida_session_id"), leg.zuzidaSessionId},
        {QStringLiteral("zuzida_leg_id"), leg.legId}};
    sendOnCall(callId, QStringLiteral("zuzida_rtc.ringing"), ids);
    // With early media the far end's SDP goes out before the answer, in a media request.
    if (m_farEnd.earlyMedia)
        sendOnCall(callId, QStringLiteral("zuzida_rtc.media"), QJsonObject {{QStringLiteral("sdp"), sdp}});
    // A far end that doesn't answer leaves the call ringing until one side hangs up.
    if (!m_farEnd.answers)
        return;
    // With ringMs 2000 the answer follows two seconds after ringing; if the call ended meanwhile,
    // sendOnCall fails and callTalking is not emitted.
    QTimer::singleShot(m_farEnd.ringMs, this, [this, callId, sdp, ids]() {
        QJsonObject answer = ids;
        // answerSdp, when set, replaces the far end's own SDP in the answer only; early media
        // carries the far end's SDP.
        answer.insert(QStringLiteral("sdp"), m_farEnd.answerSdp.value_or(sdp));
        answer.insert(QStringLiteral("zuzida_call_control_id"), QStringLiteral("v3:") + callId);
        if (sendOnCall(callId, QStringLiteral("zuzida_rtc.answer"), answer)) {
            const FarEndLeg answered = m_calls.value(callId);
            Q_EMIT callTalking(callId, answered.name, answered.number);
        }
    });
}

QJsonObject VoiceGateway::answer(Session&, const QJsonValue& id, const QJsonObject& params)
{
    return takeAnswer(id, params, true);
}

// The call was talking before its connection went: the office knows it already.
QJsonObject VoiceGateway::reattachAnswer(Session&, const QJsonValue& id, const QJsonObject& params)
{
    return takeAnswer(id, params, false);
}

// startsTalking is true for a first answer and false for a re-attach's answer, whose call was
// talking already.
QJsonObject VoiceGateway::takeAnswer(const QJsonValue& id, const QJsonObject& params, bool startsTalking)
{
    const QString callId = callIdOf(params);
    // Unknown call ids are refused before any SDP is applied.
    const auto leg = m_calls.constFind(callId);
    if (leg == m_calls.cend())
        return errorReply(id, kInvalidParams, QStringLiteral("Invalid params"));
    // The result is returned at once; the far end's verdict on the SDP comes in the callback,
    // where a rejected answer hangs up with cause 88.
    leg->party->applyAnswer(
        params.value(QLatin1String("sdp")).toString(), [this, callId, startsTalking](bool applied) {
            if (!applied) {
                hangUpApp(callId,
                    QJsonObject {{QStringLiteral("cause"), QStringLiteral("INCOMPATIBLE_DESTINATION")},
                        {QStringLiteral("causeCode"), 88}});
                return;
            }
            // The leg is looked up again because it may have ended while the answer was applied.
            if (const auto answered = m_calls.constFind(callId); startsTalking && answered != m_calls.cend())
                Q_EMIT callTalking(callId, answered->name, answered->number);
        });
    return resultReply(id,
        QJsonObject {{QStringLiteral("callID"), callId},
            {QStringLiteral("message"), QStringLiteral("CALL ANSWERED")}});
}

QJsonObject VoiceGateway::candidate(Session&, const QJsonValue& id, const QJsonObject& params)
{
    // Candidates for unknown calls are dropped yet still acknowledged; a missing sdpMLineIndex
    // becomes 0.
    if (const auto leg = m_calls.constFind(callIdOf(params)); leg != m_calls.cend())
        leg->party->addCandidate(params.value(QLatin1String("candidate")).toString(),
            params.value(QLatin1String("sdpMLineIndex")).toInt());
    return resultReply(id, QJsonObject {});
}

QJsonObject VoiceGateway::endOfCandidates(Session&, const QJsonValue& id, const QJsonObject&)
{
    // Only acknowledged; no far end is told.
    return resultReply(id, QJsonObject {});
}

QJsonObject VoiceGateway::info(Session&, const QJsonValue& id, const QJsonObject& params)
{
    const QString callId = callIdOf(params);
    if (const auto leg = m_calls.find(callId); leg != m_calls.end())
        leg->dtmf += params.value(QLatin1String("dtmf")).toString();
    return resultReply(id,
        QJsonObject {
            {QStringLiteral("callID"), callId}, {QStringLiteral("message"), QStringLiteral("SENT")}});
}

// The app holds the call: the far end, put on hold, sends silence until the app takes it back.
QJsonObject VoiceGateway::modify(Session&, const QJsonValue& id, const QJsonObject& params)
{
    const QString callId = callIdOf(params);
    const QString action = params.value(QLatin1String("action")).toString();
    const auto leg = m_calls.constFind(callId);
    if (leg == m_calls.cend())
        return errorReply(id, kInvalidParams, QStringLiteral("Invalid params"));
    // hold and unhold set the state, toggleHold flips it, and any other action leaves it alone;
    // the reply reports the state after the change.
    if (action == QLatin1String("hold") || action == QLatin1String("unhold"))
        leg->party->setHeld(action == QLatin1String("hold"));
    else if (action == QLatin1String("toggleHold"))
        leg->party->setHeld(!leg->party->isHeld());
    return resultReply(id,
        QJsonObject {{QStringLiteral("callID"), callId}, {QStringLiteral("action"), action},
            {QStringLiteral("holdState"),
                leg->party->isHeld() ? QStringLiteral("held") : QStringLiteral("active")}});
}

std::optional<QString> VoiceGateway::callApp(const QString& callerName, const QString& callerNumber)
{
    // Rings the session that logged in most recently; with none, no call is made.
    QWebSocket* client = latestClient();
    if (!client)
        return std::nullopt;
    const QString callId = newId();
    const std::shared_ptr<FarEndCall> party = FarEndCall::create(m_farEnd.toneFrequency);
    // The leg exists before the offer so that the callback's sendOnCall finds it.
    m_calls.insert(callId,
        FarEndLeg {
            party, client, newId(), newId(), {}, callerName, callerNumber, m_sessions.value(client).sipUser});
    party->offer([this, callId, callerName, callerNumber](std::optional<QString> sdp) {
        if (!sdp)
            return endFarEnd(callId);
        const FarEndLeg leg = m_calls.value(callId);
        // callInvited is emitted only once the invite has gone out.
        if (sendOnCall(callId, QStringLiteral("zuzida_rtc.invite"),
                QJsonObject {{QStringLiteral("sdp"), *sdp}, {QStringLiteral("caller_id_name"), callerName},
                    {QStringLiteral("caller_id_number"), callerNumber},
                    {QStringLiteral("zuzida_session_id"), leg.zuzidaSessionId},
                    {QStringLiteral("zuzida_leg_id"), leg.legId}}))
            Q_EMIT callInvited(callId, true, callerName, callerNumber);
        else
            endFarEnd(callId); // the app went while the offer was made: there is no one to ring
    });
    // The id is returned before the invite is sent; the call still ends if the offer fails.
    return callId;
}

bool VoiceGateway::holdApp(const QString& callId, bool held)
{
    const auto leg = m_calls.constFind(callId);
    if (leg == m_calls.cend())
        return false;
    // The far end's state changes even when the modify can't be sent; the return says only whether
    // it was sent.
    leg->party->setHeld(held);
    return sendOnCall(callId, QStringLiteral("zuzida_rtc.modify"),
        QJsonObject {{QStringLiteral("action"), held ? QStringLiteral("hold") : QStringLiteral("unhold")}});
}

bool VoiceGateway::hangUpApp(const QString& callId, const QJsonObject& byeParams)
{
    // The bye must go before endFarEnd erases the leg, since sendOnCall needs it; the leg ends
    // either way.
    const bool sent = sendOnCall(callId, QStringLiteral("zuzida_rtc.bye"), byeParams);
    endFarEnd(callId);
    return sent;
}

std::shared_ptr<halyard::RTCPeerConnection> VoiceGateway::farEndConnection(const QString& callId) const
{
    const auto leg = m_calls.constFind(callId);
    // Null for an unknown or ended call.
    return leg == m_calls.cend() ? nullptr : leg->party->connection();
}

bool VoiceGateway::sendOnCall(const QString& callId, const QString& method, QJsonObject params)
{
    const auto leg = m_calls.constFind(callId);
    // A detached leg has no client, and a socket whose session is gone fails here too, so nothing
    // is sent on a closing connection.
    if (leg == m_calls.cend() || !m_sessions.contains(leg->client))
        return false;
    // params is taken by value, so adding callID leaves the caller's object alone.
    params.insert(QStringLiteral("callID"), callId);
    // Like the login's answer, the gateway's requests carry the session's voice SDK id.
    QJsonObject frame = request(method, params);
    frame.insert(QStringLiteral("voice_sdk_id"), m_sessions.value(leg->client).voiceSdkId);
    send(leg->client, QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact)));
    return true;
}

void VoiceGateway::holdCallsOf(QWebSocket* client, const QString& sipUser)
{
    QStringList ended;
    // Ids to end are collected first because endFarEnd erases from m_calls, which would break this
    // iteration.
    for (auto leg = m_calls.begin(); leg != m_calls.end(); ++leg) {
        if (leg->client != client)
            continue;
        // A connection that never logged in has no one to come back: its calls end.
        if (sipUser.isEmpty()) {
            ended.append(leg.key());
            continue;
        }
        leg->client = nullptr;
        // The serial stamps this detach: if the call detaches as serial 4, re-attaches and
        // detaches again as 7, the first timer sees 7, not 4, and leaves the call to the second.
        leg->detachSerial = ++m_detaches;
        QTimer::singleShot(
            m_reattachWindowMs, this, [this, callId = leg.key(), serial = leg->detachSerial]() {
                const auto waiting = m_calls.constFind(callId);
                if (waiting != m_calls.cend() && !waiting->client && waiting->detachSerial == serial)
                    endFarEnd(callId);
            });
    }
    for (const QString& callId : ended)
        endFarEnd(callId);
}

void VoiceGateway::reattachCallsTo(const Session& session)
{
    for (auto leg = m_calls.begin(); leg != m_calls.end(); ++leg) {
        // Only detached legs of the same SIP user are taken; legs still on another socket stay
        // there.
        if (leg->client || leg->sipUser != session.sipUser)
            continue;
        // The app re-attaches with a fresh peer: the far end meets it with a fresh one of its own, as
        // held as the one it replaces.
        const bool held = leg->party->isHeld();
        leg->party->close();
        leg->party = FarEndCall::create(m_farEnd.toneFrequency);
        leg->party->setHeld(held);
        leg->client = session.socket;
        const QString callId = leg.key();
        // If the new peer can't make an offer the call ends; otherwise the app gets an attach
        // request, whose answer arrives through reattachAnswer.
        leg->party->offer([this, callId](std::optional<QString> sdp) {
            if (!sdp)
                return endFarEnd(callId);
            const FarEndLeg attached = m_calls.value(callId);
            sendOnCall(callId, QStringLiteral("zuzida_rtc.attach"),
                QJsonObject {{QStringLiteral("sdp"), *sdp}, {QStringLiteral("caller_id_name"), attached.name},
                    {QStringLiteral("caller_id_number"), attached.number},
                    {QStringLiteral("zuzida_session_id"), attached.zuzidaSessionId},
                    {QStringLiteral("zuzida_leg_id"), attached.legId}});
        });
    }
}

void VoiceGateway::endFarEnd(const QString& callId)
{
    const auto leg = m_calls.find(callId);
    // Unknown ids do nothing, so callEnded comes at most once for each call.
    if (leg == m_calls.end())
        return;
    leg->party->close();
    m_calls.erase(leg);
    Q_EMIT callEnded(callId);
}

QJsonObject VoiceGateway::registrationReply(const Session& session, const QJsonValue& id) const
{
    // The result carries the session id, the registration state and the call report id;
    // voice_sdk_id sits beside it at the top level.
    QJsonObject reply = resultReply(id,
        QJsonObject {
            {QStringLiteral("sessid"), session.sessionId},
            {QStringLiteral("params"),
                QJsonObject {{QStringLiteral("state"), m_registrationState},
                    {QStringLiteral("call_report_id"), session.callReportId}}},
        });
    reply.insert(QStringLiteral("voice_sdk_id"), session.voiceSdkId);
    return reply;
}

QJsonObject VoiceGateway::resultReply(const QJsonValue& id, const QJsonObject& result)
{
    // A JSON-RPC 2.0 success reply; the id is echoed as given, null included.
    return QJsonObject {{QStringLiteral("jsonrpc"), QStringLiteral("2.0")}, {QStringLiteral("id"), id},
        {QStringLiteral("result"), result}};
}

QJsonObject VoiceGateway::errorReply(const QJsonValue& id, int code, const QString& message)
{
    // The error form used for every refusal, with a numeric code and a short message.
    return QJsonObject {{QStringLiteral("jsonrpc"), QStringLiteral("2.0")}, {QStringLiteral("id"), id},
        {QStringLiteral("error"),
            QJsonObject {{QStringLiteral("code"), code}, {QStringLiteral("message"), message}}}};
}
