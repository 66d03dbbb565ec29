// The client over the real network transport, against the simulated PBX on 127.0.0.1.
#include "CorvaneClientProbe.h"
#include "KitPrinters.h"

#include "Office.h"
#include "OfficeApi.h"
#include "PbxServer.h"
#include "VoiceTokenBook.h"
#include "kit/CorvaneClient.h"
#include "kit/MemoryTokenStore.h"
#include "kit/NetworkTransport.h"
#include "kit/TransportError.h"
#include "support/Compressed.h"
#include "support/FileBytes.h"
#include "support/RunTask.h"
#include "support/StreamingServer.h"
#include "support/TemporaryFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHttpServer>
#include <QJsonDocument>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>
#include <unistd.h>

using kit::CorvaneClientProbe;
using kit::CorvaneError;
using kit::HTTPReply;
using support::run;
using support::thrown;

namespace {

// Each test gets a simulated PBX on a free port and a client over the real network transport with
// an in-memory token store. The client's clock returns the fixture's `now`, so a test moves time
// by assigning to it.
class ClientOverNetworkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Port 0 lets the system pick a free port, so parallel runs and other programs on the
        // machine do not clash.
        ASSERT_TRUE(pbx.listen(0));
        auto memory = std::make_unique<kit::MemoryTokenStore>();
        // Taken before the move, since the unique_ptr is empty afterwards; the client owns the
        // store, and this pointer only reads it.
        store = memory.get();
        client = std::make_unique<kit::CorvaneClient>(
            std::make_unique<kit::NetworkTransport>(), std::move(memory), [this]() { return now; });
        // A route that tells which device the bearer token belongs to.
        pbx.http().route(
            "/api/v1/whoami", QHttpServerRequest::Method::Get, [this](const QHttpServerRequest& request) {
                // Going through pbx.answer with the method and route lets failures scripted for
                // "GET whoami" replace this route's answer, as they do for the PBX's own routes.
                return pbx.answer("GET", "whoami", [this, &request]() {
                    // When the request's authorisation names no device, the route answers 401 with
                    // no body.
                    const std::optional<QString> device = pbx.authorisedDevice(request);
                    return device ? QHttpServerResponse(QJsonObject {{"device_id", *device}})
                                  : QHttpServerResponse(QHttpServerResponse::StatusCode::Unauthorized);
                });
            });
    }

    void enrollWithLink()
    {
        // A fresh enrolment token is issued on each call. The ASSERT here returns only from this
        // helper, so a caller goes on running after a failed parse.
        const auto link = kit::EnrollmentLink::fromUrl(pbx.enrollmentLink(pbx.issueEnrollmentToken()));
        ASSERT_TRUE(link);
        run(client->enroll(*link, kit::DeviceKind::macos, "Front desk", "0.1.0", "Linux PC"));
    }

    QString whoami()
    {
        // Sent through the client's authorised path, so a token past its lifetime is refreshed
        // first. An empty string comes back when the body has no device_id.
        const HTTPReply reply = run(CorvaneClientProbe::send(*client, "GET", "whoami"));
        return QJsonDocument::fromJson(reply.body).object().value("device_id").toString();
    }

    VoiceTokenBook voiceTokens;
    PbxServer pbx {voiceTokens};
    // The real time at the fixture's creation; tests add to it to pass the token's lifetime
    // without waiting.
    QDateTime now = QDateTime::currentDateTimeUtc();
    kit::MemoryTokenStore* store = nullptr;
    std::unique_ptr<kit::CorvaneClient> client;
};

TEST_F(ClientOverNetworkTest, EnrolRefreshAndUnlinkEndToEnd)
{
    enrollWithLink();
    // After enrolment the store holds the link: its server is the PBX's URL as text, and its
    // device is one the PBX recorded with the details given.
    const std::optional<kit::LinkedDevice> enrolled = store->load();
    ASSERT_TRUE(enrolled);
    EXPECT_EQ(enrolled->server, pbx.url().toString());
    const std::optional<PbxServer::Device> device = pbx.device(enrolled->deviceID);
    ASSERT_TRUE(device);
    EXPECT_EQ(device->kind, "macos");
    EXPECT_EQ(device->label, "Front desk");
    EXPECT_EQ(device->appVersion, "0.1.0");
    EXPECT_EQ(device->model, "Linux PC");
    EXPECT_EQ(whoami(), enrolled->deviceID);

    // Past the token's lifetime the client refreshes; the refresh token rotates.
    now = now.addSecs(3600);
    // The device is unchanged but the stored refresh token differs, so the rotated token was
    // saved.
    EXPECT_EQ(whoami(), enrolled->deviceID);
    EXPECT_NE(store->load()->refreshToken, enrolled->refreshToken);

    // unlink removes the device on the PBX and clears both the store and the client's current
    // link.
    run(client->unlink());
    EXPECT_FALSE(pbx.device(enrolled->deviceID));
    EXPECT_FALSE(store->load());
    EXPECT_FALSE(client->currentLink());
}

