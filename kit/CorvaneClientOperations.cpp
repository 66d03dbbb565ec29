// The endpoint operations of CorvaneClient: one server endpoint each, over `send` and the reply checks.
#include "kit/CorvaneClient.h"

#include "kit/PathSegment.h"

#include <QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

namespace kit {

namespace {

// The reply of GET calls/incoming/<id>.
struct IncomingCallReply {
    // Read from the reply's "call" member; a 2xx reply without it fails to read, and decodeReply
    // turns that into badReply.
    IncomingCall call;

    static IncomingCallReply fromJson(const json::Reader& reader)
    {
        return {reader.required<IncomingCall>(u"call")};
    }
    QJsonObject toJson() const { return json::Writer().set(u"call", call).object(); }
};

// The reply of the current call and its actions; a missing or null call reads as none.
struct CallReply {
    // currentCall passes "no call" through as none, while callAction treats it as a bad reply,
    // since every action must answer the call.
    std::optional<CallStatus> call;

    static CallReply fromJson(const json::Reader& reader) { return {reader.optional<CallStatus>(u"call")}; }
    QJsonObject toJson() const { return json::Writer().set(u"call", call).object(); }
};

// The push environment text sent by both push registrations: true gives "sandbox", false gives
// "production".
QString environment(bool sandbox)
{
    return sandbox ? QStringLiteral("sandbox") : QStringLiteral("production");
}

// Without `confirm` the query stays empty, so the URL carries no query at all; with it the request
// gains "confirm=1", which is how setClaimed and deleteMessage repeat a request the server refused
// with the code "confirm".
QUrlQuery confirmation(bool confirm)
{
    QUrlQuery query;
    if (confirm)
        query.addQueryItem(QStringLiteral("confirm"), QStringLiteral("1"));
    return query;
}

// The id goes through pathSegment once here; the audio and block requests append their own fixed
// segment after it.
QString messagePath(const QString& id)
{
    return QStringLiteral("voicemail/messages/") + pathSegment(id);
}

} // namespace

template <json::Record T> QCoro::Task<T> CorvaneClient::getList(Route route)
{
    // A transport failure, a second 401 or a body over ReplyLimit::list throws here, before any
    // work goes to the reader thread.
    const HTTPReply reply = co_await send("GET", std::move(route), {}, std::nullopt, ReplyLimit::list);
    // Checked on the main thread, so an error status never reaches the worker and is reported as
    // serverError, as decodeReply does.
    requireSuccess(reply);
    // The worker shares the body read-only. The record comes back as the one object the future keeps,
    // and is moved out of it: the future's copy must not be the last, or freeing a large list would
    // fall to the main thread whenever the future goes.
    const QFuture<std::shared_ptr<T>> reading
        = QtConcurrent::run(&m_reader, [body = reply.body]() -> std::shared_ptr<T> {
              // Any read failure becomes a null result instead of an exception crossing threads;
              // the main thread then throws badReply below.
              try {
                  return std::make_shared<T>(json::decode<T>(body));
              } catch (const std::exception&) {
                  return nullptr;
              }
          });
    // Awaited by name: GCC 12 destroys a temporary awaited in place twice.
    const std::shared_ptr<T> record = co_await reading;
    if (!record)
        throw CorvaneError::badReply();
    // Moved, not copied, so the caller gets the one list object and no second copy of a large list
    // is made.
    co_return std::move(*record);
}

// Checks the link now but leaves the device id out of the Route: Route::resolved fills it in from
// whichever link finally authorises the request, so a link replaced during a token refresh is
// still addressed right.
CorvaneClient::Route CorvaneClient::linkedDevicePath(QStringView what)
{
    const std::optional<LinkedDevice> link = currentLink();
    if (!link)
        throw CorvaneError::notLinked();
    (void)devicePath(*link); // an id that can't go into a path is refused before anything is sent
    return Route::underDevice(what.toString());
}

QCoro::Task<Me> CorvaneClient::me()
{
    // A plain route, not below the device; the whole 2xx body is read as Me.
    co_return decodeReply<Me>(co_await send("GET", QStringLiteral("me")));
}

QCoro::Task<VoiceToken> CorvaneClient::voiceToken()
{
    // Called before the first co_await, so a missing link or an unusable id fails the task without
    // sending anything.
    const Route path = linkedDevicePath(u"voice-token");
    co_return decodeReply<VoiceToken>(co_await send("POST", path));
}

QCoro::Task<> CorvaneClient::setPresence(
    bool ready, std::optional<QString> appVersion, std::optional<QString> model)
{
    const Route path = linkedDevicePath(u"presence");
    // With `ready` set and both optionals absent the body is {"phone":"ready"}; not ready sends
    // "off".
    const QByteArray body
        = encodeBody(json::Writer()
                         .set(u"phone", ready ? QStringLiteral("ready") : QStringLiteral("off"))
                         .set(u"appVersion", appVersion)
                         .set(u"model", model)
                         .object());
    requireSuccess(co_await send("POST", path, {}, body));
}

QCoro::Task<> CorvaneClient::registerPush(QString token, bool sandbox)
{
    const Route path = linkedDevicePath(u"push");
    const QByteArray body
        = encodeBody(json::Writer().set(u"token", token).set(u"environment", environment(sandbox)).object());
    requireSuccess(co_await send("PUT", path, {}, body));
}

QCoro::Task<> CorvaneClient::unregisterPush()
{
    const Route path = linkedDevicePath(u"push");
    requireSuccess(co_await send("DELETE", path));
}

QCoro::Task<> CorvaneClient::registerAlertPush(QString token, bool sandbox, QByteArray key)
{
    const Route path = linkedDevicePath(u"alert-push");
    const QByteArray body = encodeBody(json::Writer()
                                           .set(u"token", token)
                                           .set(u"environment", environment(sandbox))
                                           .set(u"key", QString::fromLatin1(key.toBase64()))
                                           .object());
    requireSuccess(co_await send("PUT", path, {}, body));
}

QCoro::Task<> CorvaneClient::unregisterAlertPush()
{
    const Route path = linkedDevicePath(u"alert-push");
    requireSuccess(co_await send("DELETE", path));
}

QCoro::Task<AlertList> CorvaneClient::alerts()
{
    // Through getList: the larger list limit, and read on the reader thread.
    co_return co_await getList<AlertList>(QStringLiteral("alerts"));
}

QCoro::Task<> CorvaneClient::markAlertsSeen()
{
    // Not below the device: alerts belong to the user, so the route is a plain path.
    requireSuccess(co_await send("POST", QStringLiteral("alerts/seen")));
}

QCoro::Task<> CorvaneClient::deleteAlert(QString id)
{
    requireSuccess(co_await send("DELETE", QStringLiteral("alerts/") + pathSegment(id)));
}

QCoro::Task<IncomingCall> CorvaneClient::incomingCall(QString id)
{
    // The answered call keeps the id it was asked about, so the caller can match it.
    if (!IncomingCall::isValidID(id))
        co_return IncomingCall(id, IncomingCall::State::ended);
    const HTTPReply reply = co_await send("GET", QStringLiteral("calls/incoming/") + pathSegment(id));
    // Only the wrapped call is returned; a non-2xx status throws serverError first.
    co_return decodeReply<IncomingCallReply>(reply).call;
}

QCoro::Task<> CorvaneClient::deleteIncomingCall(QString id)
{
    if (!IncomingCall::isValidID(id))
        co_return;
    requireSuccess(co_await send("DELETE", QStringLiteral("calls/incoming/") + pathSegment(id)));
}

QCoro::Task<std::optional<CallStatus>> CorvaneClient::currentCall()
{
    // A missing or null call reads as none here, not as an error.
    co_return decodeReply<CallReply>(co_await send("GET", QStringLiteral("calls/current"))).call;
}

QCoro::Task<CallStatus> CorvaneClient::callAction(QString action, std::optional<QByteArray> body)
{
    // `action` is joined without pathSegment: callers pass fixed text such as "transfer/complete",
    // whose slash must stay a separator.
    const HTTPReply reply = co_await send("POST", QStringLiteral("calls/current/") + action, {}, body);
    const std::optional<CallStatus> call = decodeReply<CallReply>(reply).call;
    if (!call)
        throw CorvaneError::badReply();
    co_return *call;
}

QCoro::Task<CallStatus> CorvaneClient::hold()
{
    co_return co_await callAction(QStringLiteral("hold"));
}

QCoro::Task<CallStatus> CorvaneClient::unhold()
{
    co_return co_await callAction(QStringLiteral("unhold"));
}

QCoro::Task<CallStatus> CorvaneClient::park()
{
    co_return co_await callAction(QStringLiteral("park"));
}

QCoro::Task<CallStatus> CorvaneClient::transfer(QString target, bool warm)
{
    // For example transfer("201", true) sends target "201" with mode "warm"; false sends "blind".
    const QByteArray body
        = encodeBody(json::Writer()
                         .set(u"target", target)
                         .set(u"mode", warm ? QStringLiteral("warm") : QStringLiteral("blind"))
                         .object());
    co_return co_await callAction(QStringLiteral("transfer"), body);
}

QCoro::Task<CallStatus> CorvaneClient::completeTransfer()
{
    co_return co_await callAction(QStringLiteral("transfer/complete"));
}

QCoro::Task<CallStatus> CorvaneClient::cancelTransfer()
{
    co_return co_await callAction(QStringLiteral("transfer/cancel"));
}

QCoro::Task<Console> CorvaneClient::console()
{
    co_return co_await getList<Console>(QStringLiteral("console"));
}

QCoro::Task<> CorvaneClient::consoleAction(ConsoleAction action, QString callID, std::optional<QString> ext)
{
    const QString path
        = QStringLiteral("console/calls/") + pathSegment(callID) + QLatin1Char('/') + rawText(action);
    // With `ext` absent the body is an empty object, still sent.
    const QByteArray body = encodeBody(json::Writer().set(u"ext", ext).object());
    requireSuccess(co_await send("POST", path, {}, body));
}

QCoro::Task<Phonebook> CorvaneClient::phonebook()
{
    co_return co_await getList<Phonebook>(QStringLiteral("phonebook"));
}

QCoro::Task<Voicemail> CorvaneClient::voicemail()
{
    co_return co_await getList<Voicemail>(QStringLiteral("voicemail/messages"));
}

QCoro::Task<BodyFile> CorvaneClient::voicemailAudio(QString id)
{
    const HTTPReply reply = co_await send(
        "GET", messagePath(id) + QStringLiteral("/audio"), {}, std::nullopt, ReplyLimit::audio, true);
    requireSuccess(reply);
    // A 2xx reply with no file is treated as a reply the app can't use.
    if (!reply.file)
        throw CorvaneError::badReply();
    co_return *reply.file;
}

QCoro::Task<> CorvaneClient::setHeard(QString id, bool heard)
{
    const QByteArray body = encodeBody(json::Writer().set(u"heard", heard).object());
    // Hearing needs no confirmation, unlike claiming and deleting.
    requireSuccess(co_await send("PATCH", messagePath(id), {}, body));
}

QCoro::Task<> CorvaneClient::setClaimed(QString id, bool claimed, bool confirm)
{
    const QByteArray body = encodeBody(json::Writer().set(u"claimed", claimed).object());
    // Without `confirm` a shared message's claim may fail as a `server` error whose code() is
    // "confirm"; the caller repeats with `confirm` set.
    requireSuccess(co_await send("PATCH", messagePath(id), confirmation(confirm), body));
}

QCoro::Task<> CorvaneClient::deleteMessage(QString id, bool confirm)
{
    requireSuccess(co_await send("DELETE", messagePath(id), confirmation(confirm)));
}

QCoro::Task<> CorvaneClient::blockCaller(QString id)
{
    // A POST with no body; the caller to block is named only by the message.
    requireSuccess(co_await send("POST", messagePath(id) + QStringLiteral("/block")));
}

} // namespace kit
