// The endpoint operations against a scripted transport: what each one puts on the wire, and how it
// reads what comes back.
#include "FakeTransport.h"
#include "KitPrinters.h"

#include "kit/CorvaneClient.h"
#include "kit/MemoryTokenStore.h"
#include "support/FileBytes.h"
#include "support/RecordTesting.h"
#include "support/RunTask.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSemaphore>
#include <QThreadPool>

#include <gtest/gtest.h>

using kit::CallStatus;
using kit::ConsoleAction;
using kit::CorvaneClient;
using kit::CorvaneError;
using kit::HTTPRequest;
using kit::LinkedDevice;
using support::run;
using support::thrown;

namespace {

using Operation = std::function<QCoro::Task<>(CorvaneClient&)>;

// Checks how CorvaneClient turns each endpoint call into one HTTP request on a scripted
// FakeTransport, and how it decodes, accepts or rejects the replies. The fixture builds a client
// from a FakeTransport, a MemoryTokenStore holding a device link, and a clock fixed at one
// instant, then scripts a token refresh reply. The Bearer header the tests expect comes from that
// refresh reply, and operationRequests leaves the refresh out so checks see only the operation's
// own traffic. Operations are coroutines run to completion with run; thrown captures the
// CorvaneError they fail with.
const QByteArray meReply = R"({"user":{"id":"u1","username":"amorgan","name":"Alex Morgan","role":"operator"},
    "extension":{"id":"x1","number":"200","display_name":"Alex Morgan"},
    "device":{"id":"dev-1","kind":"macos","label":"Desk"},"console":true})";
// Shared reply for the call actions (hold, unhold, park, transfer), each of which must return the
// call.
const QByteArray callReply = R"({"call":{"id":"c1","state":"held","held_by_me":true}})";

class OperationsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The device id in this link is the one the device routes below contain.
        makeClient(LinkedDevice {
            QStringLiteral("https://pbx.example.com"), QStringLiteral("dev-1"), QStringLiteral("refresh-0")});
    }

    // Replaces transport and client together. transport points into the FakeTransport the client
    // now owns, so it stays valid only until the next makeClient.
    void makeClient(std::optional<LinkedDevice> link)
    {
        auto fake = std::make_unique<FakeTransport>();
        transport = fake.get();
        client = std::make_unique<CorvaneClient>(std::move(fake),
            std::make_unique<kit::MemoryTokenStore>(std::move(link)),
            []() { return QDateTime(QDate(2024, 5, 1), QTime(9, 30), Qt::UTC); });
        // Every new transport needs this script; its access_token is the "access-1" the tests
        // expect in each Authorization header.
        transport->on("POST", "auth/token/refresh", 200,
            R"({"access_token":"access-1","refresh_token":"refresh-1","expires_in":3600})");
    }

    // The requests the operations made, leaving out the token refresh.
    QList<HTTPRequest> operationRequests() const
    {
        QList<HTTPRequest> requests;
        for (const HTTPRequest& request : transport->requests()) {
            // Only the refresh route is skipped; every other request is kept in sent order.
            if (FakeTransport::routeOf(request) != QLatin1String("auth/token/refresh"))
                requests.append(request);
        }
        return requests;
    }

    // Non-owning; the client owns the transport.
    FakeTransport* transport = nullptr;
    std::unique_ptr<CorvaneClient> client;
};

} // namespace

