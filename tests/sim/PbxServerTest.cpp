// The simulated PBX's device routes: enrolment, token refresh and rotation, device deletion, bearer
// checks and injected failures, spoken to over HTTP on 127.0.0.1.
#include "PbxServer.h"
#include "VoiceTokenBook.h"
#include "kit/EnrollmentLink.h"
#include "kit/NetworkTransport.h"
#include "support/QtPrinters.h"
#include "support/RunTask.h"

#include <QHttpServer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

#include <gtest/gtest.h>

using support::run;

namespace {

// Each test uses a fresh server with its own token book, listening before the test runs. Requests
// go through the real network transport to the address given by url().
class PbxServerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(pbx.listen(0)); }

    // body is empty when the reply isn't a JSON object. authenticate holds the WWW-Authenticate
    // header, if any.
    struct Answer {
        int status = 0;
        QJsonObject body;
        QByteArray authenticate;
    };

    Answer request(const QByteArray& method, const QString& path,
        const std::optional<QJsonObject>& body = std::nullopt, const QString& bearer = {})
    {
        kit::HTTPRequest request;
        // The path is absolute, so it replaces any path on the server URL. path is used raw, which
        // is why callers percent-encode ids themselves.
        request.url = pbx.url().resolved(QUrl("/api/v1/" + path));
        request.method = method;
        // A JSON content type and a body are sent only when a body is given, and the bearer header
        // only when a token is given.
        if (body) {
            request.body = QJsonDocument(*body).toJson(QJsonDocument::Compact);
            request.setHeader("Content-Type", "application/json");
        }
        if (!bearer.isEmpty())
            request.setHeader("Authorization", "Bearer " + bearer.toUtf8());
        const kit::HTTPReply reply = run(transport.send(request));
        Answer answer {reply.status, QJsonDocument::fromJson(reply.body).object(), {}};
        // Header names are compared without case, as HTTP requires. If the header appears more
        // than once, the last one wins.
        for (const auto& [name, value] : reply.headers) {
            if (name.compare("WWW-Authenticate", Qt::CaseInsensitive) == 0)
                answer.authenticate = value;
        }
        return answer;
    }

    // The secret goes under "token" or "code", whichever key is given. The other fields form a
    // valid macOS enrolment.
    static QJsonObject enrolment(const QString& key, const QString& secret)
    {
        return QJsonObject {
            {key, secret}, {"kind", "macos"}, {"label", "Desk"}, {"app_version", "1.0"}, {"model", "PC"}};
    }

    VoiceTokenBook voiceTokens;
    PbxServer pbx {voiceTokens};
    kit::NetworkTransport transport;
};

TEST_F(PbxServerTest, EnrolmentSecretsWorkOnceUnderTheirOwnKey)
{
    const QString token = pbx.issueEnrollmentToken();
    const QString code = pbx.issueEnrollmentCode();
    EXPECT_TRUE(token.startsWith(kit::EnrollmentLink::tokenPrefix));
    EXPECT_FALSE(code.startsWith(kit::EnrollmentLink::tokenPrefix));

    struct Case {
        const char* name;
        QJsonObject body;
        int status;
    };
    QJsonObject both = enrolment("token", token);
    both.insert("code", code);
    QJsonObject badKind = enrolment("code", code);
    badKind.insert("kind", "linux");
    // The cases run in order against one server, so each "again" case meets a secret already spent
    // by the case before it. Sending both secrets, or the kind "linux", gives 400 before any
    // secret is looked at.
    const Case cases[] = {
        {"both secrets", both, 400},
        {"unknown kind", badKind, 400},
        {"a token sent as a code", enrolment("code", token), 401},
        {"token", enrolment("token", token), 200},
        {"token again", enrolment("token", token), 401},
        {"code", enrolment("code", code), 200},
        {"code again", enrolment("code", code), 401},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Answer answer = request("POST", "devices/enroll", c.body);
        EXPECT_EQ(answer.status, c.status);
        if (c.status == 200) {
            EXPECT_TRUE(pbx.device(answer.body.value("device_id").toString()));
            EXPECT_TRUE(answer.body.value("access_token").isString());
            EXPECT_TRUE(answer.body.value("refresh_token").isString());
            EXPECT_EQ(answer.body.value("expires_in").toInteger(), 900);
        } else {
            EXPECT_TRUE(answer.body.value("code").isString());
            EXPECT_TRUE(answer.body.value("detail").isString());
        }
    }
    // Only the two 200 cases created devices.
    EXPECT_EQ(pbx.devices().size(), 2);
}