TEST_F(ClientOverNetworkTest, EnrolmentCodeWorksOnce)
{
    // The code is typed with spaces around it, which fromTyped trims. The first enrolment uses it
    // up, and a second fails with 401 invalid_enrollment without adding a device.
    const QString code = pbx.issueEnrollmentCode();
    const auto link = kit::EnrollmentLink::fromTyped(pbx.url().toString(), " " + code + " ");
    ASSERT_TRUE(link);
    run(client->enroll(*link, kit::DeviceKind::macos, "L", "1", "M"));
    EXPECT_EQ(pbx.devices().size(), 1);

    const CorvaneError again
        = thrown<CorvaneError>(client->enroll(*link, kit::DeviceKind::macos, "L", "1", "M"));
    EXPECT_EQ(again.status(), 401);
    EXPECT_EQ(again.code(), "invalid_enrollment");
    EXPECT_EQ(pbx.devices().size(), 1);
}

TEST_F(ClientOverNetworkTest, BodilessPostCarriesAcceptAndAuthorizationButNoContentType)
{
    // Holds the headers of the latest request to the probe route; each request overwrites them.
    QList<std::pair<QByteArray, QByteArray>> seen;
    pbx.http().route(
        "/api/v1/probe", QHttpServerRequest::Method::Post, [&seen](const QHttpServerRequest& request) {
            seen = request.headers();
            return QHttpServerResponse(QHttpServerResponse::StatusCode::NoContent);
        });
    enrollWithLink();
    // Header names compare without regard to case, as HTTP field names do; the first match is
    // returned.
    const auto header = [&seen](const QByteArray& name) -> std::optional<QByteArray> {
        for (const auto& [key, value] : seen) {
            if (key.compare(name, Qt::CaseInsensitive) == 0)
                return value;
        }
        return std::nullopt;
    };

    // A POST with no body carries Accept and a Bearer Authorization but no Content-Type; sent
    // again with "{}", it gains application/json.
    EXPECT_EQ(run(CorvaneClientProbe::send(*client, "POST", "probe")).status, 204);
    EXPECT_EQ(header("Accept"), "application/json");
    ASSERT_TRUE(header("Authorization"));
    EXPECT_TRUE(header("Authorization")->startsWith("Bearer "));
    EXPECT_FALSE(header("Content-Type"));

    run(CorvaneClientProbe::send(*client, "POST", "probe", QByteArray("{}")));
    EXPECT_EQ(header("Content-Type"), "application/json");
}

TEST_F(ClientOverNetworkTest, ErrorStatusesArriveWithTheirBodies)
{
    enrollWithLink();
    // The PBX refuses the delete with 409. unlink still forgets the link locally, and the error
    // carries the status, code and detail from the reply body.
    pbx.failures().fail("DELETE", "devices/*", {409, R"({"code":"busy","detail":"Line busy"})", 1});
    const CorvaneError busy = thrown<CorvaneError>(client->unlink());
    EXPECT_EQ(busy, CorvaneError::server(409, "busy", "Line busy"));
    EXPECT_FALSE(client->currentLink());

    // A refresh refused with 401 (and a WWW-Authenticate header) forgets the link.
    enrollWithLink();
    now = now.addSecs(3600);
    // With the clock past the token's lifetime the request needs a refresh. A refresh refused with
    // 401 ends as notLinked and empties the store.
    pbx.failures().fail("POST", "auth/token/refresh", {401, R"({"code":"revoked","detail":"Revoked"})", 1});
    EXPECT_EQ(
        thrown<CorvaneError>(CorvaneClientProbe::send(*client, "GET", "whoami")), CorvaneError::notLinked());
    EXPECT_FALSE(store->load());

    enrollWithLink();
    // A 500 from the route itself comes back as a reply rather than a throw; requireSuccess is
    // what turns it into an error.
    pbx.failures().fail("GET", "whoami", {500, "", 1});
    const HTTPReply reply = run(CorvaneClientProbe::send(*client, "GET", "whoami"));
    EXPECT_EQ(reply.status, 500);
    EXPECT_THROW(CorvaneClientProbe::requireSuccess(reply), CorvaneError);
}

