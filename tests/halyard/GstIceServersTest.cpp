#include <Halyard/gst/GstIceServers.h>

#include <gtest/gtest.h>

namespace halyard {
namespace {

RTCIceServer server(
    QStringList urls, std::optional<QString> username = {}, std::optional<QString> credential = {})
{
    RTCIceServer result;
    result.urlStrings = std::move(urls);
    result.username = std::move(username);
    result.credential = std::move(credential);
    return result;
}

TEST(GstIceServers, FirstStunServerInWebrtcbinForm)
{
    const GstIceServers servers({server({QStringLiteral("stun:stun.example.net")}),
        server({QStringLiteral("stun:second.example.net:19302")})});
    EXPECT_EQ(servers.stunServer(), QStringLiteral("stun://stun.example.net:3478"));
    EXPECT_TRUE(servers.turnServers().isEmpty());
}

TEST(GstIceServers, TurnServersCarryEscapedCredentialsAndTheirTransport)
{
    const GstIceServers servers({server({QStringLiteral("turn:turn.example.net:3478?transport=udp"),
                                            QStringLiteral("turns:turn.example.net?transport=tcp")},
        QStringLiteral("1700000000:user"), QStringLiteral("p@ss/w%rd+=="))});
    EXPECT_EQ(servers.turnServers(),
        (QStringList {
            QStringLiteral(
                "turn://1700000000%3Auser:p%40ss%2Fw%25rd%2B%3D%3D@turn.example.net:3478?transport=udp"),
            QStringLiteral(
                "turns://1700000000%3Auser:p%40ss%2Fw%25rd%2B%3D%3D@turn.example.net:5349?transport=tcp")}));
    EXPECT_TRUE(servers.stunServer().isEmpty());
}

TEST(GstIceServers, CandidateServerUrlFollowsTheCandidateType)
{
    const QString stun = QStringLiteral("stun:stun.example.net:3478");
    const QString turn = QStringLiteral("turn:turn.example.net:3478?transport=udp");
    const GstIceServers both({server({stun}), server({turn}, QStringLiteral("u"), QStringLiteral("p"))});
    const GstIceServers turnOnly({server({turn}, QStringLiteral("u"), QStringLiteral("p"))});
    const GstIceServers none;

    struct Case {
        const GstIceServers* servers;
        const char* line;
        std::optional<QString> url;
    } cases[] = {
        {&both, "candidate:1 1 UDP 1686052607 203.0.113.5 40000 typ srflx raddr 10.0.0.2 rport 40000", stun},
        {&both, "candidate:2 1 UDP 41885439 198.51.100.7 50000 typ relay raddr 203.0.113.5 rport 40001",
            turn},
        {&both, "candidate:3 1 UDP 2015363327 10.0.0.2 40000 typ host", std::nullopt},
        {&both, "candidate:4 1 UDP 1 10.0.0.2 40000 typ", std::nullopt},
        {&turnOnly, "candidate:1 1 UDP 1686052607 203.0.113.5 40000 typ srflx raddr 10.0.0.2 rport 40000",
            turn},
        {&none, "candidate:2 1 UDP 41885439 198.51.100.7 50000 typ relay", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.servers->serverUrlForCandidate(QString::fromLatin1(c.line)), c.url) << c.line;
    EXPECT_EQ(both.relayProtocol(), QStringLiteral("udp"));
    EXPECT_FALSE(none.relayProtocol());
}

} // namespace
} // namespace halyard
