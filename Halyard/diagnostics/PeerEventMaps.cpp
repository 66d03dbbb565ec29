/*
 * Turns a peer connection's configuration, its ICE servers and its media tracks into QVariantMaps
 * of plain values, and pulls the user name fragment out of a candidate line. Enum settings become
 * fixed text names through the `name` overloads, and the configuration map nests one server map
 * per ICE server. Absent or empty values become null rather than being left out.
 */
#include <Halyard/diagnostics/PeerEventMaps.h>

#include <Halyard/log/LogText.h>
#include <Halyard/rtc/RTCConfiguration.h>
#include <Halyard/rtc/RTCIceServer.h>
#include <Halyard/rtc/RTCMediaStreamTrack.h>

#include <QRegularExpression>

namespace halyard {

namespace {

// No default case: a value outside the listed enumerators, such as one cast from a bare integer,
// falls out of the switch to "unknown". The other `name` overloads work the same way.
QString name(RTCBundlePolicy policy)
{
    switch (policy) {
    case RTCBundlePolicy::Balanced:
        return QStringLiteral("balanced");
    case RTCBundlePolicy::MaxCompat:
        return QStringLiteral("maxCompat");
    case RTCBundlePolicy::MaxBundle:
        return QStringLiteral("maxBundle");
    }
    return QStringLiteral("unknown");
}

QString name(RTCIceTransportPolicy policy)
{
    switch (policy) {
    case RTCIceTransportPolicy::None:
        return QStringLiteral("none");
    case RTCIceTransportPolicy::Relay:
        return QStringLiteral("relay");
    case RTCIceTransportPolicy::NoHost:
        return QStringLiteral("noHost");
    case RTCIceTransportPolicy::All:
        return QStringLiteral("all");
    }
    return QStringLiteral("unknown");
}

QString name(RTCRtcpMuxPolicy policy)
{
    switch (policy) {
    case RTCRtcpMuxPolicy::Negotiate:
        return QStringLiteral("negotiate");
    case RTCRtcpMuxPolicy::Require:
        return QStringLiteral("require");
    }
    return QStringLiteral("unknown");
}

QString name(RTCContinualGatheringPolicy policy)
{
    switch (policy) {
    case RTCContinualGatheringPolicy::GatherOnce:
        return QStringLiteral("gatherOnce");
    case RTCContinualGatheringPolicy::GatherContinually:
        return QStringLiteral("gatherContinually");
    }
    return QStringLiteral("unknown");
}

QString name(RTCSdpSemantics semantics)
{
    switch (semantics) {
    case RTCSdpSemantics::PlanB:
        return QStringLiteral("planB");
    case RTCSdpSemantics::UnifiedPlan:
        return QStringLiteral("unifiedPlan");
    }
    return QStringLiteral("unknown");
}

QString name(RTCTlsCertPolicy policy)
{
    switch (policy) {
    case RTCTlsCertPolicy::Secure:
        return QStringLiteral("secure");
    case RTCTlsCertPolicy::InsecureNoCheck:
        return QStringLiteral("insecureNoCheck");
    }
    return QStringLiteral("unknown");
}

// An empty list becomes a QVariant holding nullptr, so the key stays with a null value; no ALPN
// protocols gives null, not an empty list.
QVariant listOrNull(const QStringList& list)
{
    return list.isEmpty() ? QVariant::fromValue(nullptr) : QVariant(list);
}

} // namespace

QVariantMap configurationToDictionary(const RTCConfiguration& configuration)
{
    QVariantList servers;
    for (const RTCIceServer& server : configuration.iceServers)
        servers.append(iceServerToDictionary(server));
    return {
        {QStringLiteral("bundlePolicy"), name(configuration.bundlePolicy)},
        {QStringLiteral("iceTransportPolicy"), name(configuration.iceTransportPolicy)},
        {QStringLiteral("rtcpMuxPolicy"), name(configuration.rtcpMuxPolicy)},
        {QStringLiteral("continualGatheringPolicy"), name(configuration.continualGatheringPolicy)},
        {QStringLiteral("sdpSemantics"), name(configuration.sdpSemantics)},
        {QStringLiteral("iceCandidatePoolSize"), configuration.iceCandidatePoolSize},
        {QStringLiteral("iceServers"), servers},
        {QStringLiteral("rtcpAudioReportIntervalMs"), configuration.rtcpAudioReportIntervalMs},
        {QStringLiteral("rtcpVideoReportIntervalMs"), configuration.rtcpVideoReportIntervalMs},
    };
}

QVariantMap iceServerToDictionary(const RTCIceServer& server)
{
    QStringList urls;
    // Every URL passes through printableUrl before it is stored.
    for (const QString& url : server.urlStrings)
        urls.append(printableUrl(url));
    return {
        {QStringLiteral("urlStrings"), urls},
        {QStringLiteral("hasUsername"), server.username.has_value()},
        {QStringLiteral("hasCredential"), server.credential.has_value()},
        {QStringLiteral("tlsCertPolicy"), name(server.tlsCertPolicy)},
        {QStringLiteral("hostname"),
            server.hostname ? QVariant(*server.hostname) : QVariant::fromValue(nullptr)},
        {QStringLiteral("tlsAlpnProtocols"), listOrNull(server.tlsAlpnProtocols)},
        {QStringLiteral("tlsEllipticCurves"), listOrNull(server.tlsEllipticCurves)},
    };
}

QVariantMap trackToDictionary(const RTCMediaStreamTrack& track)
{
    return {
        {QStringLiteral("enabled"), track.isEnabled()},
        {QStringLiteral("id"), track.trackId()},
        {QStringLiteral("kind"), track.kind()},
        {QStringLiteral("readyState"), int(track.readyState())},
    };
}

std::optional<QString> candidateUsernameFragment(const QString& candidateSdp)
{
    // Built once, on the first call, and kept for later calls. The match is unanchored and takes
    // the first "ufrag" found, then the word characters after at least one whitespace: "... typ
    // host ufrag Ab3x network-id 1" gives "Ab3x", and "ufrag a+b" gives "a".
    static const QRegularExpression ufrag(QStringLiteral(R"(ufrag\s+(\w+))"));
    const QRegularExpressionMatch match = ufrag.match(candidateSdp);
    // A line with no "ufrag" followed by whitespace and a word, such as one ending in "ufrag",
    // gives none.
    if (!match.hasMatch() || match.capturedStart(1) < 0)
        return std::nullopt;
    return match.captured(1);
}

} // namespace halyard