TEST_F(ClientOverNetworkTest, RedirectsAreFollowedWithinTheSameOriginOnly)
{
    // A second server on another port stands for another origin. Its hit counter shows whether any
    // request ever reached it.
    QHttpServer elsewhere;
    int elsewhereHits = 0;
    elsewhere.route("/api/v1/<arg>", [&elsewhereHits](const QString&, const QHttpServerRequest&) {
        ++elsewhereHits;
        return QHttpServerResponse(QJsonObject {});
    });
    // listen gives back the port chosen, or 0 if it could not listen.
    const quint16 elsewherePort = elsewhere.listen(QHostAddress::LocalHost, 0);
    ASSERT_NE(elsewherePort, 0);
    // Builds a 307 redirect, which keeps the method, to the given Location.
    const auto redirect = [](const QString& location) {
        QHttpServerResponse response(QHttpServerResponse::StatusCode::TemporaryRedirect);
        response.setHeader("Location", location.toUtf8());
        return response;
    };
    pbx.http().route("/api/v1/moved-here", QHttpServerRequest::Method::Get,
        [&redirect](const QHttpServerRequest&) { return redirect("/api/v1/whoami"); });
    pbx.http().route("/api/v1/moved-away", QHttpServerRequest::Method::Get,
        [&redirect, elsewherePort](const QHttpServerRequest&) {
            return redirect(QStringLiteral("http://127.0.0.1:%1/api/v1/whoami").arg(elsewherePort));
        });
    enrollWithLink();

    // A relative Location stays on the PBX's origin and is followed. The reply is whoami's answer
    // with this device's id, so the Authorization header went along.
    const HTTPReply followed = run(CorvaneClientProbe::send(*client, "GET", "moved-here"));
    EXPECT_EQ(followed.status, 200);
    EXPECT_EQ(QJsonDocument::fromJson(followed.body).object().value("device_id").toString(),
        store->load()->deviceID);

    // An absolute Location on another port is another origin. The transport throws a transport
    // error without contacting it, and the link is kept.
    EXPECT_THROW(run(CorvaneClientProbe::send(*client, "GET", "moved-away")), kit::TransportError);
    EXPECT_EQ(elsewhereHits, 0);
    EXPECT_TRUE(client->currentLink());
}

// The client against the simulated office, whose routes answer whatever body a test gives them.
class ClientOfTheOfficeTest : public ClientOverNetworkTest {
protected:
    void SetUp() override
    {
        ClientOverNetworkTest::SetUp();
        // The office's routes go on the same PBX before enrolment, sharing its voice token book.
        OfficeApi::install(pbx, office, voiceTokens);
        enrollWithLink();
    }

    // `record` with a key no record reads, holding text until the body is about `bytes` long.
    static QByteArray padded(QJsonObject record, qint64 bytes)
    {
        // The compact JSON ends up slightly longer than `bytes`. padded(record, 2 MiB) adds
        // 2,097,152 'x' characters plus the key and quotes to the record's own text.
        record.insert("padding", QString(bytes, 'x'));
        return QJsonDocument(record).toJson(QJsonDocument::Compact);
    }

    // The phonebook of a large office: 20,000 contacts and 2,000 staff, some 3 MiB.
    static kit::Phonebook largePhonebook()
    {
        kit::Phonebook phonebook;
        for (int i = 0; i < 20000; ++i) {
            phonebook.contacts.append(
                {QStringLiteral("c-%1").arg(i), QStringLiteral("Contact %1 Lee-Marchetti").arg(i),
                    QStringLiteral("+1555%1").arg(i, 7, 10, QLatin1Char('0')),
                    QStringLiteral("Accounts payable, Acme Corporation")});
        }
        for (int i = 0; i < 2000; ++i) {
            phonebook.staff.append({QStringLiteral("Staff member %1").arg(i), QString::number(1000 + i),
                QStringLiteral("+1666%1").arg(i, 7, 10, QLatin1Char('0'))});
        }
        return phonebook;
    }

    Office office;
};

