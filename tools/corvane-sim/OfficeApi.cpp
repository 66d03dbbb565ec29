#include "OfficeApi.h"

#include "Office.h"
#include "PbxServer.h"

#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QUrlQuery>

#include <functional>

namespace {

using Method = QHttpServerRequest::Method;
using Status = QHttpServerResponse::StatusCode;

// One request as a route's work sees it.
struct Request {
    // Borrowed from the HTTP handler, so a Request is only good while serve's work runs.
    const QHttpServerRequest& http;
    // The device whose access token the request carries.
    QString device;
    // The id in the path, for routes that have one.
    QString id;

    // The JSON object of the body; a body that isn't one is refused as a bad request.
    kit::json::Reader body() const { return kit::json::Reader(kit::json::parseObject(http.body())); }
    // Only exactly "?confirm=1" counts; a missing item, "true" or "yes" reads as false, so a
    // shared-box delete or claim stays refused with "confirm".
    bool confirmed() const { return QUrlQuery(http.url()).queryItemValue(QStringLiteral("confirm")) == u"1"; }
};

using Work = std::function<QHttpServerResponse(const Request&)>;

// The reply of every route that changes state and has nothing to report.
QHttpServerResponse accepted()
{
    return QHttpServerResponse(Status::NoContent);
}

// A JSON object body, sent with Qt's default 200 status.
QHttpServerResponse record(const QJsonObject& object)
{
    return QHttpServerResponse(object);
}

// With no current call the body is {"call": null} rather than an error, so GET calls/current
// answers 200 either way.
QHttpServerResponse callReply(const std::optional<kit::CallStatus>& call)
{
    return record(
        {{QStringLiteral("call"), call ? QJsonValue(call->toJson()) : QJsonValue(QJsonValue::Null)}});
}

// Together with the route it forms the key PbxServer counts requests by and looks failures up
// with, e.g. "POST" and "calls/current/hold"; it must spell methods the way the PBX server's own
// routes do.
QString methodName(Method method)
{
    switch (method) {
    case Method::Get:
        return QStringLiteral("GET");
    case Method::Post:
        return QStringLiteral("POST");
    case Method::Put:
        return QStringLiteral("PUT");
    case Method::Patch:
        return QStringLiteral("PATCH");
    case Method::Delete:
        return QStringLiteral("DELETE");
    default:
        return QStringLiteral("OTHER");
    }
}

// Registers routes on the PBX server's HTTP server, each wrapped in serve.
class Routes {
public:
    explicit Routes(PbxServer& pbx)
        : m_pbx(pbx)
    {
    }

    // `route` is the path below "api/v1/" with "*" for the one id it may hold.
    void add(Method method, const QString& route, const Work& work)
    {
        QString pattern = QStringLiteral("/api/v1/") + route;
        // The handlers capture this reference to the server rather than the Routes, so they stay
        // valid after install's local Routes is gone.
        PbxServer& pbx = m_pbx;
        // A route with a star needs the handler form that takes the path's id; the handler has a
        // single id parameter, so a route may hold only one star.
        if (route.contains(QLatin1Char('*'))) {
            pattern.replace(QLatin1Char('*'), QStringLiteral("<arg>"));
            pbx.http().route(pattern, method,
                [&pbx, method, route, work](const QString& id, const QHttpServerRequest& request) {
                    // The route is passed on with its star, so counts and failures are keyed by
                    // the route and not by the concrete id.
                    return serve(pbx, method, route, id, request, work);
                });
        } else {
            pbx.http().route(pattern, method, [&pbx, method, route, work](const QHttpServerRequest& request) {
                // Routes without an id get an empty one.
                return serve(pbx, method, route, QString(), request, work);
            });
        }
    }

private:
    // Runs the checks shared by every office route before the route's own work.
    static QHttpServerResponse serve(PbxServer& pbx, Method method, const QString& route, const QString& id,
        const QHttpServerRequest& request, const Work& work)
    {
        // answer calls the lambda before it returns, so capturing the arguments by reference is
        // sound here.
        return pbx.answer(methodName(method), route, [&pbx, &route, &id, &request, &work]() {
            // Missing, unknown or expired tokens, and tokens of a removed device, all get the same
            // 401.
            const std::optional<QString> device = pbx.authorisedDevice(request);
            if (!device)
                return PbxServer::notAuthorised();
            // A device may only touch its own registrations: a token of dev_a on
            // "devices/dev_b/push" gets 403 before the office sees the request.
            if (route.startsWith(QLatin1String("devices/*")) && id != *device) {
                return PbxServer::problem(
                    403, QStringLiteral("forbidden"), QStringLiteral("That isn't your device."));
            }
            // The office reports refusals by throwing; both kinds are caught here so that each
            // becomes an HTTP answer.
            try {
                return work(Request {request, *device, id});
            } catch (const Office::Refusal& refusal) {
                // The office's status, code and detail go out unchanged.
                return PbxServer::problem(refusal.status, refusal.code, refusal.detail);
            } catch (const kit::CorvaneError&) {
                // The request body didn't read as the route's JSON.
                return PbxServer::problem(
                    400, QStringLiteral("bad_request"), QStringLiteral("The request isn't valid."));
            }
        });
    }

