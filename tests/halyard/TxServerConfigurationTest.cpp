/*
 * Tests how TxServerConfiguration resolves the signaling URL, the ICE list and the environment
 * from optional arguments, against InternalConfig's default instance. Without a URL, the host is
 * the environment's default, a region adds a prefix, and a voice SDK id from metadata becomes a
 * percent-encoded query. A given URL stays as given unless metadata is supplied; it is then
 * rebuilt from scheme, host and port, with a region prefix except on loopback hosts. Further tests
 * cover the log line and the Region and PushEnvironment raw-value helpers.
 */
#include "LogCapture.h"

#include <Halyard/config/InternalConfig.h>
#include <Halyard/config/PushEnvironment.h>
#include <Halyard/config/TxServerConfiguration.h>

#include <gtest/gtest.h>

using halyard::InternalConfig;
using halyard::Region;
using halyard::TxServerConfiguration;
using halyard::WebRTCEnvironment;

namespace {
// Every expected host and ICE list is derived from this default instance rather than written out.
const InternalConfig& defaults()
{
    return InternalConfig::defaultInstance();
}

// The metadata holds only voice_sdk_id. The value may be any JSON type, which the numeric case
// uses.
QJsonObject metadataWithSdkId(const QJsonValue& id)
{
    return QJsonObject {{"voice_sdk_id", id}};
}
} // namespace

TEST(TxServerConfiguration, DefaultServerAndIceListFollowTheEnvironment)
{
    LogCapture capture;
    // With every argument defaulted, the configuration resolves to production.
    const TxServerConfiguration production;
    EXPECT_EQ(production.signalingServer.toString(), "wss://" + defaults().prodSignalingServer.host());
    EXPECT_EQ(production.webRTCIceServers, defaults().prodWebRTCIceServers);
    EXPECT_EQ(production.environment, WebRTCEnvironment::production);

    const TxServerConfiguration development(std::nullopt, std::nullopt, WebRTCEnvironment::development);
    EXPECT_EQ(
        development.signalingServer.toString(), "wss://" + defaults().developmentSignalingServer.host());
    EXPECT_EQ(development.webRTCIceServers, defaults().devWebRTCIceServers);
    EXPECT_EQ(development.environment, WebRTCEnvironment::development);
    // No region was given, so no region-resolution line is logged.
    EXPECT_FALSE(capture.sink->contains("resolved signaling server for region"));
}

TEST(TxServerConfiguration, RegionPrefixesTheDefaultHost)
{
    LogCapture capture;
    const TxServerConfiguration eu(
        std::nullopt, std::nullopt, WebRTCEnvironment::production, std::nullopt, Region::eu);
    EXPECT_EQ(eu.signalingServer.toString(), "wss://eu." + defaults().prodSignalingServer.host());
    EXPECT_TRUE(capture.sink->contains(
        "TxServerConfiguration:: resolved signaling server for region [eu]: wss://eu."));

    const TxServerConfiguration usEast(
        std::nullopt, std::nullopt, WebRTCEnvironment::development, std::nullopt, Region::usEast);
    EXPECT_EQ(usEast.signalingServer.host(), "us-east." + defaults().developmentSignalingServer.host());
}

TEST(TxServerConfiguration, VoiceSdkIdGoesIntoTheQueryPercentEncoded)
{
    LogCapture capture;
    const TxServerConfiguration config(
        std::nullopt, std::nullopt, WebRTCEnvironment::production, metadataWithSdkId("a b/c"));
    // FullyEncoded shows the escapes: the space becomes %20 and the "/" becomes %2F.
    EXPECT_TRUE(config.signalingServer.toString(QUrl::FullyEncoded).endsWith("?voice_sdk_id=a%20b%2Fc"))
        << config.signalingServer.toString(QUrl::FullyEncoded).toStdString();
    // The query leaves the default host unchanged.
    EXPECT_EQ(config.signalingServer.host(), defaults().prodSignalingServer.host());

    const TxServerConfiguration numeric(
        std::nullopt, std::nullopt, WebRTCEnvironment::production, metadataWithSdkId(42));
    // A non-string id is ignored, and the URL gets no query at all.
    EXPECT_FALSE(numeric.signalingServer.hasQuery());
}

TEST(TxServerConfiguration, VoiceSdkIdQueryKeepsUnicodeLettersAndDigits)
{
    // Letters and digits pass through unescaped, including non-ASCII letters such as "é". "-" and
    // "_" are still escaped, other characters become their percent-encoded UTF-8 bytes, and an
    // empty id still yields the key with an empty value.
    EXPECT_EQ(TxServerConfiguration::voiceSdkIdQuery("a b/c"), "?voice_sdk_id=a%20b%2Fc");
    EXPECT_EQ(TxServerConfiguration::voiceSdkIdQuery("Zé9-_"), "?voice_sdk_id=Zé9%2D%5F");
    EXPECT_EQ(TxServerConfiguration::voiceSdkIdQuery("€"), "?voice_sdk_id=%E2%82%AC");
    EXPECT_EQ(TxServerConfiguration::voiceSdkIdQuery(""), "?voice_sdk_id=");
}