TEST_F(ClientOfTheOfficeTest, EachReplyMayHoldWhatItCarriesAndNoMore)
{
    constexpr qint64 pastARecord = 2 * 1024 * 1024;
    const kit::Phonebook phonebook = largePhonebook();
    const QByteArray phonebookBody = QJsonDocument(phonebook.toJson()).toJson(QJsonDocument::Compact);
    // The phonebook must exceed ReplyLimit::record, so reading it shows the phonebook route has a
    // larger limit. 17 MiB of padding then goes past that larger limit.
    ASSERT_GT(phonebookBody.size(), kit::ReplyLimit::record);
    const QByteArray audio(3 * 1024 * 1024, 'a');
    struct Case {
        const char* name;
        QString route;
        QByteArray body;
        // Fetches the route's record and tells whether it is the one expected.
        std::function<bool()> fetch;
        bool fits;
    };
    // Rows with `fits` must read the record back equal despite the padding, so the padding key is
    // ignored. The other rows must throw badReply. A current call padded to 2 MiB is refused while
    // the console, mailbox and alerts at that size are read, so each route has a limit of its own.
    const Case cases[] = {
        {"a large office's phonebook", "phonebook", phonebookBody,
            [this, &phonebook]() { return run(client->phonebook()) == phonebook; }, true},
        {"a phonebook past the lists' limit", "phonebook", padded(phonebook.toJson(), 17 * 1024 * 1024),
            [this]() { return run(client->phonebook()).contacts.isEmpty(); }, false},
        {"a console past a record's limit", "console", padded(office.console().toJson(), pastARecord),
            [this]() { return run(client->console()) == office.console(); }, true},
        {"a mailbox past a record's limit", "voicemail/messages",
            padded(office.voicemail().toJson(), pastARecord),
            [this]() { return run(client->voicemail()) == office.voicemail(); }, true},
        {"alerts past a record's limit", "alerts", padded(office.alerts().toJson(), pastARecord),
            [this]() { return run(client->alerts()) == office.alerts(); }, true},
        {"a message's audio past a record's limit", "voicemail/messages/*/audio", audio,
            [this, &audio]() {
                return support::fileBytes(run(client->voicemailAudio("m-1")).path()) == audio;
            },
            true},
        {"the current call past a record's limit", "calls/current",
            padded(QJsonObject {{"call", QJsonValue::Null}}, pastARecord),
            [this]() { return !run(client->currentCall()).has_value(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The route answers this body in place of its work.
        pbx.failures().fail("GET", c.route, {200, c.body, 1});
        if (c.fits) {
            // Wrapping EXPECT_TRUE in EXPECT_NO_THROW records a throw as a failure of this row
            // rather than ending the test.
            EXPECT_NO_THROW(EXPECT_TRUE(c.fetch()));
            continue;
        }
        // A fetch that returns instead of throwing is a failure. An exception other than
        // CorvaneError escapes and fails the test.
        try {
            c.fetch();
            ADD_FAILURE() << "the reply was read";
        } catch (const CorvaneError& error) {
            EXPECT_EQ(error, CorvaneError::badReply());
        }
    }
    // The link is kept: the next reply of a sound size is read.
    EXPECT_EQ(run(client->console()), office.console());
}

TEST(NetworkTransport, DestroyingTheClientEndsItsOperations)
{
    // A server that never answers keeps the token refresh, and the request waiting for it, in flight.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    // The stored link points at a server that accepts connections and never answers, so the
    // request cannot finish by itself.
    auto client = std::make_unique<kit::CorvaneClient>(std::make_unique<kit::NetworkTransport>(),
        std::make_unique<kit::MemoryTokenStore>(
            kit::LinkedDevice {QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort()), "dev-1", "r"}),
        []() { return QDateTime::currentDateTimeUtc(); });
    // The task is kept, not awaited. The wait until the server has a pending connection shows the
    // request reached the network before the client goes.
    auto pending = CorvaneClientProbe::send(*client, "GET", "me");
    ASSERT_TRUE(QTest::qWaitFor([&silent]() { return silent.hasPendingConnections(); }));

    // Destroying the client must end the pending task with OperationCanceledError rather than
    // leave it waiting.
    client.reset();
    EXPECT_EQ(thrown<kit::TransportError>(std::move(pending)).code(), QNetworkReply::OperationCanceledError);
}

TEST(NetworkTransport, RequestsThatGetNoHttpReplyFail)
{
    kit::NetworkTransport transport;

    // A server that accepts the connection and never answers: the transfer timeout ends the wait.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    kit::HTTPRequest request;
    request.url = QUrl(QStringLiteral("http://127.0.0.1:%1/api/v1/me").arg(silent.serverPort()));
    request.method = "GET";
    // The 300 ms timeout bounds the wait on the silent server; only the kind of error is checked,
    // not its code.
    request.timeout = std::chrono::milliseconds(300);
    EXPECT_THROW(run(transport.send(request)), kit::TransportError);

    // Nobody listening.
    const quint16 closedPort = silent.serverPort();
    silent.close();
    request.url.setPort(closedPort);
    EXPECT_EQ(
        thrown<kit::TransportError>(transport.send(request)).code(), QNetworkReply::ConnectionRefusedError);
}

// ---- Replies larger than the request allows -----------------------------------------------------------

TEST(NetworkTransport, RepliesLargerThanTheRequestAllowsAreGivenUpAtOnce)
{
    using support::StreamingServer;
    using Framing = StreamingServer::Framing;
    // 256 KiB is the request's reply limit in every row.
    constexpr qint64 limit = 256 * 1024;
    constexpr qint64 endless = StreamingServer::kEndless;
    // What the connection can have taken beyond the limit before the client went away: the kernel's
    // socket buffers on both sides, and what the server had written ahead.
    constexpr qint64 inFlight = 16LL * 1024 * 1024;
    struct Case {
        const char* name;
        Framing framing;
        qint64 size;
        qint64 announced;
        bool fits;
    };
    // Each framing is tried at the limit, which must be read, one byte past it and without end. In
    // the first row the server announces 300,000,000 bytes while sending without end.
    const Case cases[] = {
        {"a huge length announced", Framing::announced, endless, 300LL * 1000 * 1000, false},
        {"one byte more announced", Framing::announced, limit + 1, -1, false},
        {"the limit announced", Framing::announced, limit, -1, true},
        {"endless chunks", Framing::chunked, endless, -1, false},
        {"chunks one byte past the limit", Framing::chunked, limit + 1, -1, false},
        {"chunks up to the limit", Framing::chunked, limit, -1, true},
        {"endless bytes until the server closes", Framing::untilClose, endless, -1, false},
        {"one byte past the limit until the server closes", Framing::untilClose, limit + 1, -1, false},
        {"the limit until the server closes", Framing::untilClose, limit, -1, true},
    };
    const QString path = QStringLiteral("/api/v1/calls/current");
    kit::NetworkTransport transport;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StreamingServer server;
        server.serve(path, {c.framing, {}, c.size, c.announced});
        kit::HTTPRequest request;
        request.url = server.url(path);
        request.method = "GET";
        request.replyLimit = limit;
        if (c.fits) {
            // A reply that fits carries the server's filler: exactly `limit` bytes of 'x'.
            EXPECT_EQ(run(transport.send(request)).body, QByteArray(limit, 'x'));
            continue;
        }
        // A refused reply must be dropped early. The server may have handed over at most the limit
        // plus 16 MiB of buffering, so an endless body shows the transport stopped reading rather
        // than drained it.
        EXPECT_EQ(thrown<CorvaneError>(transport.send(request)), CorvaneError::badReply());
        EXPECT_LT(server.bodyBytesTaken(), limit + inFlight);
    }
}

// ---- Bodies in a content coding ----------------------------------------------------------------------

// A compression bomb: 300 MB of zeros, some 300 KB coded.
constexpr qint64 kBombSize = 300LL * 1000 * 1000;

TEST(NetworkTransport, BodiesInAContentCodingAreRefusedAndNeverInflated)
{
    using support::StreamingServer;
    using Framing = StreamingServer::Framing;
    // Bodies are asked for as they are. One coded all the same is refused as a reply this app doesn't
    // understand: never inflated (which would hold up the thread reading it), never cut short and handed
    // on as a success. A small, well-formed compressed reply is refused the same way: nothing here
    // decodes a content coding.
    const QByteArray json = R"({"call":null})";
    struct Case {
        const char* name;
        Framing framing;
        QByteArray coding;
        QByteArray bytes;
        bool refused;
    };
    // Each coded body is refused whatever its framing, small or huge. "identity, gzip" still names
    // a coding and is refused. "Identity" with a capital is accepted as no coding, so the name
    // compares without regard to case.
    const Case cases[] = {
        {"a gzip bomb", Framing::announced, "gzip", support::compressed("gzip", {}, kBombSize), true},
        {"a deflate bomb, chunked", Framing::chunked, "deflate",
            support::compressed("deflate", {}, kBombSize), true},
        {"a small gzip reply", Framing::announced, "gzip", support::compressed("gzip", json), true},
        {"a small deflate reply", Framing::untilClose, "deflate", support::compressed("deflate", json), true},
        {"the coding named twice", Framing::announced, "identity, gzip", support::compressed("gzip", json),
            true},
        {"identity named", Framing::announced, "Identity", json, false},
    };
    const QString path = QStringLiteral("/api/v1/calls/current");
    kit::NetworkTransport transport;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty coded body would leave the refusal untested.
        ASSERT_FALSE(c.bytes.isEmpty());
        StreamingServer server;
        StreamingServer::Body body = StreamingServer::Body::of(c.framing, c.bytes);
        body.contentEncoding = c.coding;
        server.serve(path, body);
        kit::HTTPRequest request;
        request.url = server.url(path);
        request.method = "GET";
        // The same request goes once to memory and once to a file, so both ways of reading a body
        // are checked.
        for (const bool inFile : {false, true}) {
            SCOPED_TRACE(inFile ? "into a file" : "into memory");
            request.bodyInFile = inFile;
            if (c.refused) {
                EXPECT_EQ(thrown<CorvaneError>(transport.send(request)), CorvaneError::badReply());
            } else {
                const HTTPReply reply = run(transport.send(request));
                // In a file the body comes back only in the file; in memory it comes back in
                // `body`.
                EXPECT_EQ(inFile ? support::fileBytes(reply.file->path()) : reply.body, json);
            }
            // Every request names identity as its acceptable coding; the check matches the header
            // in lowercase, as the server's recorded head shows it.
            EXPECT_TRUE(server.lastRequestHead(path).contains("\r\naccept-encoding: identity"));
        }
    }
}

