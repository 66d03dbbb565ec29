#pragma once

#include "kit/AlertList.h"
#include "kit/CallStatus.h"
#include "kit/Console.h"
#include "kit/ConsoleAction.h"
#include "kit/CorvaneError.h"
#include "kit/DeviceKind.h"
#include "kit/EnrollmentLink.h"
#include "kit/HTTPTransport.h"
#include "kit/IncomingCall.h"
#include "kit/Json.h"
#include "kit/LinkedDevice.h"
#include "kit/Me.h"
#include "kit/PendingResult.h"
#include "kit/Phonebook.h"
#include "kit/ReplyLimit.h"
#include "kit/TokenStore.h"
#include "kit/VoiceToken.h"
#include "kit/Voicemail.h"

#include <QCoroTask>
#include <QDateTime>
#include <QThreadPool>
#include <QUrlQuery>

#include <functional>
#include <memory>
#include <optional>

namespace kit {

// The app's one way to the PBX server's REST API. It keeps the device link (through its token store),
// a short-lived access token in memory, and turns each server operation into one coroutine that
// returns a record or throws: CorvaneError, the transport's own error (unchanged), or the store's.
//
// Main thread only. Operations interleave at their suspension points; all callers that need a new
// access token share one refresh. The client may be destroyed while operations are suspended: they
// then end with TransportError::cancelled() without touching it.
class CorvaneClient {
public:
    using Clock = std::function<QDateTime()>;

    CorvaneClient(std::unique_ptr<HTTPTransport> transport, std::unique_ptr<TokenStore> store, Clock now);
    ~CorvaneClient();
    CorvaneClient(const CorvaneClient&) = delete;
    CorvaneClient& operator=(const CorvaneClient&) = delete;

    // The device link, read from the store on first use (a failed read is tried again next time);
    // none when this device is not linked.
    std::optional<LinkedDevice> currentLink();

    // Told each time the server's refusal makes the client forget the link: a request answered 401
    // again after a fresh token, or a refused token refresh (also while unlink() asks); not when
    // unlink() forgets the link itself. It runs inside the operation that met the refusal, before that
    // operation throws notLinked: a handler that does more than take note does it on a later turn.
    void setLinkLostHandler(std::function<void()> handler) { m_linkLost = std::move(handler); }

    // Enrols this device with the link's server and keeps the new link. No authorisation is sent.
    // When the store refuses the link, the new device is deleted on the server again (best effort)
    // and the store's error is thrown.
    QCoro::Task<> enroll(
        EnrollmentLink link, DeviceKind kind, QString label, QString appVersion, QString model);

    // ===== Endpoint operations ==========================================================================
    // One per server endpoint, each a few lines over `send` and the reply checks below; implemented in
    // CorvaneClientOperations.cpp. Ids that go into a path go through pathSegment(). Never co_return a
    // member or another lvalue that outlives the coroutine: QCoro 0.8 moves from it; return a copy.

    // The signed-in user, the extension this device is linked to, and this device.
    QCoro::Task<Me> me();
    // A fresh credential for the voice service.
    QCoro::Task<VoiceToken> voiceToken();
    // Reports this device's phone as ready or off; absent optionals are left out of the body.
    QCoro::Task<> setPresence(bool ready, std::optional<QString> appVersion = std::nullopt,
        std::optional<QString> model = std::nullopt);
    // VoIP push registration of this device; `sandbox` picks the push environment.
    QCoro::Task<> registerPush(QString token, bool sandbox);
    QCoro::Task<> unregisterPush();
    // Alert push registration, with the key the server seals alerts with.
    QCoro::Task<> registerAlertPush(QString token, bool sandbox, QByteArray key);
    QCoro::Task<> unregisterAlertPush();

    QCoro::Task<AlertList> alerts();
    QCoro::Task<> markAlertsSeen();
    QCoro::Task<> deleteAlert(QString id);

    // A call announced to this device. An id that can't be a call's answers an ended call, unasked.
    QCoro::Task<IncomingCall> incomingCall(QString id);
    // Turns an announced call down; an id that can't be a call's is ignored, unasked.
    QCoro::Task<> deleteIncomingCall(QString id);

    // The user's current call as the server sees it; none when there is none.
    QCoro::Task<std::optional<CallStatus>> currentCall();
    // Call control: each answers the call as it is after the action.
    QCoro::Task<CallStatus> hold();
    QCoro::Task<CallStatus> unhold();
    QCoro::Task<CallStatus> park();
    // Hands the call to `target` at once, or (`warm`) after asking the target first.
    QCoro::Task<CallStatus> transfer(QString target, bool warm);
    QCoro::Task<CallStatus> completeTransfer();
    QCoro::Task<CallStatus> cancelTransfer();

    QCoro::Task<Console> console();
    // `ext` says where a transfer sends the call.
    QCoro::Task<> consoleAction(
        ConsoleAction action, QString callID, std::optional<QString> ext = std::nullopt);

    QCoro::Task<Phonebook> phonebook();