TEST(TxServerConfiguration, GivenUrlIsKeptAsGiven)
{
    LogCapture capture;
    const QUrl given("wss://voice.example.net:8443/rtc/path");
    const TxServerConfiguration config(
        given, std::nullopt, WebRTCEnvironment::development, std::nullopt, Region::usEast);
    // The URL is unchanged, path and port included, because no metadata is given; the region is
    // then ignored.
    EXPECT_EQ(config.signalingServer, given);
    // A given URL keeps the environment production; the ICE list still follows the argument.
    EXPECT_EQ(config.environment, WebRTCEnvironment::production);
    EXPECT_EQ(config.webRTCIceServers, defaults().devWebRTCIceServers);
}

TEST(TxServerConfiguration, GivenUrlWithVoiceSdkIdKeepsSchemeAndPortAndTakesTheRegion)
{
    LogCapture capture;
    const TxServerConfiguration config(QUrl("wss://voice.example.net:8443/rtc"), std::nullopt,
        WebRTCEnvironment::production, metadataWithSdkId("id"), Region::eu);
    // Rebuilt from scheme, host and port: the region prefix goes on the host, port 8443 stays, the
    // "/rtc" path is dropped, and the query is appended.
    EXPECT_EQ(config.signalingServer.toString(), "wss://eu.voice.example.net:8443?voice_sdk_id=id");
}

TEST(TxServerConfiguration, LoopbackServerKeepsSchemeAndPortAndNeverTakesARegionPrefix)
{
    LogCapture capture;
    const TxServerConfiguration config(QUrl("ws://127.0.0.1:8481"), std::nullopt,
        WebRTCEnvironment::production, metadataWithSdkId("sdk"), Region::eu);
    // Loopback hosts never take the region prefix. Both the IPv4 form and the bracketed IPv6 form
    // keep scheme, port and the query.
    EXPECT_EQ(config.signalingServer.toString(), "ws://127.0.0.1:8481?voice_sdk_id=sdk");

    const TxServerConfiguration v6(QUrl("ws://[::1]:8481"), std::nullopt, WebRTCEnvironment::production,
        metadataWithSdkId("sdk"), Region::apac);
    EXPECT_EQ(v6.signalingServer.toString(), "ws://[::1]:8481?voice_sdk_id=sdk");
}

TEST(TxServerConfiguration, EmptyGivenIceListStaysEmpty)
{
    LogCapture capture;
    // An explicitly given empty list is kept as it is, not replaced by the defaults.
    const TxServerConfiguration config(std::nullopt, QList<halyard::IceServer> {});
    EXPECT_TRUE(config.webRTCIceServers.isEmpty());
}

TEST(TxServerConfiguration, LogLineShowsNoTurnCredentialAndNoUserInfo)
{
    LogCapture capture;
    // The custom TURN credential shows up at index 2 of the production ICE list, so this test
    // depends on that list's order.
    halyard::DeploymentSettings settings = halyard::DeploymentSettings::defaults();
    settings.turnCredential = "s3cretcredential";
    const InternalConfig internal = InternalConfig::fromSettings(settings);
    const TxServerConfiguration config(
        QUrl("wss://user:pw@voice.example.net"), internal.prodWebRTCIceServers);
    EXPECT_EQ(config.webRTCIceServers[2].credential, "s3cretcredential");
    const QString lines = capture.sink->lines().join("");
    EXPECT_FALSE(lines.contains("s3cretcredential"));
    EXPECT_FALSE(lines.contains("pw@"));
    EXPECT_TRUE(lines.contains(
        "TxServerConfiguration:: signalingServer [wss://voice.example.net] webRTCIceServers ["));
    // No IP or region was given, so the line shows "[nil]" and "[auto]".
    EXPECT_TRUE(lines.contains("] environment [production] ip - [nil] region [auto]"));
}

TEST(Region, RawValuesJsonAndPrefixes)
{
    // Raw values are exact, case-sensitive, hyphenated strings. Neither another case nor the
    // enum's own spelling parses, and non-string JSON gives nullopt.
    EXPECT_EQ(halyard::regionFromRawValue("us-east"), Region::usEast);
    EXPECT_FALSE(halyard::regionFromRawValue("US-EAST"));
    EXPECT_FALSE(halyard::regionFromRawValue("usEast"));
    EXPECT_EQ(halyard::toJson(Region::caCentral), QJsonValue("ca-central"));
    EXPECT_EQ(halyard::regionFromJson(QJsonValue("apac")), Region::apac);
    EXPECT_FALSE(halyard::regionFromJson(QJsonValue(3)));
    // Seven regions, with auto_ first. auto_ has an empty prefix, while usCentral's prefix is its
    // raw value followed by a dot.
    EXPECT_EQ(halyard::allRegions().size(), 7);
    EXPECT_EQ(halyard::allRegions().front(), Region::auto_);
    EXPECT_EQ(TxServerConfiguration::regionPrefix(Region::auto_), "");
    EXPECT_EQ(TxServerConfiguration::regionPrefix(Region::usCentral), "us-central.");
}

TEST(PushEnvironment, RawValues)
{
    EXPECT_EQ(halyard::pushEnvironmentFromRawValue("debug"), halyard::PushEnvironment::debug);
    EXPECT_EQ(halyard::pushEnvironmentFromRawValue("production"), halyard::PushEnvironment::production);
    EXPECT_FALSE(halyard::pushEnvironmentFromRawValue("Debug"));
    // A missing environment reads as production.
    EXPECT_EQ(halyard::pushEnvironmentText(std::nullopt), "production");
}