// ---- Bodies that go into a file -----------------------------------------------------------------------

TEST(NetworkTransport, ABodyAskedForInAFileComesInOneThatOnlyTheUserCanReadAndThatGoesWithTheReply)
{
    using support::StreamingServer;
    using Framing = StreamingServer::Framing;
    // Body files are expected inside this folder, and it must be empty once the replies are gone.
    support::TemporaryFolder temporary;
    // Larger than the little the transport reads at a time, and different all along.
    QByteArray start;
    // Each 8-byte block is i in base 36, right-justified with dots. Every block differs, so a
    // chunk dropped, repeated or misplaced changes the file; 393,216 blocks make 3 MiB.
    for (int i = 0; i < 3 * 1024 * 1024 / 8; ++i)
        start.append(QByteArray::number(i, 36).rightJustified(8, '.'));
    // 12,345 more bytes follow the distinct start; the server fills them with 'x'.
    const qint64 size = start.size() + 12345;
    const QString path = QStringLiteral("/api/v1/voicemail/messages/m1/audio");
    kit::NetworkTransport transport;
    for (const Framing framing : {Framing::announced, Framing::chunked, Framing::untilClose}) {
        SCOPED_TRACE(int(framing));
        StreamingServer server;
        server.serve(path, {framing, start, size});
        kit::HTTPRequest request;
        request.url = server.url(path);
        request.method = "GET";
        // The audio limit leaves room for the body of a little over 3 MiB.
        request.replyLimit = kit::ReplyLimit::audio;
        request.bodyInFile = true;
        std::optional<HTTPReply> reply = run(transport.send(request));
        EXPECT_EQ(reply->status, 200);
        EXPECT_TRUE(reply->body.isEmpty());
        ASSERT_TRUE(reply->file);
        const QString file = reply->file->path();
        EXPECT_EQ(QFileInfo(file).absolutePath(), QDir(temporary.path()).absolutePath());
        EXPECT_EQ(support::fileBytes(file), start + QByteArray(size - start.size(), 'x'));
        // Any bit beyond owner read and write fails: no group, other or execute permission.
        EXPECT_EQ(QFile::permissions(file)
                & ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
            QFile::Permissions());
        // Resetting the optional destroys the reply and its BodyFile, which must delete the file.
        reply.reset();
        EXPECT_FALSE(QFile::exists(file));
    }
    EXPECT_EQ(temporary.files(), QStringList());
}

