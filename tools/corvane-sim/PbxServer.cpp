/*
 * Runs the simulated PBX's HTTP server on loopback and owns device enrolment and tokens. It hands
 * out one-off enrolment tokens and six-digit codes, trades one for a device record with an access
 * and a refresh token, refreshes tokens and lets a device remove itself. answer wraps every route,
 * counting requests per method and route and serving a failure set for that route instead of its
 * work. authorisedDevice maps a bearer token to a device id, both for these routes and for those
 * other code adds through http(). The devices, access grants and refresh tokens are kept
 * consistent: forgetDevice drops all three for a device, and a grant whose device is gone is no
 * longer honoured.
 */
#include "PbxServer.h"

#include "RandomToken.h"
#include "VoiceTokenBook.h"

#include "kit/EnrollmentLink.h"

#include <QHostAddress>
#include <QHttpServer>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QUrlQuery>

#include <algorithm>
#include <utility>

namespace {

// The body as a JSON object; none when it is anything else.
std::optional<QJsonObject> bodyObject(const QHttpServerRequest& request)
{
    // Invalid JSON, an array or a bare value all give none, so callers need only one check.
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(request.body(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

// The 400 every enrolment and refresh check answers with, in the shared {"code", "detail"} shape.
QHttpServerResponse badRequest(const QString& detail)
{
    return PbxServer::problem(400, QStringLiteral("bad_request"), detail);
}

} // namespace

// The PBX server's own routes are added here, before listen, so they exist from the start.
PbxServer::PbxServer(VoiceTokenBook& voiceTokens, QObject* parent)
    : QObject(parent)
    , m_voiceTokens(voiceTokens)
    , m_http(std::make_unique<QHttpServer>())
{
    addRoutes();
}

PbxServer::~PbxServer() = default;

// QHttpServer::listen returns the bound port or 0 on failure; asking for port 0 yields whatever
// free port the system chose, which m_port then holds.
bool PbxServer::listen(quint16 port)
{
    m_port = m_http->listen(QHostAddress::LocalHost, port);
    return m_port != 0;
}

QUrl PbxServer::url() const
{
    // Empty until listening succeeds; an enrolment link made before then carries an empty server.
    if (m_port == 0)
        return {};
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port));
}

QHttpServer& PbxServer::http()
{
    return *m_http;
}

std::optional<QString> PbxServer::authorisedDevice(const QHttpServerRequest& request) const
{
    // The scheme is matched case-sensitively with exactly one space, and the token is the text
    // after those seven bytes.
    const QByteArray authorization = request.value("Authorization");
    if (!authorization.startsWith("Bearer "))
        return std::nullopt;
    const auto grant = m_accessTokens.constFind(QString::fromUtf8(authorization.mid(7)));
    // An expiry equal to now already counts as expired.
    if (grant == m_accessTokens.cend() || grant->expires <= QDateTime::currentDateTimeUtc()
        || !m_devices.contains(grant->deviceId))
        return std::nullopt;
    return grant->deviceId;
}

QHttpServerResponse PbxServer::answer(
    const QString& method, const QString& route, const std::function<QHttpServerResponse()>& work)
{
    // Counted before a failure is considered, so failed requests count too; the key is e.g. "POST
    // devices/enroll".
    ++m_requestCounts[method + QLatin1Char(' ') + route];
    // A failure set for this method and route is answered in place of the work, with its raw body
    // and status.
    if (const std::optional<RouteFailures::Failure> failure = m_failures.take(method, route)) {
        QHttpServerResponse response(
            QByteArray(failure->body), QHttpServerResponse::StatusCode(failure->status));
        // An empty failure body goes out without a JSON content type.
        if (!failure->body.isEmpty())
            response.setHeader("Content-Type", "application/json");
        return response;
    }
    return work();
}

int PbxServer::requestCount(const QString& method, const QString& route) const
{
    return m_requestCounts.value(method + QLatin1Char(' ') + route);
}

// The challenge header marks a bearer-token 401.
QHttpServerResponse PbxServer::notAuthorised()
{
    QHttpServerResponse response
        = problem(401, QStringLiteral("unauthorized"), QStringLiteral("This device is not signed in."));
    response.setHeader("WWW-Authenticate", "Bearer");
    return response;
}

// The error shape every refusal shares: {"code": code, "detail": detail} with the given status.
QHttpServerResponse PbxServer::problem(int status, const QString& code, const QString& detail)
{
    return QHttpServerResponse(
        QJsonObject {{QStringLiteral("code"), code}, {QStringLiteral("detail"), detail}},
        QHttpServerResponse::StatusCode(status));
}

QString PbxServer::issueEnrollmentToken()
{
    // Tokens and codes share one set of open secrets; the prefix is what lets enroll tell them
    // apart.
    const QString token = QLatin1String(kit::EnrollmentLink::tokenPrefix) + randomToken(18);
    m_enrollmentSecrets.insert(token);
    return token;
}

QString PbxServer::issueEnrollmentCode()
{
    QString code;
    do {
        // bounded gives 0 to 999999, padded to six digits, so 4217 becomes "004217".
        code = QStringLiteral("%1").arg(
            QRandomGenerator::system()->bounded(1'000'000), 6, 10, QLatin1Char('0'));
    } while (m_enrollmentSecrets.contains(code));
    m_enrollmentSecrets.insert(code);
    return code;
}

QUrl PbxServer::enrollmentLink(const QString& token) const
{
    QUrlQuery query;
    // The link carries this server's URL, so the app knows where to enrol.
    query.addQueryItem(QStringLiteral("server"), url().toString());
    query.addQueryItem(QStringLiteral("token"), token);
    QUrl link(QStringLiteral("corvane://enroll"));
    link.setQuery(query);
    return link;
}

std::optional<PbxServer::Device> PbxServer::device(const QString& id) const
{
    const auto it = m_devices.constFind(id);
    if (it == m_devices.cend())
        return std::nullopt;
    // A copy, so later enrolments or removals don't change what the caller holds.
    return *it;
}

void PbxServer::addRoutes()
{
    // The app's reachability probe: on loopback the simulator is the network.
    m_http->route(QStringLiteral("/"), QHttpServerRequest::Method::Get, [this]() {
        // Counted and failable under the route "/", like any other.
        return answer(QStringLiteral("GET"), QStringLiteral("/"), []() {
            return QHttpServerResponse(QByteArray("corvane-sim\n"), QHttpServerResponse::StatusCode::Ok);
        });
    });
    m_http->route(QStringLiteral("/api/v1/devices/enroll"), QHttpServerRequest::Method::Post,
        [this](const QHttpServerRequest& request) {
            return answer(QStringLiteral("POST"), QStringLiteral("devices/enroll"),
                [this, &request]() { return enroll(request); });
        });
    m_http->route(QStringLiteral("/api/v1/auth/token/refresh"), QHttpServerRequest::Method::Post,
        [this](const QHttpServerRequest& request) {
            return answer(QStringLiteral("POST"), QStringLiteral("auth/token/refresh"),
                [this, &request]() { return refresh(request); });
        });
    // The id is checked against the caller in deleteDevice, not in answer.
    m_http->route(QStringLiteral("/api/v1/devices/<arg>"), QHttpServerRequest::Method::Delete,
        [this](const QString& id, const QHttpServerRequest& request) {
            return answer(QStringLiteral("DELETE"), QStringLiteral("devices/*"),
                [this, &id, &request]() { return deleteDevice(id, request); });
        });
}

QHttpServerResponse PbxServer::enroll(const QHttpServerRequest& request)
{
    const std::optional<QJsonObject> body = bodyObject(request);
    if (!body)
        return badRequest(QStringLiteral("The request body must be a JSON object."));
    const QJsonValue token = body->value(QStringLiteral("token"));
    const QJsonValue code = body->value(QStringLiteral("code"));
    // Exactly one of the two: both present or both missing is refused.
    if (token.isUndefined() == code.isUndefined())
        return badRequest(QStringLiteral("Send either a token or a code."));
    const QJsonValue secret = token.isUndefined() ? code : token;
    const QString kind = body->value(QStringLiteral("kind")).toString();
    const QStringList texts
        = {QStringLiteral("label"), QStringLiteral("app_version"), QStringLiteral("model")};
    // label, app_version and model must each be a JSON string; an empty string passes.
    const bool textsPresent = std::all_of(
        texts.cbegin(), texts.cend(), [&body](const QString& key) { return body->value(key).isString(); });
    if (!secret.isString() || !textsPresent
        || (kind != QLatin1String("macos") && kind != QLatin1String("ios")))
        return badRequest(QStringLiteral("The enrolment request is incomplete."));
    // A token must look like one, and a code must not: the client decides by the prefix.
    const bool looksLikeToken = secret.toString().startsWith(QLatin1String(kit::EnrollmentLink::tokenPrefix));
    // A prefix mismatch short-circuits before remove, so a code sent as "token" is refused without
    // using it up; a matching secret is removed here, so it works only once.
    if (looksLikeToken != token.isString() || !m_enrollmentSecrets.remove(secret.toString())) {
        QHttpServerResponse response = problem(401, QStringLiteral("invalid_enrollment"),
            QStringLiteral("That link or code isn't valid any more. Ask for a new one."));
        response.setHeader("WWW-Authenticate", "Bearer");
        return response;
    }

    // A device id set in advance is used by one enrolment only: exchange empties it; otherwise a
    // random "dev_" id is made.
    Device device {std::exchange(m_nextDeviceId, {}), kind, body->value(QStringLiteral("label")).toString(),
        body->value(QStringLiteral("app_version")).toString(),
        body->value(QStringLiteral("model")).toString()};
    if (device.id.isEmpty())
        device.id = QStringLiteral("dev_") + randomToken(9);
    // An id already known replaces that device's record; its earlier tokens stay valid.
    m_devices.insert(device.id, device);
    return QHttpServerResponse(issueTokens(device.id));
}

QHttpServerResponse PbxServer::refresh(const QHttpServerRequest& request)
{
    const std::optional<QJsonObject> body = bodyObject(request);
    if (!body || !body->value(QStringLiteral("refresh_token")).isString())
        return badRequest(QStringLiteral("Send the refresh token."));
    // Refresh tokens are single-use: each refresh hands out the next one.
    const QString deviceId = m_refreshTokens.take(body->value(QStringLiteral("refresh_token")).toString());
    // A refresh token whose device was forgotten gets 401 too, though forgetDevice normally
    // removes it.
    if (deviceId.isEmpty() || !m_devices.contains(deviceId))
        return notAuthorised();
    return QHttpServerResponse(issueTokens(deviceId));
}

QHttpServerResponse PbxServer::deleteDevice(const QString& id, const QHttpServerRequest& request)
{
    const std::optional<QString> caller = authorisedDevice(request);
    if (!caller)
        return notAuthorised();
    // An authorised device may remove only itself, not another enrolled one.
    if (*caller != id)
        return problem(403, QStringLiteral("forbidden"), QStringLiteral("A device can only remove itself."));
    forgetDevice(id);
    return QHttpServerResponse(QHttpServerResponse::StatusCode::NoContent);
}

QJsonObject PbxServer::issueTokens(const QString& deviceId)
{
    // Each issue makes a fresh pair; earlier access tokens of the device stay until they expire.
    const QString accessToken = randomToken();
    const QString refreshToken = randomToken();
    // The lifetime is announced as it was set, however long; the grant itself ends in ten years at the
    // most, a date that adding to now cannot overflow.
    constexpr qint64 longestGrantSeconds = 10LL * 365 * 24 * 3600;
    // The grant's end is capped at ten years from now, while expires_in still reports the full set
    // lifetime.
    m_accessTokens.insert(accessToken,
        Grant {deviceId,
            QDateTime::currentDateTimeUtc().addSecs(std::min(m_accessTokenLifetime, longestGrantSeconds))});
    m_refreshTokens.insert(refreshToken, deviceId);
    return QJsonObject {{QStringLiteral("device_id"), deviceId},
        {QStringLiteral("refresh_token"), refreshToken}, {QStringLiteral("access_token"), accessToken},
        {QStringLiteral("expires_in"), m_accessTokenLifetime}};
}

// All of a device's access and refresh tokens go with it, so none can be used or refreshed
// afterwards.
void PbxServer::forgetDevice(const QString& id)
{
    m_devices.remove(id);
    m_accessTokens.removeIf([&id](const auto& grant) { return grant.value().deviceId == id; });
    m_refreshTokens.removeIf([&id](const auto& entry) { return entry.value() == id; });
}