    QCoro::Task<Voicemail> voicemail();
    // The message's audio, as the server sends it, in a file: a message may be too large to hold, or to
    // take in on the main thread.
    QCoro::Task<BodyFile> voicemailAudio(QString id);
    QCoro::Task<> setHeard(QString id, bool heard);
    // Claiming or deleting a shared message is refused with the code "confirm" until it is repeated
    // with `confirm`.
    QCoro::Task<> setClaimed(QString id, bool claimed, bool confirm);
    QCoro::Task<> deleteMessage(QString id, bool confirm);
    QCoro::Task<> blockCaller(QString id);

private:
    // Where a request goes below "api/v1/": a path as it stands, or one below "devices/<id>" of the
    // linked device, whose id is taken from the link the request is finally authorised with (a new
    // link may replace the old one while a token is refreshed).
    struct Route {
        Route(QString path)
            : path(std::move(path))
        {
        }
        static Route underDevice(QString rest)
        {
            Route route(std::move(rest));
            route.belowDevice = true;
            return route;
        }
        QString resolved(const LinkedDevice& link) const;

        QString path;
        bool belowDevice = false;
    };

    // POST "calls/current/<action>"; the reply must carry the call.
    QCoro::Task<CallStatus> callAction(QString action, std::optional<QByteArray> body = std::nullopt);
    // "devices/<id>/<what>" for the linked device ("devices/<id>" for none); notLinked or badReply,
    // before anything is sent, without a link or with an id that can't go into a path.
    Route linkedDevicePath(QStringView what);

public:
    // ===== End of endpoint operations ===================================================================

    // Deletes this device on the server and forgets the link, whatever the outcome once a request was
    // tried; succeeds only on 204. No link: nothing to do.
    QCoro::Task<> unlink();

private:
    struct Access {
        QString token;
        QDateTime expires;
    };
    // A link and an access token that belongs to it.
    struct Authorisation {
        LinkedDevice link;
        QString token;
        quint64 generation = 0;
    };
    // A reply, and the generation of the link that authorised its request.
    struct Sent {
        HTTPReply reply;
        quint64 generation = 0;
    };

    // ---- The request path of every authorised operation ---------------------------------------------

    // Sends `method` to "api/v1/" + the route (already a path: ids in it went through pathSegment) with
    // a bearer token. A 401 is answered once by a forced token refresh and one resend; a second 401
    // forgets the link and throws notLinked. Every other status is returned as it is. A reply body
    // larger than `replyLimit` fails the request as badReply. With `bodyInFile`, a 2xx body comes in
    // HTTPReply::file.
    QCoro::Task<HTTPReply> send(QByteArray method, Route route, QUrlQuery query = {},
        std::optional<QByteArray> body = std::nullopt, qint64 replyLimit = ReplyLimit::record,
        bool bodyInFile = false);
    QCoro::Task<Sent> sendAuthorised(QByteArray method, Route route, QUrlQuery query,
        std::optional<QByteArray> body, qint64 replyLimit = ReplyLimit::record, bool bodyInFile = false);

    // The record of a 2xx reply; serverError for any other status, badReply when the body does not
    // read as the record.
    template <json::Record T> static T decodeReply(const HTTPReply& reply)
    {
        requireSuccess(reply);
        try {
            return json::decode<T>(reply.body);
        } catch (const std::exception&) {
            throw CorvaneError::badReply();
        }
    }
    // GETs one of the office's lists, as large as a list may be, and reads it as decodeReply does, on the
    // client's reader thread: reading a large list would hold up the window. Records read there use
    // nothing of the client.
    template <json::Record T> QCoro::Task<T> getList(Route route);
    // For replies that carry no record: any 2xx status is success, whatever the body.
    static void requireSuccess(const HTTPReply& reply);
    // The server's {"code", "detail"}, or "http_<status>" and a fallback message.
    static CorvaneError serverError(const HTTPReply& reply);
    // A request body: the object as compact JSON.
    static QByteArray encodeBody(const QJsonObject& object);
    // "devices/<id>", the id as one path segment.
    static QString devicePath(const LinkedDevice& link);

    // ---- Tokens -------------------------------------------------------------------------------------

    QCoro::Task<Authorisation> authorise(bool forceRefresh);
    QCoro::Task<QString> accessToken(bool forceRefresh);
    QCoro::Task<> runRefresh(std::shared_ptr<PendingResult<QString>> pending);
    QCoro::Task<QString> refreshTokens();
    // An access token that lasts `expiresIn` seconds from now.
    Access access(const QString& token, qint64 expiresIn) const;
    void forgetLink();
    // The server refused the link: forget it and tell the link-lost handler.
    void loseLink();

    HTTPRequest frame(const QString& server, const QByteArray& method, const QString& path,
        const QUrlQuery& query, const std::optional<QByteArray>& body,
        const std::optional<QString>& bearer) const;

    // Throws TransportError::cancelled() when the client was destroyed while a coroutine was suspended.
    static void ensureAlive(const std::weak_ptr<const bool>& alive);

    std::shared_ptr<const bool> m_alive = std::make_shared<const bool>(true);
    std::unique_ptr<HTTPTransport> m_transport;
    std::unique_ptr<TokenStore> m_store;
    Clock m_now;
    std::optional<LinkedDevice> m_linked;
    bool m_loaded = false;
    std::optional<Access> m_access;
    std::shared_ptr<PendingResult<QString>> m_refreshing;
    std::function<void()> m_linkLost;
    // Changes whenever the link is replaced or forgotten (not when its refresh token rotates): work
    // begun for one link never writes into another.
    quint64 m_linkGeneration = 0;
    // The one thread the office's lists are read on, kept for the client's life. What reading a large
    // list frees stays in that thread's allocator arena, for the next list to reuse: read on whichever
    // thread of a pool is free, each list would leave another arena holding as much.
    QThreadPool m_reader;

    friend struct CorvaneClientProbe;
};

} // namespace kit