TEST(NetworkTransport, ABodyAskedForInAFileKeepsToItsLimitsAndLeavesNoFileWhenItFails)
{
    using support::StreamingServer;
    using Framing = StreamingServer::Framing;
    support::TemporaryFolder temporary;
    constexpr qint64 limit = 256 * 1024;
    constexpr qint64 endless = StreamingServer::kEndless;
    // What the connection can have taken beyond the limit before the client went away.
    constexpr qint64 inFlight = 16LL * 1024 * 1024;
    const QByteArray problem = R"({"code":"gone","detail":"That message is no longer there."})";
    struct Case {
        const char* name;
        StreamingServer::Body body;
        // The status the reply comes with, and its body; none: refused as a bad reply.
        std::optional<int> status;
        QByteArray bytes;
    };
    // Only a 2xx body goes to a file. An error status keeps its body in memory, and an error body
    // past a record's limit is refused even when the request's limit is the audio one.
    const Case cases[] = {
        {"the limit", {Framing::untilClose, {}, limit}, 200, {}},
        {"past the limit, announced", {Framing::announced, {}, endless, 300LL * 1000 * 1000}, {}, {}},
        {"past the limit, chunked", {Framing::chunked, {}, endless}, {}, {}},
        {"past the limit, until the server closes", {Framing::untilClose, {}, limit + 1}, {}, {}},
        {"a coded body", {Framing::announced, support::compressed("gzip", "RIFF"), -1, -1, "gzip"}, {}, {}},
        {"an error's record", {Framing::announced, problem, problem.size(), -1, {}, 404}, 404, problem},
        {"an error's body past a record's limit",
            {Framing::chunked, {}, kit::ReplyLimit::record + 1, -1, {}, 500}, {}, {}},
    };
    const QString path = QStringLiteral("/api/v1/voicemail/messages/m1/audio");
    kit::NetworkTransport transport;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StreamingServer server;
        StreamingServer::Body body = c.body;
        // A negative size means the body is exactly `start`, so the coded and error rows send just
        // their bytes.
        if (body.size < 0)
            body.size = body.start.size();
        server.serve(path, body);
        kit::HTTPRequest request;
        request.url = server.url(path);
        request.method = "GET";
        // 200 rows get the small limit to test it. The other rows get the audio limit, so a
        // refused error body shows the record limit applies to errors.
        request.replyLimit = c.body.status == 200 ? limit : kit::ReplyLimit::audio;
        request.bodyInFile = true;
        if (c.status) {
            const HTTPReply reply = run(transport.send(request));
            EXPECT_EQ(reply.status, *c.status);
            if (*c.status == 200) {
                ASSERT_TRUE(reply.file);
                EXPECT_EQ(support::fileBytes(reply.file->path()), QByteArray(limit, 'x'));
            } else {
                EXPECT_FALSE(reply.file);
                EXPECT_EQ(reply.body, c.bytes);
            }
        } else {
            EXPECT_EQ(thrown<CorvaneError>(transport.send(request)), CorvaneError::badReply());
            // As in memory, a refused body must stop the download within the limit plus 16 MiB of
            // buffering.
            EXPECT_LT(server.bodyBytesTaken(), request.replyLimit + inFlight);
        }
        // A refused reply must not leave a partial file in the folder.
        EXPECT_EQ(temporary.files(), QStringList()) << "a file was left behind";
    }
}