TEST_F(PbxServerTest, RefreshTokensRotateAndAccessTokensAuthoriseTheirDevice)
{
    const Answer enrolled = request("POST", "devices/enroll", enrolment("token", pbx.issueEnrollmentToken()));
    const QString deviceId = enrolled.body.value("device_id").toString();
    const QString firstRefresh = enrolled.body.value("refresh_token").toString();

    const Answer refreshed
        = request("POST", "auth/token/refresh", QJsonObject {{"refresh_token", firstRefresh}});
    ASSERT_EQ(refreshed.status, 200);
    EXPECT_EQ(refreshed.body.value("device_id").toString(), deviceId);
    // Each refresh issues a new refresh token for the same device.
    EXPECT_NE(refreshed.body.value("refresh_token").toString(), firstRefresh);

    // The used refresh token is spent.
    const Answer reused
        = request("POST", "auth/token/refresh", QJsonObject {{"refresh_token", firstRefresh}});
    EXPECT_EQ(reused.status, 401);
    // The spent token is refused with 401 and a "Bearer" challenge.
    EXPECT_EQ(reused.authenticate, "Bearer");

    // Both access tokens stay valid until they expire; a made-up one is not.
    std::optional<QString> seen;
    // A test-only route that records which device, if any, the request's bearer token authorises,
    // and replies 204.
    pbx.http().route("/api/v1/whoami", [this, &seen](const QHttpServerRequest& request) {
        seen = pbx.authorisedDevice(request);
        return QHttpServerResponse(QHttpServerResponse::StatusCode::NoContent);
    });
    for (const QString& token :
        {enrolled.body.value("access_token").toString(), refreshed.body.value("access_token").toString()}) {
        request("GET", "whoami", std::nullopt, token);
        EXPECT_EQ(seen, deviceId);
    }
    request("GET", "whoami", std::nullopt, "made-up");
    EXPECT_EQ(seen, std::nullopt);
}

// A lifetime of the largest qint64 is reported unchanged. The token it produces still authorises,
// so the expiry worked out from that lifetime isn't treated as already past.
TEST_F(PbxServerTest, ALifetimeNearTheLimitIsAnnouncedAndItsTokenStillAuthorises)
{
    pbx.setAccessTokenLifetime(std::numeric_limits<qint64>::max());
    const Answer enrolled = request("POST", "devices/enroll", enrolment("token", pbx.issueEnrollmentToken()));
    ASSERT_EQ(enrolled.status, 200);
    EXPECT_EQ(enrolled.body.value("expires_in").toInteger(), std::numeric_limits<qint64>::max());
    std::optional<QString> seen;
    pbx.http().route("/api/v1/whoami", [this, &seen](const QHttpServerRequest& request) {
        seen = pbx.authorisedDevice(request);
        return QHttpServerResponse(QHttpServerResponse::StatusCode::NoContent);
    });
    request("GET", "whoami", std::nullopt, enrolled.body.value("access_token").toString());
    EXPECT_EQ(seen, enrolled.body.value("device_id").toString());
}

TEST_F(PbxServerTest, ADeviceCanDeleteOnlyItselfAndTakesItsTokensAlong)
{
    // A space, "?", "#" and "%" all need percent-encoding in a path. The test encodes the id so
    // the server gets it back whole.
    pbx.setNextDeviceId("dev 1?#%");
    const Answer first = request("POST", "devices/enroll", enrolment("token", pbx.issueEnrollmentToken()));
    const Answer second = request("POST", "devices/enroll", enrolment("token", pbx.issueEnrollmentToken()));
    const QString firstId = first.body.value("device_id").toString();
    const QString firstPath = "devices/" + QString::fromLatin1(QUrl::toPercentEncoding(firstId));
    EXPECT_EQ(firstId, "dev 1?#%");

    // Deleting without a token gives 401, with another device's token 403, and with the device's
    // own token 204.
    EXPECT_EQ(request("DELETE", firstPath).status, 401);
    EXPECT_EQ(
        request("DELETE", firstPath, std::nullopt, second.body.value("access_token").toString()).status, 403);
    EXPECT_EQ(
        request("DELETE", firstPath, std::nullopt, first.body.value("access_token").toString()).status, 204);
    EXPECT_FALSE(pbx.device(firstId));
    EXPECT_TRUE(pbx.device(second.body.value("device_id").toString()));

    // Its tokens went with it.
    EXPECT_EQ(
        request("DELETE", firstPath, std::nullopt, first.body.value("access_token").toString()).status, 401);
    EXPECT_EQ(request("POST", "auth/token/refresh",
                  QJsonObject {{"refresh_token", first.body.value("refresh_token")}})
                  .status,
        401);
}

TEST_F(PbxServerTest, RoutesCanBeToldToFail)
{
    // The count of 2 makes exactly the next two refresh requests get this 503 and body.
    pbx.failures().fail(
        "POST", "auth/token/refresh", {503, R"({"code":"maintenance","detail":"Back soon"})", 2});
    for (int i = 0; i < 2; ++i) {
        const Answer failed = request("POST", "auth/token/refresh", QJsonObject {{"refresh_token", "x"}});
        EXPECT_EQ(failed.status, 503);
        EXPECT_EQ(failed.body, (QJsonObject {{"code", "maintenance"}, {"detail", "Back soon"}}));
    }
    // Counted down: the route does its own work again.
    EXPECT_EQ(request("POST", "auth/token/refresh", QJsonObject {{"refresh_token", "x"}}).status, 401);
}

TEST_F(PbxServerTest, EnrolmentLinkNamesThisServer)
{
    const QString token = pbx.issueEnrollmentToken();
    // The link uses the corvane scheme with enroll as its host. Parsing it back yields this
    // server's URL and the same secret.
    const QUrl link = pbx.enrollmentLink(token);
    EXPECT_EQ(link.scheme(), "corvane");
    EXPECT_EQ(link.host(), "enroll");
    const auto parsed = kit::EnrollmentLink::fromUrl(link);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->server, pbx.url().toString());
    EXPECT_EQ(parsed->secret, token);
}

} // namespace