    // The server the routes are added to; it must outlive the Routes.
    PbxServer& m_pbx;
};

} // namespace

// The lambdas copy these plain pointers, so they hold no ownership; the objects are the caller's.
void OfficeApi::install(PbxServer& pbx, Office& office, VoiceTokenBook& voiceTokens)
{
    Routes routes(pbx);
    PbxServer* server = &pbx;
    Office* o = &office;
    VoiceTokenBook* tokens = &voiceTokens;

    // Profile, voice and this device's registrations.
    routes.add(Method::Get, QStringLiteral("me"), [server, o](const Request& r) {
        // authorisedDevice yields only the id; the kind and label for the profile come from the
        // PBX server's enrolment record.
        const std::optional<PbxServer::Device> device = server->device(r.device);
        if (!device)
            return PbxServer::notAuthorised();
        return record(o->me(kit::Me::Device {device->id, device->kind, device->label}).toJson());
    });
    // No body is read: the token depends only on the office and the token book.
    routes.add(Method::Post, QStringLiteral("devices/*/voice-token"),
        [o, tokens](const Request&) { return record(o->voiceToken(*tokens).toJson()); });
    // The presence and the optional version and model are recorded for the token's device, which
    // serve has already matched to the path.
    routes.add(Method::Post, QStringLiteral("devices/*/presence"), [o](const Request& r) {
        const kit::json::Reader body = r.body();
        o->setPresence(r.device, body.required<QString>(u"phone"), body.optional<QString>(u"appVersion"),
            body.optional<QString>(u"model"));
        return accepted();
    });
    // Registering again for the same device goes through registerPush anew with the new token and
    // environment.
    routes.add(Method::Put, QStringLiteral("devices/*/push"), [o](const Request& r) {
        const kit::json::Reader body = r.body();
        o->registerPush(r.device, body.required<QString>(u"token"), body.required<QString>(u"environment"));
        return accepted();
    });
    routes.add(Method::Delete, QStringLiteral("devices/*/push"), [o](const Request& r) {
        o->unregisterPush(r.device);
        return accepted();
    });
    // The key is decoded here, so the office only ever gets raw bytes.
    routes.add(Method::Put, QStringLiteral("devices/*/alert-push"), [o](const Request& r) {
        const kit::json::Reader body = r.body();
        // AbortOnBase64DecodingErrors makes stray characters fail the decode instead of being
        // skipped, so a malformed key is refused rather than stored half-read.
        const auto key = QByteArray::fromBase64Encoding(
            body.required<QString>(u"key").toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        // The decode's result converts to false on failure; this refusal comes before the token
        // and environment are read.
        if (!key)
            throw Office::Refusal(
                400, QStringLiteral("bad_request"), QStringLiteral("The key isn't base64."));
        o->registerAlertPush(
            r.device, body.required<QString>(u"token"), body.required<QString>(u"environment"), *key);
        return accepted();
    });
    routes.add(Method::Delete, QStringLiteral("devices/*/alert-push"), [o](const Request& r) {
        o->unregisterAlertPush(r.device);
        return accepted();
    });

    // Alerts.
    routes.add(
        Method::Get, QStringLiteral("alerts"), [o](const Request&) { return record(o->alerts().toJson()); });
    // Marks every alert seen at once; there is no per-alert form.
    routes.add(Method::Post, QStringLiteral("alerts/seen"), [o](const Request&) {
        o->markAlertsSeen();
        return accepted();
    });
    // The path's id names the alert; an unknown id is for the office to refuse.
    routes.add(Method::Delete, QStringLiteral("alerts/*"), [o](const Request& r) {
        o->deleteAlert(r.id);
        return accepted();
    });

    // Calls announced to this device.
    routes.add(Method::Get, QStringLiteral("calls/incoming/*"), [o](const Request& r) {
        // The announced call is wrapped in {"call": ...}, like the current-call replies.
        return record({{QStringLiteral("call"), o->incomingCall(r.id).toJson()}});
    });
    routes.add(Method::Delete, QStringLiteral("calls/incoming/*"), [o](const Request& r) {
        o->deleteIncomingCall(r.id);
        return accepted();
    });

    // The user's current call.
    routes.add(Method::Get, QStringLiteral("calls/current"),
        [o](const Request&) { return callReply(o->currentCall()); });
    // Each call action returns the call's new status, which is sent back so the client needn't
    // fetch it again.
    routes.add(Method::Post, QStringLiteral("calls/current/hold"),
        [o](const Request&) { return callReply(o->hold()); });
    routes.add(Method::Post, QStringLiteral("calls/current/unhold"),
        [o](const Request&) { return callReply(o->unhold()); });
    routes.add(Method::Post, QStringLiteral("calls/current/park"),
        [o](const Request&) { return callReply(o->park()); });
    // Both "target" and "mode" are required; what a mode means is up to the office.
    routes.add(Method::Post, QStringLiteral("calls/current/transfer"), [o](const Request& r) {
        const kit::json::Reader body = r.body();
        return callReply(o->transfer(body.required<QString>(u"target"), body.required<QString>(u"mode")));
    });
    routes.add(Method::Post, QStringLiteral("calls/current/transfer/complete"),
        [o](const Request&) { return callReply(o->completeTransfer()); });
    routes.add(Method::Post, QStringLiteral("calls/current/transfer/cancel"),
        [o](const Request&) { return callReply(o->cancelTransfer()); });

    // The console.
    routes.add(Method::Get, QStringLiteral("console"),
        [o](const Request&) { return record(o->console().toJson()); });
    // Registers one route per action, the action's raw text closing the path; each lambda keeps
    // its own copy of the action.
    for (const kit::ConsoleAction action : {kit::ConsoleAction::answer, kit::ConsoleAction::park,
             kit::ConsoleAction::transfer, kit::ConsoleAction::retrieve}) {
        routes.add(Method::Post, QStringLiteral("console/calls/*/") + kit::rawText(action),
            [o, action](const Request& r) {
                // "ext" is optional here; which actions need it is the office's rule.
                o->consoleAction(action, r.id, r.body().optional<QString>(u"ext"));
                return accepted();
            });
    }

    // Read-only: the office's phonebook as JSON.
    routes.add(Method::Get, QStringLiteral("phonebook"),
        [o](const Request&) { return record(o->phonebook().toJson()); });

    // Voicemail.
    routes.add(Method::Get, QStringLiteral("voicemail/messages"),
        [o](const Request&) { return record(o->voicemail().toJson()); });
    // The WAV bytes are sent as they are, with an audio/wav content type.
    routes.add(Method::Get, QStringLiteral("voicemail/messages/*/audio"), [o](const Request& r) {
        return QHttpServerResponse(QByteArrayLiteral("audio/wav"), o->voicemailAudio(r.id));
    });
    routes.add(Method::Patch, QStringLiteral("voicemail/messages/*"), [o](const Request& r) {
        const kit::json::Reader body = r.body();
        const std::optional<bool> heard = body.optional<bool>(u"heard");
        const std::optional<bool> claimed = body.optional<bool>(u"claimed");
        // Exactly one field per request: both or neither are refused, e.g. {"heard": true,
        // "claimed": false} gets 400.
        if (heard.has_value() == claimed.has_value()) {
            throw Office::Refusal(400, QStringLiteral("bad_request"),
                QStringLiteral("Change either \"heard\" or \"claimed\"."));
        }
        // When "heard" is absent the check above guarantees "claimed" is present, so dereferencing
        // it is sound.
        if (heard)
            o->setHeard(r.id, *heard);
        else
            o->setClaimed(r.id, *claimed, r.confirmed());
        return accepted();
    });
    routes.add(Method::Delete, QStringLiteral("voicemail/messages/*"), [o](const Request& r) {
        // Only the query's confirm flag decides whether a shared-box deletion goes ahead or asks
        // first.
        o->deleteMessage(r.id, r.confirmed());
        return accepted();
    });
    // The message's id stands for its caller; the office looks up the number to block.
    routes.add(Method::Post, QStringLiteral("voicemail/messages/*/block"), [o](const Request& r) {
        o->blockCaller(r.id);
        return accepted();
    });
}