TEST(NetworkTransport, ClosingTheTransportEndsItsFileRequestsAndLeavesNoFile)
{
    support::TemporaryFolder temporary;
    // A server that sends the start of a long body, then nothing more.
    QTcpServer stalling;
    ASSERT_TRUE(stalling.listen(QHostAddress::LocalHost, 0));
    QTcpSocket* connection = nullptr;
    // On connection it sends a head announcing 50,000,000 bytes but only 100,000 of them, so the
    // transfer stays open mid-body.
    QObject::connect(&stalling, &QTcpServer::newConnection, &stalling, [&stalling, &connection]() {
        connection = stalling.nextPendingConnection();
        connection->write("HTTP/1.1 200 OK\r\nContent-Length: 50000000\r\n\r\n" + QByteArray(100000, 'a'));
    });
    auto transport = std::make_unique<kit::NetworkTransport>();
    kit::HTTPRequest request;
    request.url = QUrl(
        QStringLiteral("http://127.0.0.1:%1/api/v1/voicemail/messages/m1/audio").arg(stalling.serverPort()));
    request.method = "GET";
    request.replyLimit = kit::ReplyLimit::audio;
    request.bodyInFile = true;
    auto pending = transport->send(request);
    // The start of the body is on its way.
    ASSERT_TRUE(QTest::qWaitFor([&connection]() { return connection && connection->bytesToWrite() == 0; }));

    // Destroying the transport while the body is arriving must cancel the request and delete the
    // partly written file.
    transport.reset();
    EXPECT_EQ(thrown<kit::TransportError>(std::move(pending)).code(), QNetworkReply::OperationCanceledError);
    EXPECT_EQ(temporary.files(), QStringList());
}

// ---- The end of the application, seen from a process of its own ------------------------------------

// The argument that makes ItsSessionEndsWhenTheApplicationQuits play the program that quits.
const QString quittingFlag = QStringLiteral("--quit-with-a-request-in-flight");
// How many of the senders that nobody waits for heard the end of their requests.
int sendersThatHeardTheEnd = 0;

