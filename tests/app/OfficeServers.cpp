/*
 * Builds the servers the office tests run against. The first is a simulated office whose PBX
 * listens on a local port, with a client enrolled with it over the network. The second is a
 * scripted server whose fake transport answers routes from a script and counts the answers per
 * method and route. The third is a client pointed at a closed local port. Network clients go
 * through a counting transport that shares one integer with the simulated office, so a test can
 * see how many requests still await their reply. The scripted server's waits first poll the answer
 * count, then settle drains the client's reads, the global thread pool and posted events.
 */
#include "OfficeServers.h"

#include "CorvaneClientProbe.h"

#include "kit/MemoryTokenStore.h"
#include "kit/NetworkTransport.h"
#include "kit/TransportError.h"
#include "support/RunTask.h"

#include <QCoreApplication>
#include <QTcpServer>
#include <QTest>
#include <QThreadPool>

namespace {

// Key into the answer counts, made of the method and route joined by a space: "GET" and
// "calls/current" give "GET calls/current". answer and answered must both build it here or their
// counts would never meet.
QString keyOf(const QByteArray& method, const QString& route)
{
    return QString::fromLatin1(method) + QLatin1Char(' ') + route;
}

// A stored link for device "dev-1" holding refresh token "refresh-0" on the given server, so the
// client starts linked without enrolling.
kit::LinkedDevice linkTo(const QString& server)
{
    return {server, QStringLiteral("dev-1"), QStringLiteral("refresh-0")};
}

// The network transport, counting the requests on their way.
class CountingTransport final : public kit::HTTPTransport {
public:
    // The counter is shared with whoever created it; SimulatedOffice keeps its copy to report
    // requestsUnderWay.
    explicit CountingTransport(std::shared_ptr<int> underWay)
        : m_underWay(std::move(underWay))
    {
    }

    // The guard lives in the coroutine frame, so the count rises when send starts and falls only
    // when the frame is torn down after co_return. If the network send throws, unwinding also
    // destroys the guard, so a failed request is not left counted.
    QCoro::Task<kit::HTTPReply> send(kit::HTTPRequest request) override
    {
        // The count drops as the reply is handed back, in the same turn in which its awaiter goes on.
        struct UnderWay {
            std::shared_ptr<int> count;
            explicit UnderWay(std::shared_ptr<int> counted)
                : count(std::move(counted))
            {
                ++*count;
            }
            ~UnderWay() { --*count; }
            // Copying is deleted so no second guard could decrement the shared count a second
            // time.
            UnderWay(const UnderWay&) = delete;
            UnderWay& operator=(const UnderWay&) = delete;
        } underWay(m_underWay);
        co_return co_await m_network.send(std::move(request));
    }

private:
    // Each counting transport owns its own network transport and forwards every request to it
    // unchanged.
    kit::NetworkTransport m_network;
    std::shared_ptr<int> m_underWay;
};

// Both SimulatedOffice and unreachableClient build their clients here; the token store's clock is
// always the real UTC clock, not the office's clock.
std::shared_ptr<kit::CorvaneClient> networkClient(
    std::optional<kit::LinkedDevice> link, std::shared_ptr<int> requestsUnderWay)
{
    return std::make_shared<kit::CorvaneClient>(
        std::make_unique<CountingTransport>(std::move(requestsUnderWay)),
        std::make_unique<kit::MemoryTokenStore>(std::move(link)), &QDateTime::currentDateTimeUtc);
}

} // namespace

// If listening fails, the constructor returns with client still null, which is what isReady
// reports.
SimulatedOffice::SimulatedOffice(Office::Clock now)
    : office(std::move(now))
{
    // Routes are installed before listening and before enrollment, which goes through them.
    OfficeApi::install(pbx, office, voiceTokens);
    if (!pbx.listen())
        return;
    // The client starts with no link; the enrollment below gives it one.
    std::shared_ptr<kit::CorvaneClient> linked = networkClient(std::nullopt, m_requestsUnderWay);
    const kit::EnrollmentLink link {pbx.url().toString(), pbx.issueEnrollmentCode()};
    // support::run drives the enrollment to its end before going on, and client is assigned only
    // afterwards.
    support::run(linked->enroll(link, kit::DeviceKind::macos, QStringLiteral("Test desk"),
        QStringLiteral("1.0"), QStringLiteral("Desktop PC")));
    client = linked;
}

ScriptedServer::ScriptedServer()
{
    auto transport = std::make_unique<FakeTransport>();
    // The raw pointer is taken before the unique_ptr is moved into the client.
    m_transport = transport.get();
    client = std::make_shared<kit::CorvaneClient>(std::move(transport),
        std::make_unique<kit::MemoryTokenStore>(linkTo(QStringLiteral("https://pbx.example.com"))),
        &QDateTime::currentDateTimeUtc);
    // The stored link needs a token refresh before other requests, so that route is scripted up
    // front with fixed tokens.
    m_transport->on("POST", QStringLiteral("auth/token/refresh"), 200,
        R"({"access_token":"access-1","refresh_token":"refresh-1","expires_in":3600})");
}

void ScriptedServer::answer(const QByteArray& method, const QString& route, const Reply& reply)
{
    m_transport->on(
        method, route, [answered = m_answered, key = keyOf(method, route), reply](const kit::HTTPRequest&) {
            ++(*answered)[key];
            if (reply.refused)
                throw kit::TransportError(
                    QNetworkReply::ConnectionRefusedError, QStringLiteral("Connection refused"));
            return jsonReply(reply.status, reply.body);
        });
}

int ScriptedServer::answered(const QByteArray& method, const QString& route) const
{
    // value gives 0 for a route never answered.
    return m_answered->value(keyOf(method, route));
}

int ScriptedServer::sent(const QByteArray& method, const QString& route) const
{
    // Counts the requests the transport recorded, answered or not.
    return int(m_transport->requestsTo(method, route).size());
}

bool ScriptedServer::waitForAnswers(const QByteArray& method, const QString& route, int count)
{
    // Polls for up to 5000 ms. The && means settle runs only once the count is reached, and its
    // own waits may add further time.
    return QTest::qWaitFor(
               [this, &method, &route, count]() { return answered(method, route) >= count; }, 5000)
        && settle();
}

bool ScriptedServer::settle()
{
    // A list's record is read on the client's reader thread, queued as its answer came: let it finish,
    // and deliver the result to the client waiting for it. The list it replaced is freed on the pool.
    if (!kit::CorvaneClientProbe::waitForReads(*client, 5000)
        || !QThreadPool::globalInstance()->waitForDone(5000))
        return false;
    // Delivers the events posted by the reader thread and by pool work, so their results reach the
    // client before settle returns.
    QCoreApplication::sendPostedEvents();
    return true;
}

std::shared_ptr<kit::CorvaneClient> unreachableClient()
{
    // A port that was just free and is closed again.
    QTcpServer probe;
    // Without a port, listen lets the system pick a free one. Closing the server leaves nothing
    // listening there.
    probe.listen(QHostAddress::LocalHost);
    const quint16 port = probe.serverPort();
    probe.close();
    // This counter is kept nowhere else, so nothing reads it.
    return networkClient(linkTo(QStringLiteral("http://127.0.0.1:%1").arg(port)), std::make_shared<int>(0));
}