TEST_F(OperationsTest, EachOperationFramesItsRequest)
{
    // One row per operation: what it must send, and the reply to script for it.
    struct Case {
        const char* what;
        Operation operation;
        QByteArray method;
        QString route;
        QString query;
        // Compared as JSON; none: no body and no Content-Type.
        std::optional<QByteArray> body;
        QByteArray reply;
    };
    // The expected JSON below holds the key as "+/+/AAE=": standard base64 with '+', '/' and
    // padding, not the URL-safe alphabet.
    const QByteArray key("\xfb\xff\xbf\x00\x01", 5);
    const Case cases[] = {
        {"me", [](CorvaneClient& c) -> QCoro::Task<> { co_await c.me(); }, "GET", "me", {}, {}, meReply},
        {"voice token", [](CorvaneClient& c) -> QCoro::Task<> { co_await c.voiceToken(); }, "POST",
            "devices/dev-1/voice-token", {}, {},
            R"({"provider":"zuzida","token":"t","sip_user":"200","expires_in":600})"},
        {"presence off", [](CorvaneClient& c) -> QCoro::Task<> { co_await c.setPresence(false); }, "POST",
            "devices/dev-1/presence", {}, R"({"phone":"off"})", {}},
        {"presence ready",
            [](CorvaneClient& c) -> QCoro::Task<> {
                co_await c.setPresence(true, QStringLiteral("1.4"), QStringLiteral("Desktop PC"));
            },
            "POST", "devices/dev-1/presence", {},
            R"({"phone":"ready","app_version":"1.4","model":"Desktop PC"})", {}},
        {"push, sandbox",
            [](CorvaneClient& c) -> QCoro::Task<> { co_await c.registerPush(QStringLiteral("voip"), true); },
            "PUT", "devices/dev-1/push", {}, R"({"token":"voip","environment":"sandbox"})", {}},
        {"push, production",
            [](CorvaneClient& c) -> QCoro::Task<> { co_await c.registerPush(QStringLiteral("voip"), false); },
            "PUT", "devices/dev-1/push", {}, R"({"token":"voip","environment":"production"})", {}},
        {"push off", [](CorvaneClient& c) -> QCoro::Task<> { co_await c.unregisterPush(); }, "DELETE",
            "devices/dev-1/push", {}, {}, {}},
        {"alert push",
            [key](CorvaneClient& c) -> QCoro::Task<> {
                co_await c.registerAlertPush(QStringLiteral("alerts"), false, key);
            },
            "PUT", "devices/dev-1/alert-push", {},
            R"({"token":"alerts","environment":"production","key":"+/+/AAE="})", {}},
        {"alert push off", [](CorvaneClient& c) -> QCoro::Task<> { co_await c.unregisterAlertPush(); },
            "DELETE", "devices/dev-1/alert-push", {}, {}, {}},
        {"alerts", [](CorvaneClient& c) -> QCoro::Task<> { co_await c.alerts(); }, "GET", "alerts", {}, {},
            R"({"alerts":[],"unseen":0})"},
        {"alerts seen", [](CorvaneClient& c) -> QCoro::Task<> { co_await c.markAlertsSeen(); }, "POST",
            "alerts/seen", {}, {}, {}},
        {"alert deleted",
            [](CorvaneClient& c) -> QCoro::Task<> { co_await c.deleteAlert(QStringLiteral("a1")); }, "DELETE",
            "alerts/a1", {}, {}, {}},
        {"incoming call",
            [](CorvaneClient& c) -> QCoro::Task<> { co_await c.incomingCall(QStringLiteral("c1")); }, "GET",
            "calls/incoming/c1", {}, {}, R"({"call":{"id":"c1","state":"ringing"}})"},
        {"incoming call declined",
            [](CorvaneClient& c) -> QCoro::Task<> { co_await c.deleteIncomingCall(QStringLiteral("c1")); },
            "DELETE", "calls/incoming/c1", {}, {}, {}},
        {"current call", [](CorvaneClient& c) -> QCoro::Task<> { co_await c.currentCall(); }, "GET",
            "calls/current", {}, {}, R"({"call":null})"},
        {"hold", [](CorvaneClient& c) -> QCoro::Task<> { co_await c.hold(); }, "POST", "calls/current/hold",
            {}, {}, callReply},
        {"unhold", [](CorvaneClient& c) -> QCoro::Task<> { co_await c.unhold(); }, "POST",
            "calls/current/unhold", {}, {}, callReply},
        {"park", [](CorvaneClient& c) -> QCoro::Task<> { co_await c.park(); }, "POST", "calls/current/park",
            {}, {}, callReply},
        {"warm transfer",
            [](CorvaneClient& c) -> QCoro::Task<> { co_await c.transfer(QStringLiteral("201"), true); },
            "POST", "calls/current/transfer", {}, R"({"target":"201","mode":"warm"})", callReply},
        {"blind transfer",
            [](CorvaneClient& c) -> QCoro::Task<> { co_await c.transfer(QStringLiteral("201"), false); },
            "POST", "calls/current/transfer", {}, R"({"target":"201","mode":"blind"})", callReply},
        {"transfer completed", [](CorvaneClient& c) -> QCoro::Task<> { co_await c.completeTransfer(); },
            "POST", "calls/current/transfer/complete", {}, {}, callReply},
        {"transfer cancelled", [](CorvaneClient& c) -> QCoro::Task<> { co_await c.cancelTransfer(); }, "POST",
            "calls/current/transfer/cancel", {}, {}, callReply},
        {"console", [](CorvaneClient& c) -> QCoro::Task<> { co_await c.console(); }, "GET", "console", {}, {},
            R"({"mine":{"number":"200","name":"A","has_phone":true},"ringing":[],"talking":[],"parked":[],
                "people":[],"targets":[]})"},
        {"console park",
            [](CorvaneClient& c) -> QCoro::Task<> {
                co_await c.consoleAction(ConsoleAction::park, QStringLiteral("C7"));
            },
            "POST", "console/calls/C7/park", {}, "{}", {}},
        {"console transfer",
            [](CorvaneClient& c) -> QCoro::Task<> {
                co_await c.consoleAction(
                    ConsoleAction::transfer, QStringLiteral("C7"), QStringLiteral("201"));
            },
            "POST", "console/calls/C7/transfer", {}, R"({"ext":"201"})", {}},
        {"phonebook", [](CorvaneClient& c) -> QCoro::Task<> { co_await c.phonebook(); }, "GET", "phonebook",
            {}, {}, R"({"contacts":[],"staff":[]})"},
        {"voicemail", [](CorvaneClient& c) -> QCoro::Task<> { co_await c.voicemail(); }, "GET",
            "voicemail/messages", {}, {}, R"({"messages":[],"new":0,"has_box":true})"},
        {"voicemail audio",
            [](CorvaneClient& c) -> QCoro::Task<> { co_await c.voicemailAudio(QStringLiteral("m1")); }, "GET",
            "voicemail/messages/m1/audio", {}, {}, "RIFF"},
        {"heard", [](CorvaneClient& c) -> QCoro::Task<> { co_await c.setHeard(QStringLiteral("m1"), true); },
            "PATCH", "voicemail/messages/m1", {}, R"({"heard":true})", {}},
        {"claim",
            [](CorvaneClient& c) -> QCoro::Task<> {
                co_await c.setClaimed(QStringLiteral("m1"), true, false);
            },
            "PATCH", "voicemail/messages/m1", {}, R"({"claimed":true})", {}},
        {"claim, confirmed",
            [](CorvaneClient& c) -> QCoro::Task<> {
                co_await c.setClaimed(QStringLiteral("m1"), false, true);
            },
            "PATCH", "voicemail/messages/m1", "confirm=1", R"({"claimed":false})", {}},
        {"delete",
            [](CorvaneClient& c) -> QCoro::Task<> { co_await c.deleteMessage(QStringLiteral("m1"), false); },
            "DELETE", "voicemail/messages/m1", {}, {}, {}},
        {"delete, confirmed",
            [](CorvaneClient& c) -> QCoro::Task<> { co_await c.deleteMessage(QStringLiteral("m1"), true); },
            "DELETE", "voicemail/messages/m1", "confirm=1", {}, {}},
        {"block", [](CorvaneClient& c) -> QCoro::Task<> { co_await c.blockCaller(QStringLiteral("m1")); },
            "POST", "voicemail/messages/m1/block", {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh client per case, so the request log holds only this case's refresh and request.
        makeClient(LinkedDevice {
            QStringLiteral("https://pbx.example.com"), QStringLiteral("dev-1"), QStringLiteral("refresh-0")});
        // An empty reply is served as 204 and any other reply as 200.
        transport->on(c.method, c.route, c.reply.isEmpty() ? 204 : 200, c.reply);
        ASSERT_NO_THROW(run(c.operation(*client)));

        const QList<HTTPRequest> requests = operationRequests();
        // Exactly one request besides the refresh: an operation must not retry or chain calls.
        ASSERT_EQ(requests.size(), 1);
        const HTTPRequest& request = requests.first();
        EXPECT_EQ(request.method, c.method);
        EXPECT_EQ(FakeTransport::routeOf(request), c.route);
        // Cases without a query expect an empty string, which is what QUrl gives when no query is
        // set.
        EXPECT_EQ(request.url.query(QUrl::FullyEncoded), c.query);
        EXPECT_EQ(request.url.host(), QStringLiteral("pbx.example.com"));
        EXPECT_EQ(request.header("Accept"), QByteArray("application/json"));
        EXPECT_EQ(request.header("Authorization"), QByteArray("Bearer access-1"));
        if (c.body) {
            ASSERT_TRUE(request.body);
            // Parsed as objects, so key order and spacing in the sent body don't matter.
            EXPECT_EQ(
                QJsonDocument::fromJson(*request.body).object(), QJsonDocument::fromJson(*c.body).object());
            EXPECT_EQ(request.header("Content-Type"), QByteArray("application/json"));
        } else {
            EXPECT_EQ(request.body, std::nullopt);
            EXPECT_EQ(request.header("Content-Type"), std::nullopt);
        }
    }
}

TEST_F(OperationsTest, RecordRepliesAreDecoded)
{
    transport->on("GET", "me", 200, meReply);
    const kit::Me me = run(client->me());
    EXPECT_EQ(me.extension.number, QStringLiteral("200"));
    EXPECT_EQ(me.console, true);

    transport->on("POST", "calls/current/park", 200,
        R"({"call":{"id":"c1","state":"parked","held_by_me":false,"slot":"701"}})");
    // The park reply's "slot" becomes the last CallStatus field; the fourth is empty because the
    // reply has no value for it.
    EXPECT_EQ(run(client->park()),
        CallStatus(
            QStringLiteral("c1"), CallStatus::State::parked, false, std::nullopt, QStringLiteral("701")));

    transport->on("GET", "calls/incoming/c1", 200,
        R"({"call":{"id":"c1","state":"ringing","from":{"number":"+15550100","name":"Harbour Freight"}}})");
    const kit::IncomingCall incoming = run(client->incomingCall(QStringLiteral("c1")));
    EXPECT_EQ(incoming.phase(), kit::IncomingCall::State::ringing);
    EXPECT_EQ(incoming.from->name, QStringLiteral("Harbour Freight"));

    const QByteArray audio("RIFF\0\0\0\0WAVE", 12);
    // This form of on builds the full reply, so the Content-Type header can be set.
    transport->on("GET", "voicemail/messages/m1/audio", [audio](const HTTPRequest&) {
        return kit::HTTPReply {200, {{"Content-Type", "audio/wav"}}, audio};
    });
    // The audio comes in a file, which goes with the last copy of it.
    std::optional<kit::BodyFile> audioFile = run(client->voicemailAudio(QStringLiteral("m1")));
    const QString path = audioFile->path();
    EXPECT_EQ(support::fileBytes(path), audio);
    // The audio request asks for its body in a file and uses the audio reply limit.
    const HTTPRequest asked = transport->requestsTo("GET", "voicemail/messages/m1/audio").last();
    EXPECT_TRUE(asked.bodyInFile);
    EXPECT_EQ(asked.replyLimit, kit::ReplyLimit::audio);
    // Worked: after audioFile is reset, the copy still holds the file on disk; only once the copy
    // is reset is it deleted.
    std::optional<kit::BodyFile> copy = audioFile;
    audioFile.reset();
    EXPECT_TRUE(QFile::exists(path));
    copy.reset();
    EXPECT_FALSE(QFile::exists(path));

    // An empty 200 reply still yields a file, which is empty.
    transport->on("GET", "voicemail/messages/m2/audio", 200, QByteArray());
    EXPECT_EQ(support::fileBytes(run(client->voicemailAudio(QStringLiteral("m2"))).path()), QByteArray());
}

TEST_F(OperationsTest, ListsAreReadOnAThreadOfTheClientsOwnNotOnTheSharedPool)
{
    // Read on whichever of the shared pool's threads is free, each large list would leave that thread's
    // allocator arena holding what its reading freed. The client reads them all on a thread of its own:
    // even with every thread of the shared pool busy, a list is read.
    QThreadPool& shared = *QThreadPool::globalInstance();
    QSemaphore busy;
    QSemaphore done;
    // One task per pool thread: each signals busy and then blocks on done, so no pool thread is
    // free.
    for (int thread = 0; thread < shared.maxThreadCount(); ++thread)
        shared.start([&busy, &done]() {
            busy.release();
            done.acquire();
        });
    // Up to 5 s to see every thread taken; without this the lists could run before the pool is
    // full and prove nothing.
    ASSERT_TRUE(busy.tryAcquire(shared.maxThreadCount(), 5000));

    transport->on("GET", "phonebook", 200, R"({"contacts":[],"staff":[]})");
    transport->on("GET", "voicemail/messages", 200, R"({"messages":[],"new":0,"has_box":true})");
    // Each run gets a 5-second limit, so a read queued behind the blocked pool ends the wait
    // instead of hanging the test.
    EXPECT_NO_THROW({
        EXPECT_EQ(run(client->phonebook(), std::chrono::seconds(5)), kit::Phonebook());
        EXPECT_EQ(run(client->voicemail(), std::chrono::seconds(5)).messages.size(), 0);
    });
    // Unblock the tasks and wait for them, because they hold references to the two semaphores on
    // this stack frame.
    done.release(shared.maxThreadCount());
    shared.waitForDone();
}

TEST_F(OperationsTest, NoCurrentCallIsNoErrorButAnActionMustReturnTheCall)
{
    // Both a null call and a missing call mean no current call, yet hold must reject the same
    // reply as badReply.
    for (const QByteArray& none : {QByteArray(R"({"call":null})"), QByteArray("{}")}) {
        transport->on("GET", "calls/current", 200, none);
        EXPECT_EQ(run(client->currentCall()), std::nullopt) << none.constData();
        transport->on("POST", "calls/current/hold", 200, none);
        EXPECT_EQ(thrown<CorvaneError>(client->hold()), CorvaneError::badReply()) << none.constData();
    }
    transport->on("GET", "calls/current", 200, R"({"call":{"id":"c1","state":"talking"}})");
    // A call record of this shape is refused as badReply rather than read as no call.
    EXPECT_EQ(thrown<CorvaneError>(client->currentCall()), CorvaneError::badReply());
}

TEST_F(OperationsTest, RepliesWithoutARecordOnlyNeedASuccessStatus)
{
    // Operations that return no record need only a success status: a 204 with no body and a 200
    // with non-JSON both succeed.
    transport->on("POST", "alerts/seen", 204, QByteArray());
    run(client->markAlertsSeen());
    transport->on("POST", "alerts/seen", 200, "not json at all");
    run(client->markAlertsSeen());
    // A 500 with no JSON body gets the code "http_500" and a message built from the status.
    transport->on("POST", "alerts/seen", 500, QByteArray());
    EXPECT_EQ(thrown<CorvaneError>(client->markAlertsSeen()),
        CorvaneError::server(
            500, QStringLiteral("http_500"), QStringLiteral("The server couldn't do that (error 500).")));

    // When the reply carries JSON code and detail, both pass through unchanged into the error.
    transport->on("DELETE", "voicemail/messages/m2", 409,
        R"({"code":"confirm","detail":"Delete this message from the shared Sales mailbox?"})");
    EXPECT_EQ(thrown<CorvaneError>(client->deleteMessage(QStringLiteral("m2"), false)),
        CorvaneError::server(409, QStringLiteral("confirm"),
            QStringLiteral("Delete this message from the shared Sales mailbox?")));
}

TEST_F(OperationsTest, UnreadableRecordRepliesAreBadReplies)
{
    // Console lists missing, an empty alerts body and a null incoming call are each badReply.
    transport->on("GET", "console", 200, R"({"mine":{"number":"200","name":"A","has_phone":true}})");
    EXPECT_EQ(thrown<CorvaneError>(client->console()), CorvaneError::badReply());
    transport->on("GET", "alerts", 200, QByteArray());
    EXPECT_EQ(thrown<CorvaneError>(client->alerts()), CorvaneError::badReply());
    transport->on("GET", "calls/incoming/c1", 200, R"({"call":null})");
    EXPECT_EQ(thrown<CorvaneError>(client->incomingCall(QStringLiteral("c1"))), CorvaneError::badReply());
}

TEST_F(OperationsTest, IdsThatCantBeIncomingCallsAreAnsweredWithoutAsking)
{
    // Empty, 65 characters, a dot, a space, a non-ASCII letter and a slash: each id is reported as
    // an ended call, and declining it succeeds without any request.
    const QString invalid[] = {QString(), QString(65, QLatin1Char('a')), QStringLiteral("a.b"),
        QStringLiteral("a b"), QStringLiteral("\u00e9"), QStringLiteral("../me")};
    for (const QString& id : invalid) {
        const kit::IncomingCall call = run(client->incomingCall(id));
        EXPECT_EQ(call, kit::IncomingCall(id, kit::IncomingCall::State::ended)) << id.toStdString();
        run(client->deleteIncomingCall(id));
    }
    EXPECT_TRUE(transport->requests().isEmpty());

    // Worked: 64 characters is still accepted and sent, one more and nothing is sent.
    const QString longest(64, QLatin1Char('a'));
    transport->on("GET", QStringLiteral("calls/incoming/") + longest, 200,
        QByteArray(R"({"call":{"id":")") + longest.toLatin1() + R"(","state":"answered"}})");
    EXPECT_EQ(run(client->incomingCall(longest)).phase(), kit::IncomingCall::State::answered);
    EXPECT_EQ(transport->requestsTo("GET", QStringLiteral("calls/incoming/") + longest).size(), 1);
}

TEST_F(OperationsTest, DeviceOperationsWithoutALinkSendNothing)
{
    // No link: each device operation, and console, fails with notLinked before anything is sent,
    // not even the token refresh.
    makeClient(std::nullopt);
    const Operation operations[] = {
        [](CorvaneClient& c) -> QCoro::Task<> { co_await c.voiceToken(); },
        [](CorvaneClient& c) -> QCoro::Task<> { co_await c.setPresence(true); },
        [](CorvaneClient& c) -> QCoro::Task<> { co_await c.registerPush(QStringLiteral("t"), false); },
        [](CorvaneClient& c) -> QCoro::Task<> { co_await c.unregisterPush(); },
        [](CorvaneClient& c) -> QCoro::Task<> {
            co_await c.registerAlertPush(QStringLiteral("t"), false, "k");
        },
        [](CorvaneClient& c) -> QCoro::Task<> { co_await c.unregisterAlertPush(); },
        [](CorvaneClient& c) -> QCoro::Task<> { co_await c.console(); },
    };
    for (const Operation& operation : operations)
        EXPECT_EQ(thrown<CorvaneError>(operation(*client)), CorvaneError::notLinked());
    EXPECT_TRUE(transport->requests().isEmpty());
}

// Ids come from the server and from callers: each stays one path segment, so none can steer an
// authorised request to another endpoint.
TEST_F(OperationsTest, IdsStayOnePathSegment)
{
    struct Case {
        Operation operation;
        QByteArray method;
        QString route;
    };
    // Worked encodings: '/' becomes %2F, '?' %3F, '=' %3D, '#' %23, the space %20, and é its UTF-8
    // bytes %C3%A9, so each id stays a single segment.
    const Case cases[] = {
        {[](CorvaneClient& c) -> QCoro::Task<> { co_await c.voicemailAudio(QStringLiteral("../../me")); },
            "GET", "voicemail/messages/..%2F..%2Fme/audio"},
        {[](CorvaneClient& c) -> QCoro::Task<> { co_await c.deleteAlert(QStringLiteral("a1?confirm=1")); },
            "DELETE", "alerts/a1%3Fconfirm%3D1"},
        {[](CorvaneClient& c) -> QCoro::Task<> { co_await c.blockCaller(QStringLiteral("m1#x")); }, "POST",
            "voicemail/messages/m1%23x/block"},
        {[](CorvaneClient& c) -> QCoro::Task<> {
             co_await c.consoleAction(ConsoleAction::answer, QStringLiteral("c1/../../me"));
         },
            "POST", "console/calls/c1%2F..%2F..%2Fme/answer"},
        {[](CorvaneClient& c) -> QCoro::Task<> { co_await c.setHeard(QStringLiteral("caf\u00e9 1"), true); },
            "PATCH", "voicemail/messages/caf%C3%A9%201"},
    };
    for (const Case& c : cases) {
        // GET routes get 200 and the others 204, both with empty bodies.
        transport->on(c.method, c.route, c.method == "GET" ? 200 : 204, QByteArray());
        run(c.operation(*client));
        EXPECT_EQ(transport->requestsTo(c.method, c.route).size(), 1) << c.route.toStdString();
    }

    const qsizetype sent = transport->requests().size();
    // An empty id and the dot segments, which URL path handling would collapse or drop, are
    // refused as badReply with nothing sent.
    for (const char* id : {"", ".", ".."}) {
        EXPECT_EQ(thrown<CorvaneError>(client->deleteMessage(QString::fromLatin1(id), true)),
            CorvaneError::badReply())
            << id;
    }
    EXPECT_EQ(transport->requests().size(), sent);

    // The device id from the link is encoded the same way when it goes into the device routes.
    makeClient(LinkedDevice {
        QStringLiteral("https://pbx.example.com"), QStringLiteral("dev/../1"), QStringLiteral("r")});
    transport->on("POST", "devices/dev%2F..%2F1/presence", 204);
    run(client->setPresence(false));
    EXPECT_EQ(transport->requestsTo("POST", "devices/dev%2F..%2F1/presence").size(), 1);
}