// Sends a request and forgets it, like a report nobody waits for: its coroutine alone keeps the
// transport alive until the answer comes.
QCoro::Task<> sendAndForget(std::shared_ptr<kit::NetworkTransport> transport, kit::HTTPRequest request)
{
    try {
        // The transport is a parameter, so the suspended coroutine's frame keeps it alive. A
        // TransportError, including cancellation, is swallowed so the count still rises.
        co_await transport->send(std::move(request));
    } catch (const kit::TransportError&) {
    }
    // Counts both a reply and a cancellation; any other exception ends the coroutine without
    // counting.
    ++sendersThatHeardTheEnd;
}

// Whether one of Qt's HTTP threads, or the transport's thread for bodies in files, still runs in this
// process.
bool networkThreadRuns()
{
    // Linux lists a process's threads under /proc/self/task. Each "comm" holds a thread's name cut
    // to 15 characters, hence "QNetworkAccessM".
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile name(tasks.filePath(task + QStringLiteral("/comm")));
        // A thread that ended between listing and opening reads as empty and is not counted.
        const QByteArray comm = name.open(QIODevice::ReadOnly) ? name.readAll() : QByteArray();
        if (comm.startsWith("QNetworkAccessM") || comm.startsWith("FileReplies"))
            return true;
    }
    return false;
}

// Runs once the application has gone: the process fails unless the requests were ended and their HTTP
// threads stopped with the application. A thread that has stopped may take the system a moment to clear.
void checkNothingOutlivedTheApplication()
{
    bool threadRuns = networkThreadRuns();
    // Looks up to 500 times, 10 ms apart: about 5 seconds in all.
    for (int look = 0; threadRuns && look < 500; ++look) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        threadRuns = networkThreadRuns();
    }
    // _exit ends the process at once with status 3, which the parent reports; calling exit from
    // within an atexit handler is undefined.
    if (sendersThatHeardTheEnd != 2 || threadRuns)
        _exit(3);
}

TEST(NetworkTransport, ItsSessionEndsWhenTheApplicationQuits)
{
    // In the child, the test starts two requests and returns with both still in flight. The check
    // registered with atexit runs when the process exits normally.
    if (QCoreApplication::arguments().contains(quittingFlag)) {
        // A server that never answers, and lives as long as the application.
        auto* silent = new QTcpServer(QCoreApplication::instance());
        ASSERT_TRUE(silent->listen(QHostAddress::LocalHost, 0));
        kit::HTTPRequest request;
        request.url = QUrl(QStringLiteral("http://127.0.0.1:%1/api/v1/presence").arg(silent->serverPort()));
        request.method = "POST";
        request.body = QByteArray("{}");
        request.timeout = std::chrono::minutes(5);
        // Once this scope ends, only the two senders' coroutines hold the transport.
        const auto transport = std::make_shared<kit::NetworkTransport>();
        sendAndForget(transport, request);
        // And one whose body would go into a file.
        kit::HTTPRequest audio = request;
        audio.url.setPath(QStringLiteral("/api/v1/voicemail/messages/m1/audio"));
        audio.method = "GET";
        // The copy becomes a GET without a body, whose reply would be written to a file.
        audio.body.reset();
        audio.bodyInFile = true;
        sendAndForget(transport, audio);
        int connections = 0;
        // Accepts connections as they arrive until both requests have connected, so both are
        // really on the network.
        ASSERT_TRUE(QTest::qWaitFor([silent, &connections]() {
            while (silent->hasPendingConnections()) {
                silent->nextPendingConnection();
                ++connections;
            }
            return connections == 2;
        }));
        // Neither sender has heard an end yet, so any increase seen at exit comes from the
        // application ending.
        ASSERT_EQ(sendersThatHeardTheEnd, 0);
        std::atexit(checkNothingOutlivedTheApplication);
        return;
    }

    // The parent runs this same executable, filtered to this one test with the flag, so the
    // application's end is watched from outside.
    QProcess quitting;
    quitting.start(QCoreApplication::applicationFilePath(),
        {QStringLiteral("--gtest_filter=NetworkTransport.ItsSessionEndsWhenTheApplicationQuits"),
            quittingFlag});
    // Up to 60 seconds for the child to finish.
    ASSERT_TRUE(quitting.waitForFinished(60000));
    const QByteArray output = quitting.readAllStandardOutput();
    // The child's own summary must show the test passed. An exit code of 0 then means the check at
    // exit found both senders ended and no network thread left.
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
    EXPECT_EQ(quitting.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(quitting.exitCode(), 0) << "the request or its HTTP thread outlived the application";
}

} // namespace
