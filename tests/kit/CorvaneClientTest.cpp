// The server client's core against a scripted transport: framing, the shared token refresh, the
// retry after 401, the mapping of failures, enrolment and unlinking.
#include "CorvaneClientProbe.h"
#include "FakeTransport.h"
#include "KitPrinters.h"

#include "kit/CorvaneClient.h"
#include "kit/KeychainError.h"
#include "kit/MemoryTokenStore.h"
#include "kit/TransportError.h"
#include "support/RunTask.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <gtest/gtest.h>

using kit::CorvaneClientProbe;
using kit::CorvaneError;
using kit::HTTPReply;
using kit::HTTPRequest;
using kit::LinkedDevice;
using support::run;
using support::thrown;

namespace {

// A memory store that can be told to refuse reads or writes, as a locked keychain does.
class ScriptedStore final : public kit::TokenStore {
public:
    // The link passed in seeds the inner memory store, so the first load returns it, or nothing
    // when it is empty.
    explicit ScriptedStore(std::optional<LinkedDevice> link)
        : m_memory(std::move(link))
    {
    }

    // Counts every call, refused ones included, before deciding whether to throw.
    // FailedStoreReadIsTriedAgainNextTime reads this count to tell a cached link from a fresh
    // read.
    std::optional<LinkedDevice> load() override
    {
        ++loads;
        // The throw comes before the memory store is touched, so a refused read leaves the stored
        // link as it was.
        if (refuseLoad)
            throw kit::KeychainError(-25308);
        return m_memory.load();
    }
    // A refused save leaves the previous link in memory. Later loads therefore still return the
    // old refresh token, which the rotation and enrolment tests check.
    void save(const LinkedDevice& link) override
    {
        if (refuseSave)
            throw kit::KeychainError(-25299);
        m_memory.save(link);
    }
    // A refused clear keeps the link in memory, so a test can tell the client's own forgetting
    // from the store's.
    void clear() override
    {
        if (refuseClear)
            throw kit::KeychainError(-25300);
        m_memory.clear();
    }

    // Public so a test can switch refusals on and off between requests of the same client.
    bool refuseLoad = false;
    bool refuseSave = false;
    bool refuseClear = false;
    int loads = 0;

private:
    // Holds the link that load, save and clear act on once no refusal applies.
    kit::MemoryTokenStore m_memory;
};

// Builds the compact JSON the refresh and enrolment routes answer with. device_id is added only
// when non-empty, so the "no device_id" enrolment case gets a body without that key at all.
QByteArray tokensBody(
    const QString& access, const QString& refresh, qint64 expiresIn, const QString& deviceId = {})
{
    QJsonObject object {{"access_token", access}, {"refresh_token", refresh}, {"expires_in", expiresIn}};
    if (!deviceId.isEmpty())
        object.insert("device_id", deviceId);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// A request without a body, or with a body that is not a JSON object, yields an empty object, so a
// comparison fails instead of the helper throwing.
QJsonObject bodyOf(const HTTPRequest& request)
{
    return QJsonDocument::fromJson(request.body.value_or(QByteArray())).object();
}

// Yields an empty value when the header is absent, so a comparison with "Bearer ..." fails with a
// readable difference.
QByteArray bearerOf(const HTTPRequest& request)
{
    return request.header("Authorization").value_or(QByteArray());
}

class ClientTest : public ::testing::Test {
protected:
    // Every test starts from a client that holds storedLink's refresh token but no access token
    // yet, so its first authorised request triggers a refresh.
    void SetUp() override { makeClient(storedLink); }

    // Rebuilds transport, store and client together. The raw pointers are taken before ownership
    // moves into the client, and the clock lambda reads `now` on each call, so a test can move
    // time by assigning to `now`.
    void makeClient(std::optional<LinkedDevice> link)
    {
        auto fake = std::make_unique<FakeTransport>();
        auto memory = std::make_unique<ScriptedStore>(std::move(link));
        transport = fake.get();
        store = memory.get();
        client = std::make_unique<kit::CorvaneClient>(
            std::move(fake), std::move(memory), [this]() { return now; });
        // Reset here so each rebuilt client counts its refreshes from zero, even inside a loop of
        // cases.
        refreshes = 0;
        // Every refresh hands out the next access token ("access-1", ...) and rotates the refresh token.
        transport->on("POST", "auth/token/refresh", [this](const HTTPRequest&) {
            // The counter rises before the reply is built, so the first refresh answers
            // access-1/refresh-1, the second access-2/refresh-2, and so on.
            ++refreshes;
            return jsonReply(200,
                tokensBody(QStringLiteral("access-%1").arg(refreshes),
                    QStringLiteral("refresh-%1").arg(refreshes), 3600));
        });
        // Default answer for the route most tests use; a test that needs other statuses registers
        // its own answer for it.
        transport->on("GET", "me", 200, "{}");
    }

    // Goes through the probe, so the request takes the client's authorised path: refresh if
    // needed, bearer header, and the retry after 401.
    QCoro::Task<HTTPReply> get(const QString& path) { return CorvaneClientProbe::send(*client, "GET", path); }

    // Answers `route` with the statuses in turn, the last one for every later request.
    void answerInTurn(const QByteArray& method, const QString& route, QList<int> statuses)
    {
        // The list is captured by value and the lambda is mutable, so each call consumes one
        // status until one is left. For example {401, 200} answers 401 once, then 200 forever. The
        // list must not be empty, since first() is then called on nothing.
        transport->on(method, route, [statuses](const HTTPRequest&) mutable {
            const int status = statuses.size() > 1 ? statuses.takeFirst() : statuses.first();
            return jsonReply(status, status == 200 ? "{}" : QByteArray());
        });
    }

    // Base URL, device id, refresh token. "refresh-0" is what the first refresh must send.
    LinkedDevice storedLink {
        QStringLiteral("https://pbx.example.com"), QStringLiteral("dev-1"), QStringLiteral("refresh-0")};
    // A fixed UTC instant, so token expiry depends only on how far a test advances `now`.
    QDateTime now = QDateTime(QDate(2024, 5, 1), QTime(9, 30), Qt::UTC);
    int refreshes = 0;
    FakeTransport* transport = nullptr;
    ScriptedStore* store = nullptr;
    std::unique_ptr<kit::CorvaneClient> client;
};

// All ten tasks are created before any is run to completion, so they overlap while no access token
// exists. Only one refresh post may go out, and all ten must carry its token.
TEST_F(ClientTest, ConcurrentCallersShareOneRefreshAndItsToken)
{
    std::vector<QCoro::Task<HTTPReply>> calls;
    for (int i = 0; i < 10; ++i)
        calls.push_back(get(QStringLiteral("me")));
    for (auto& call : calls)
        EXPECT_EQ(run(std::move(call)).status, 200);

    const QList<HTTPRequest> refreshPosts = transport->requestsTo("POST", "auth/token/refresh");
    ASSERT_EQ(refreshPosts.size(), 1);
    // The refresh body carries only the stored refresh token, and the refresh request itself has
    // no Authorization header.
    EXPECT_EQ(bodyOf(refreshPosts.first()), (QJsonObject {{"refresh_token", "refresh-0"}}));
    EXPECT_FALSE(refreshPosts.first().header("Authorization"));
    const QList<HTTPRequest> sent = transport->requestsTo("GET", "me");
    ASSERT_EQ(sent.size(), 10);
    for (const HTTPRequest& request : sent)
        EXPECT_EQ(bearerOf(request), "Bearer access-1");
    // The rotated refresh token is kept.
    EXPECT_EQ(store->load()->refreshToken, "refresh-1");
}

TEST_F(ClientTest, TokenWithThirtySecondsOrLessLeftIsRefreshed)
{
    struct Case {
        qint64 secondsLeft;
        bool refreshed;
    };
    // The first refresh gives a 3600-second token at `now`. Advancing by 3600 - secondsLeft leaves
    // exactly secondsLeft. For 31 the second request reuses access-1, giving one refresh. For 30
    // it gets access-2, giving two refreshes. For 1 and -10 it also refreshes, the latter past
    // expiry.
    for (const Case& c : {Case {31, false}, Case {30, true}, Case {1, true}, Case {-10, true}}) {
        SCOPED_TRACE(c.secondsLeft);
        // `now` is not reset between cases. Each case starts a new client, whose token is issued
        // at the current `now`, so the gap is the same in every case.
        makeClient(storedLink);
        refreshes = 0;
        run(get(QStringLiteral("me")));
        now = now.addSecs(3600 - c.secondsLeft);
        run(get(QStringLiteral("me")));
        EXPECT_EQ(refreshes, c.refreshed ? 2 : 1);
        EXPECT_EQ(bearerOf(transport->requestsTo("GET", "me").last()),
            c.refreshed ? "Bearer access-2" : "Bearer access-1");
    }
}

TEST_F(ClientTest, TokenLifetimesNearTheLimitLastAndAreNotRefreshedAtOnce)
{
    // Lifetimes run from the largest qint64 down to one hour. Whatever the size, the token must
    // still be valid 60 seconds later, so a huge lifetime must not yield an expiry in the past.
    for (const qint64 lifetime :
        {std::numeric_limits<qint64>::max(), Q_INT64_C(9223372036854775), Q_INT64_C(3600)}) {
        SCOPED_TRACE(lifetime);
        makeClient(storedLink);
        // This replaces the counting handler, so `refreshes` is not used here and refresh posts
        // are counted from the transport's record instead.
        transport->on("POST", "auth/token/refresh", 200, tokensBody("access-long", "refresh-long", lifetime));
        run(get(QStringLiteral("me")));
        now = now.addSecs(60);
        run(get(QStringLiteral("me")));
        EXPECT_EQ(transport->requestsTo("POST", "auth/token/refresh").size(), 1);
        EXPECT_EQ(bearerOf(transport->requestsTo("GET", "me").last()), "Bearer access-long");
    }
}

TEST_F(ClientTest, UnauthorisedIsRetriedOnceWithAForcedRefresh)
{
    struct Case {
        const char* name;
        QList<int> statuses;
        int requestsSent;
        std::optional<int> status; // none: notLinked
        bool linkKept;
    };
    // 401 then 200 means one resend with a forced refresh. 401 twice ends in notLinked, with the
    // link gone from client and store. 403 and 500 are ordinary replies, sent once and returned.
    const Case cases[] = {
        {"401 then 200", {401, 200}, 2, 200, true},
        {"401 twice", {401, 401}, 2, std::nullopt, false},
        {"403 is an answer", {403}, 1, 403, true},
        {"500 is an answer", {500}, 1, 500, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeClient(storedLink);
        answerInTurn("GET", "calls/current", c.statuses);
        // A status means the reply is returned. No status means notLinked is thrown, with the
        // fixed user-facing message.
        if (c.status) {
            EXPECT_EQ(run(get(QStringLiteral("calls/current"))).status, *c.status);
        } else {
            const CorvaneError error = thrown<CorvaneError>(get(QStringLiteral("calls/current")));
            EXPECT_EQ(error, CorvaneError::notLinked());
            EXPECT_EQ(error.message(), "This device is no longer linked. Ask for a new link.");
        }
        const QList<HTTPRequest> sent = transport->requestsTo("GET", "calls/current");
        ASSERT_EQ(sent.size(), c.requestsSent);
        if (c.requestsSent == 2) {
            // The resend carries the token of the forced refresh.
            EXPECT_EQ(bearerOf(sent.at(0)), "Bearer access-1");
            EXPECT_EQ(bearerOf(sent.at(1)), "Bearer access-2");
        }
        // The link must be kept or dropped in both places together: the client's memory and the
        // store.
        EXPECT_EQ(client->currentLink().has_value(), c.linkKept);
        EXPECT_EQ(store->load().has_value(), c.linkKept);
    }
}

TEST_F(ClientTest, ConcurrentUnauthorisedRequestsShareOneForcedRefresh)
{
    // This first request uses up the initial refresh, so the 401s below force a second one rather
    // than starting the first.
    run(get(QStringLiteral("me")));
    // The first five sends get 401. The list then stays on 200, so all five resends succeed: ten
    // GETs, the last five with access-2.
    answerInTurn("GET", "calls/current", {401, 401, 401, 401, 401, 200});
    std::vector<QCoro::Task<HTTPReply>> calls;
    for (int i = 0; i < 5; ++i)
        calls.push_back(get(QStringLiteral("calls/current")));
    for (auto& call : calls)
        EXPECT_EQ(run(std::move(call)).status, 200);
    // The first refresh, then one forced refresh that the other four join.
    EXPECT_EQ(refreshes, 2);
    const QList<HTTPRequest> sent = transport->requestsTo("GET", "calls/current");
    ASSERT_EQ(sent.size(), 10);
    for (qsizetype i = 5; i < sent.size(); ++i)
        EXPECT_EQ(bearerOf(sent.at(i)), "Bearer access-2");
}

// Refusing the save must stop the request. The keychain error propagates, no GET is sent, and the
// refreshed tokens are not used from memory.
TEST_F(ClientTest, RefreshedTokensAreUsedOnlyOnceTheStoreKeptThem)
{
    store->refuseSave = true;
    EXPECT_EQ(thrown<kit::KeychainError>(get(QStringLiteral("me"))), kit::KeychainError(-25299));
    EXPECT_TRUE(transport->requestsTo("GET", "me").isEmpty());
    // Nothing of the refresh was kept in memory either: the next request refreshes again.
    EXPECT_EQ(client->currentLink(), storedLink);
    store->refuseSave = false;
    EXPECT_EQ(run(get(QStringLiteral("me"))).status, 200);
    EXPECT_EQ(refreshes, 2);
    EXPECT_EQ(bearerOf(transport->requestsTo("GET", "me").first()), "Bearer access-2");
    EXPECT_EQ(store->load()->refreshToken, "refresh-2");
}

// A 401 from the refresh route forgets the link. Even though the store refuses to clear, the
// client drops it from memory, so the later request fails without sending anything. One request in
// total: the refresh.
TEST_F(ClientTest, LinkIsForgottenEvenWhenTheStoreCannotClearIt)
{
    store->refuseClear = true;
    transport->on("POST", "auth/token/refresh", 401, R"({"code":"revoked","detail":"Revoked"})");
    EXPECT_EQ(thrown<CorvaneError>(get(QStringLiteral("me"))), CorvaneError::notLinked());
    EXPECT_FALSE(client->currentLink());
    EXPECT_EQ(thrown<CorvaneError>(get(QStringLiteral("me"))), CorvaneError::notLinked());
    EXPECT_EQ(transport->requests().size(), 1);
}

// Non-401 failures come back as replies, and requireSuccess maps them. Only a JSON body with both
// "code" and "detail" supplies the error. Anything else, such as an empty body, HTML, "code" alone
// or capitalised keys, gives code http_<status> and the generic message.
TEST_F(ClientTest, FailedRepliesBecomeServerErrors)
{
    struct Case {
        int status;
        QByteArray body;
        QString code;
        QString message;
    };
    const Case cases[] = {
        {409, R"({"code":"busy","detail":"Line busy"})", "busy", "Line busy"},
        {500, "", "http_500", "The server couldn't do that (error 500)."},
        {502, "<html><body>Bad gateway</body></html>", "http_502",
            "The server couldn't do that (error 502)."},
        {404, R"({"code":"gone"})", "http_404", "The server couldn't do that (error 404)."},
        // Error bodies use plain keys: a snake-case spelling of them is not read.
        {400, R"({"Code":"x","Detail":"y"})", "http_400", "The server couldn't do that (error 400)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        // Each case registers a new answer for the same route, and the case relies on that new
        // answer being the one used.
        transport->on("GET", "console", c.status, c.body);
        const HTTPReply reply = run(get(QStringLiteral("console")));
        try {
            CorvaneClientProbe::requireSuccess(reply);
            // Reached only if requireSuccess accepted a failed status.
            ADD_FAILURE() << "no error";
        } catch (const CorvaneError& error) {
            EXPECT_EQ(error, CorvaneError::server(c.status, c.code, c.message));
            EXPECT_EQ(error.message(), c.message);
        }
    }
}

// A minimal record with one required string, used as the T that decodeReply reads.
struct Probe {
    QString name;
    static Probe fromJson(const kit::json::Reader& reader)
    {
        return Probe {reader.required<QString>(u"name")};
    }
    QJsonObject toJson() const { return kit::json::Writer().set(u"name", name).object(); }
};

TEST_F(ClientTest, SuccessfulRepliesThatDoNotReadAsTheRecordAreBadReplies)
{
    struct Case {
        int status;
        QByteArray body;
        bool reads;
    };
    // Only a 2xx reply whose body is an object with a string "name" decodes. An empty 204, a
    // number in place of the string, and an array all throw CorvaneError.
    const Case cases[] = {
        {200, R"({"name":"Ada"})", true},
        {204, "", false},
        {200, R"({"name":7})", false},
        {200, "[]", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        // Built directly, without the transport, to test decoding alone.
        const HTTPReply reply {c.status, {}, c.body};
        if (c.reads) {
            EXPECT_EQ(CorvaneClientProbe::decodeReply<Probe>(reply).name, "Ada");
        } else {
            EXPECT_THROW(CorvaneClientProbe::decodeReply<Probe>(reply), CorvaneError);
            // A body-less success is still a success for an operation that expects no record.
            EXPECT_NO_THROW(CorvaneClientProbe::requireSuccess(reply));
        }
    }
    // A readable body does not help a failed status: 403 throws before the record is considered.
    EXPECT_THROW(
        CorvaneClientProbe::decodeReply<Probe>(HTTPReply {403, {}, R"({"name":"Ada"})"}), CorvaneError);
}

// Requests go to the link's base URL plus "/api/v1/" and the path. They carry Accept:
// application/json and a 20-second timeout. Content-Type is set only when a body exists.
TEST_F(ClientTest, RequestsAreFramedUnderTheApiPathWithTheirHeaders)
{
    run(CorvaneClientProbe::send(*client, "POST", QStringLiteral("alerts/seen")));
    run(CorvaneClientProbe::send(
        *client, "PATCH", QStringLiteral("voicemail/messages/m1"), QByteArray(R"({"heard":true})")));

    const HTTPRequest bodiless = transport->requestsTo("POST", "alerts/seen").first();
    EXPECT_EQ(bodiless.url.toString(), "https://pbx.example.com/api/v1/alerts/seen");
    EXPECT_EQ(bodiless.header("Accept"), "application/json");
    EXPECT_EQ(bodiless.header("Authorization"), "Bearer access-1");
    EXPECT_FALSE(bodiless.header("Content-Type"));
    EXPECT_FALSE(bodiless.body);
    EXPECT_EQ(bodiless.timeout, std::chrono::seconds(20));

    const HTTPRequest withBody = transport->requestsTo("PATCH", "voicemail/messages/m1").first();
    EXPECT_EQ(withBody.header("Content-Type"), "application/json");
    EXPECT_EQ(withBody.body, QByteArray(R"({"heard":true})"));
    // Authorization is set last.
    EXPECT_EQ(withBody.headers.last().first, "Authorization");
}

// One failed refresh is shared by all three waiters, and each gets the same server error. No GET
// goes out, and the link stays, so the next request refreshes again and uses the new handler's
// token.
TEST_F(ClientTest, FailedRefreshReachesEveryWaiterAndTheNextRequestTriesAgain)
{
    transport->on("POST", "auth/token/refresh", 500, R"({"code":"down","detail":"Try again later."})");
    std::vector<QCoro::Task<HTTPReply>> calls;
    for (int i = 0; i < 3; ++i)
        calls.push_back(get(QStringLiteral("me")));
    for (auto& call : calls)
        EXPECT_EQ(
            thrown<CorvaneError>(std::move(call)), CorvaneError::server(500, "down", "Try again later."));
    EXPECT_EQ(transport->requestsTo("POST", "auth/token/refresh").size(), 1);
    EXPECT_TRUE(transport->requestsTo("GET", "me").isEmpty());
    EXPECT_EQ(client->currentLink(), storedLink);

    transport->on("POST", "auth/token/refresh", 200, tokensBody("access-x", "refresh-x", 3600));
    EXPECT_EQ(run(get(QStringLiteral("me"))).status, 200);
    EXPECT_EQ(bearerOf(transport->requestsTo("GET", "me").first()), "Bearer access-x");
}

// A 401 from the refresh route ends both waiting requests with notLinked. It clears the link in
// memory and in the store. Afterwards requests fail without reaching the transport, so only the
// refresh was ever sent.
TEST_F(ClientTest, RefusedRefreshForgetsTheLinkForEveryWaiter)
{
    transport->on("POST", "auth/token/refresh", 401, R"({"code":"revoked","detail":"Revoked"})");
    auto first = get(QStringLiteral("me"));
    auto second = get(QStringLiteral("console"));
    EXPECT_EQ(thrown<CorvaneError>(std::move(first)), CorvaneError::notLinked());
    EXPECT_EQ(thrown<CorvaneError>(std::move(second)), CorvaneError::notLinked());
    EXPECT_FALSE(client->currentLink());
    EXPECT_FALSE(store->load());
    // Nothing is sent without a link.
    EXPECT_EQ(thrown<CorvaneError>(get(QStringLiteral("me"))), CorvaneError::notLinked());
    EXPECT_EQ(transport->requests().size(), 1);
}

TEST_F(ClientTest, EachRefusalThatForgetsTheLinkIsToldOnce)
{
    struct Case {
        const char* name;
        std::function<void()> script;
        // The requests sent together; every one of them must end.
        QStringList paths;
        int told;
    };
    // The handler is told once however many requests share the refusal. A single status list of
    // {401} keeps answering 401, so each console request is refused twice. A 403, or a 401 that
    // the resend overcomes, forgets nothing and tells nothing.
    const Case cases[] = {
        {"a request refused twice, with others waiting", [this]() { answerInTurn("GET", "console", {401}); },
            {"console", "console", "console"}, 1},
        {"a refused refresh, with others waiting",
            [this]() {
                transport->on("POST", "auth/token/refresh", 401, R"({"code":"revoked","detail":"Revoked"})");
            },
            {"me", "console"}, 1},
        {"403 is no refusal of the link", [this]() { answerInTurn("GET", "console", {403}); }, {"console"},
            0},
        {"refused once, then taken",
            [this]() {
                answerInTurn("GET", "console", {401, 200});
            },
            {"console"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeClient(storedLink);
        int told = 0;
        client->setLinkLostHandler([&told]() { ++told; });
        c.script();
        std::vector<QCoro::Task<HTTPReply>> calls;
        for (const QString& path : c.paths)
            calls.push_back(get(path));
        // Errors are swallowed: every call is run to its end, and only the handler count and the
        // link matter.
        for (auto& call : calls) {
            try {
                run(std::move(call));
            } catch (const CorvaneError&) {
            }
        }
        EXPECT_EQ(told, c.told);
        // The link survives exactly in the cases where the handler was never called.
        EXPECT_EQ(client->currentLink().has_value(), c.told == 0);
    }

    // Forgetting by unlinking is the user's own doing: nothing is told.
    makeClient(storedLink);
    int told = 0;
    client->setLinkLostHandler([&told]() { ++told; });
    // 204 is the answer unlink accepts as success; see UnlinkForgetsTheLinkWhateverTheOutcome.
    transport->on("DELETE", "devices/dev-1", 204);
    run(client->unlink());
    EXPECT_EQ(told, 0);
    EXPECT_FALSE(client->currentLink());
}

// The second GET gets 401, which starts a forced refresh whose answer is held. The user unlinks
// meanwhile. When the refresh ends, its tokens must not be stored or used. The waiting request
// ends with notLinked, and two refresh posts were made.
TEST_F(ClientTest, RefreshThatEndsAfterTheLinkWasForgottenStoresNothing)
{
    transport->on("DELETE", "devices/dev-1", 204);
    answerInTurn("GET", "me", {200, 401, 200});
    run(get(QStringLiteral("me")));
    // A 401 starts a forced refresh, which the server is slow to answer; meanwhile the user unlinks.
    transport->hold("POST", "auth/token/refresh");
    auto waiting = get(QStringLiteral("me"));
    run(client->unlink());
    transport->release("POST", "auth/token/refresh");

    EXPECT_EQ(thrown<CorvaneError>(std::move(waiting)), CorvaneError::notLinked());
    EXPECT_FALSE(store->load());
    EXPECT_FALSE(client->currentLink());
    EXPECT_EQ(transport->requestsTo("POST", "auth/token/refresh").size(), 2);
}

// While the held refresh belongs to the old link, enrolment installs a new one. When the refresh
// ends, the new link stays in store and memory. The resend then goes to the new host with the new
// access token.
TEST_F(ClientTest, RefreshThatEndsAfterTheLinkWasReplacedLeavesTheNewLinkAndRetriesWithIt)
{
    answerInTurn("GET", "me", {200, 401, 200});
    run(get(QStringLiteral("me")));
    transport->hold("POST", "auth/token/refresh");
    auto waiting = get(QStringLiteral("me"));
    // The device is enrolled again, with another server, while the old link's refresh is out.
    transport->on("POST", "devices/enroll", 200, tokensBody("new-access", "new-refresh", 3600, "dev-2"));
    run(client->enroll(*kit::EnrollmentLink::fromTyped("pbx2.example.com", "123456"), kit::DeviceKind::macos,
        "Desk", "1.0", "PC"));
    transport->release("POST", "auth/token/refresh");

    EXPECT_EQ(run(std::move(waiting)).status, 200);
    const LinkedDevice replacement {
        QStringLiteral("https://pbx2.example.com"), QStringLiteral("dev-2"), QStringLiteral("new-refresh")};
    EXPECT_EQ(store->load(), replacement);
    EXPECT_EQ(client->currentLink(), replacement);
    const HTTPRequest resent = transport->requestsTo("GET", "me").last();
    EXPECT_EQ(resent.url.host(), "pbx2.example.com");
    EXPECT_EQ(bearerOf(resent), "Bearer new-access");
}

// voiceToken waits on the initial refresh. The device path must come from the link that finally
// authorises the request, so after re-enrolment it is dev-2 on the new host, and dev-1 is never
// called.
TEST_F(ClientTest, DevicePathIsTheLinkThatAuthorisesTheRequest)
{
    const QByteArray voiceToken = R"({"provider":"p","token":"t","sip_user":"u","expires_in":60})";
    transport->on("POST", "devices/dev-1/voice-token", 200, voiceToken);
    transport->on("POST", "devices/dev-2/voice-token", 200, voiceToken);
    // The old link's refresh is slow; meanwhile the device is enrolled again, with another server.
    transport->hold("POST", "auth/token/refresh");
    auto waiting = client->voiceToken();
    transport->on("POST", "devices/enroll", 200, tokensBody("new-access", "new-refresh", 3600, "dev-2"));
    run(client->enroll(*kit::EnrollmentLink::fromTyped("pbx2.example.com", "123456"), kit::DeviceKind::macos,
        "Desk", "1.0", "PC"));
    transport->release("POST", "auth/token/refresh");

    EXPECT_EQ(run(std::move(waiting)).token, "t");
    EXPECT_TRUE(transport->requestsTo("POST", "devices/dev-1/voice-token").isEmpty());
    const QList<HTTPRequest> sent = transport->requestsTo("POST", "devices/dev-2/voice-token");
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.first().url.host(), "pbx2.example.com");
    EXPECT_EQ(bearerOf(sent.first()), "Bearer new-access");
}

// The first GET takes refresh-1. The second GET's 401 forces a refresh, which is held. After
// release the resend is held too, re-enrolment happens, and then the resend's 401 arrives. That
// 401 belongs to the old link, so the call fails with notLinked but the replacement is neither
// cleared nor used.
TEST_F(ClientTest, SecondUnauthorisedReplyLeavesALinkThatReplacedTheRefusedOne)
{
    answerInTurn("GET", "me", {200, 401, 401});
    run(get(QStringLiteral("me")));
    // The resend after the forced refresh is slow to be answered; meanwhile the device is enrolled again.
    transport->hold("POST", "auth/token/refresh");
    auto waiting = get(QStringLiteral("me"));
    ASSERT_TRUE(QTest::qWaitFor([this]() {
        // Waits until a second refresh post is recorded while the counter still shows only the
        // first answered one.
        return refreshes == 1 && transport->requestsTo("POST", "auth/token/refresh").size() == 2;
    }));
    transport->hold("GET", "me");
    transport->release("POST", "auth/token/refresh");
    // Three GETs: the first 200, the refused one, and the resend that is now held.
    ASSERT_TRUE(QTest::qWaitFor([this]() { return transport->requestsTo("GET", "me").size() == 3; }));
    transport->on("POST", "devices/enroll", 200, tokensBody("new-access", "new-refresh", 3600, "dev-2"));
    run(client->enroll(*kit::EnrollmentLink::fromTyped("pbx2.example.com", "123456"), kit::DeviceKind::macos,
        "Desk", "1.0", "PC"));
    transport->release("GET", "me");

    EXPECT_EQ(thrown<CorvaneError>(std::move(waiting)), CorvaneError::notLinked());
    const LinkedDevice replacement {
        QStringLiteral("https://pbx2.example.com"), QStringLiteral("dev-2"), QStringLiteral("new-refresh")};
    EXPECT_EQ(client->currentLink(), replacement);
    EXPECT_EQ(store->load(), replacement);
    EXPECT_EQ(transport->requestsTo("GET", "me").last().url.host(), "pbx.example.com");
}

TEST_F(ClientTest, EnrolmentSecretGoesUnderTokenOrCodeNeverBoth)
{
    struct Case {
        QString secret;
        kit::DeviceKind kind;
        const char* key;
        const char* kindText;
    };
    // Only a secret starting with lower-case "enr_" goes under "token". A capital E, a missing
    // underscore or digits go under "code". The kind is sent as lower-case text.
    const Case cases[] = {
        {"enr_8f2k", kit::DeviceKind::macos, "token", "macos"},
        {"Enr_8f2k", kit::DeviceKind::macos, "code", "macos"},
        {"enr8f2k", kit::DeviceKind::ios, "code", "ios"},
        {"482913", kit::DeviceKind::macos, "code", "macos"},
    };
    transport->on("POST", "devices/enroll", 200, tokensBody("a", "r", 60, "dev-9"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.secret.toStdString());
        // Built directly from a base URL and secret, unlike fromTyped, so the secret reaches the
        // body exactly as written.
        run(client->enroll(kit::EnrollmentLink {"https://pbx.example.com", c.secret}, c.kind, "Desk phone",
            "2.1", "ThinkPad"));
        const HTTPRequest request = transport->requestsTo("POST", "devices/enroll").last();
        EXPECT_EQ(bodyOf(request),
            (QJsonObject {{c.key, c.secret}, {"kind", c.kindText}, {"label", "Desk phone"},
                {"app_version", "2.1"}, {"model", "ThinkPad"}}));
        EXPECT_FALSE(request.header("Authorization"));
        EXPECT_EQ(request.header("Content-Type"), "application/json");
    }
}

TEST_F(ClientTest, EnrolmentKeepsTheLinkAndUsesItsAccessToken)
{
    makeClient(std::nullopt);
    transport->on("POST", "devices/enroll", 200, tokensBody("first-access", "first-refresh", 600, "dev-7"));
    // The typed host with a port becomes an https base URL that keeps the port, as the expected
    // link shows.
    run(client->enroll(*kit::EnrollmentLink::fromTyped("pbx.example.com:8443", "42"), kit::DeviceKind::macos,
        "L", "1", "M"));

    const LinkedDevice expected {QStringLiteral("https://pbx.example.com:8443"), QStringLiteral("dev-7"),
        QStringLiteral("first-refresh")};
    EXPECT_EQ(store->load(), expected);
    EXPECT_EQ(client->currentLink(), expected);
    run(get(QStringLiteral("me")));
    // The enrolment reply's access token is used directly. With 600 seconds left and the clock
    // unmoved, no refresh happens.
    EXPECT_EQ(refreshes, 0);
    EXPECT_EQ(bearerOf(transport->requestsTo("GET", "me").first()), "Bearer first-access");
}

TEST_F(ClientTest, RejectedOrUnreadableEnrolmentChangesNothing)
{
    struct Case {
        const char* name;
        int status;
        QByteArray body;
        CorvaneError error;
    };
    // A missing or unusable device_id is a bad reply. A 403 carries the server's code and detail.
    // A 401 on enrolment is a plain server error, not notLinked, and is not retried. In every case
    // exactly one request is sent and the old link is left in place.
    const Case cases[] = {
        {"no device_id", 200, tokensBody("a", "r", 60), CorvaneError::badReply()},
        {"unusable device_id", 200, tokensBody("a", "r", 60, ".."), CorvaneError::badReply()},
        {"refused", 403, R"({"code":"used","detail":"Link already used"})",
            CorvaneError::server(403, "used", "Link already used")},
        {"401 is a refusal too", 401, "",
            CorvaneError::server(401, "http_401", "The server couldn't do that (error 401).")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeClient(storedLink);
        transport->on("POST", "devices/enroll", c.status, c.body);
        EXPECT_EQ(
            thrown<CorvaneError>(client->enroll(kit::EnrollmentLink {"https://other.example.com", "enr_x"},
                kit::DeviceKind::macos, "L", "1", "M")),
            c.error);
        EXPECT_EQ(store->load(), storedLink);
        EXPECT_EQ(client->currentLink(), storedLink);
        EXPECT_EQ(transport->requests().size(), 1);
    }
}

// When the store refuses the new link, the just-enrolled device is deleted with its own new access
// token and no body. The keychain error is then rethrown, and the client ends with no link.
TEST_F(ClientTest, EnrolmentThatTheStoreRefusesDeletesTheNewDevice)
{
    makeClient(std::nullopt);
    store->refuseSave = true;
    transport->on("POST", "devices/enroll", 200, tokensBody("new-access", "new-refresh", 600, "dev-5"));
    transport->on("DELETE", "devices/dev-5", 204);

    const kit::KeychainError error = thrown<kit::KeychainError>(client->enroll(
        kit::EnrollmentLink {"https://pbx.example.com", "enr_x"}, kit::DeviceKind::macos, "L", "1", "M"));
    EXPECT_EQ(error, kit::KeychainError(-25299));
    const QList<HTTPRequest> deletes = transport->requestsTo("DELETE", "devices/dev-5");
    ASSERT_EQ(deletes.size(), 1);
    EXPECT_EQ(bearerOf(deletes.first()), "Bearer new-access");
    EXPECT_FALSE(deletes.first().body);
    EXPECT_EQ(transport->requests().size(), 2);
    EXPECT_FALSE(client->currentLink());
}

TEST_F(ClientTest, UnlinkForgetsTheLinkWhateverTheOutcome)
{
    struct Case {
        const char* name;
        FakeTransport::Answer answer;
        std::function<void(kit::CorvaneClient&)> expect;
    };
    // Wraps a status and body into an answer for the DELETE route.
    const auto answer = [](int status, QByteArray body) {
        return [status, body](const HTTPRequest&) { return jsonReply(status, body); };
    };
    // Only 204 counts as success, so 200 is a server error. A 409 surfaces its detail. A 401 that
    // persists through the resend gives notLinked. A transport error passes through. Every outcome
    // still forgets the link.
    const Case cases[] = {
        {"204", answer(204, {}), [](kit::CorvaneClient& c) { EXPECT_NO_THROW(run(c.unlink())); }},
        {"200 is not enough", answer(200, {}),
            [](kit::CorvaneClient& c) {
                EXPECT_EQ(thrown<CorvaneError>(c.unlink()),
                    CorvaneError::server(200, "http_200", "The server couldn't do that (error 200)."));
            }},
        {"refused", answer(409, R"({"code":"busy","detail":"Line busy"})"),
            [](kit::CorvaneClient& c) {
                EXPECT_EQ(thrown<CorvaneError>(c.unlink()).message(), "Line busy");
            }},
        {"401 twice", answer(401, {}),
            [](kit::CorvaneClient& c) {
                EXPECT_EQ(thrown<CorvaneError>(c.unlink()), CorvaneError::notLinked());
            }},
        {"no network",
            [](const HTTPRequest&) -> HTTPReply {
                throw kit::TransportError(QNetworkReply::HostNotFoundError, "Host not found");
            },
            [](kit::CorvaneClient& c) {
                EXPECT_EQ(thrown<kit::TransportError>(c.unlink()).code(), QNetworkReply::HostNotFoundError);
            }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeClient(storedLink);
        transport->on("DELETE", "devices/dev-1", c.answer);
        c.expect(*client);
        EXPECT_FALSE(client->currentLink());
        EXPECT_FALSE(store->load());
    }
}

// Unlinking with no link is a quiet no-op, and an authorised request fails before reaching the
// transport.
TEST_F(ClientTest, WithoutALinkNothingIsSent)
{
    makeClient(std::nullopt);
    EXPECT_NO_THROW(run(client->unlink()));
    EXPECT_EQ(thrown<CorvaneError>(get(QStringLiteral("me"))), CorvaneError::notLinked());
    EXPECT_TRUE(transport->requests().isEmpty());
}

TEST_F(ClientTest, DeviceIdGoesIntoThePathAsOneSegment)
{
    struct Case {
        QString deviceID;
        std::optional<QString> route; // none: refused without a request
    };
    // The device id is percent-encoded as one path segment. "/", "?", "#", space and "%" become
    // %2F, %3F, %23, %20 and %25. "." and ".." are refused as bad replies before any request, yet
    // the link is still forgotten.
    const Case cases[] = {
        {"dev-1", "devices/dev-1"},
        {"a/b?c#d e%", "devices/a%2Fb%3Fc%23d%20e%25"},
        {"..", std::nullopt},
        {".", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.deviceID.toStdString());
        makeClient(LinkedDevice {"https://pbx.example.com", c.deviceID, "refresh-0"});
        if (c.route) {
            transport->on("DELETE", *c.route, 204);
            run(client->unlink());
            EXPECT_EQ(transport->requestsTo("DELETE", *c.route).size(), 1);
        } else {
            EXPECT_EQ(thrown<CorvaneError>(client->unlink()), CorvaneError::badReply());
            EXPECT_TRUE(transport->requestsTo("DELETE", "devices/" + c.deviceID).isEmpty());
        }
        EXPECT_FALSE(client->currentLink());
    }
}

// The first two reads both throw: currentLink throws directly, and the request throws with the
// store's status. After that one successful read, the second currentLink is answered from memory,
// so loads ends at 3.
TEST_F(ClientTest, FailedStoreReadIsTriedAgainNextTime)
{
    store->refuseLoad = true;
    EXPECT_THROW(client->currentLink(), kit::KeychainError);
    EXPECT_EQ(thrown<kit::KeychainError>(get(QStringLiteral("me"))).status(), -25308);
    store->refuseLoad = false;
    EXPECT_EQ(client->currentLink(), storedLink);
    EXPECT_EQ(client->currentLink(), storedLink);
    EXPECT_EQ(store->loads, 3);
}

// A transport error reaches the caller with its code and message unchanged. It is neither retried
// nor treated as a refusal, so one request is sent and the link is kept.
TEST_F(ClientTest, TransportErrorsPassThroughUnchanged)
{
    transport->on("GET", "phonebook", [](const HTTPRequest&) -> HTTPReply {
        throw kit::TransportError(QNetworkReply::TimeoutError, "Socket operation timed out");
    });
    const kit::TransportError error = thrown<kit::TransportError>(get(QStringLiteral("phonebook")));
    EXPECT_EQ(error.code(), QNetworkReply::TimeoutError);
    EXPECT_EQ(error.message(), "Socket operation timed out");
    EXPECT_TRUE(client->currentLink());
    EXPECT_EQ(transport->requestsTo("GET", "phonebook").size(), 1);
}

} // namespace
