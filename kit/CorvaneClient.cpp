#include "kit/CorvaneClient.h"

#include "kit/PathSegment.h"
#include "kit/TransportError.h"

#include <QJsonDocument>

#include <algorithm>

namespace kit {

namespace {

// Access tokens with this little time left are refreshed before use.
constexpr qint64 refreshMarginMs = 30'000;
// A token said to last longer than this (ten years) is taken to last this long: a date far enough
// away, that adding the lifetime to now cannot overflow.
constexpr qint64 longestLifetimeSeconds = 10LL * 365 * 24 * 3600;
// How often an operation starts over when the link is replaced under it (each time needs another
// enrolment to happen meanwhile, so this only bounds a pathological case).
constexpr int linkChangeAttempts = 3;

// The reply of enrolment and refresh.
struct Tokens {
    std::optional<QString> deviceId;
    QString refreshToken;
    QString accessToken;
    qint64 expiresIn = 0;

    static Tokens fromJson(const json::Reader& reader)
    {
        return Tokens {reader.optional<QString>(u"deviceId"), reader.required<QString>(u"refreshToken"),
            reader.required<QString>(u"accessToken"), reader.required<qint64>(u"expiresIn")};
    }

    QJsonObject toJson() const
    {
        return json::Writer()
            .set(u"deviceId", deviceId)
            .set(u"refreshToken", refreshToken)
            .set(u"accessToken", accessToken)
            .set(u"expiresIn", expiresIn)
            .object();
    }
};

// Thrown by a refresh whose link was replaced or forgotten while it waited for the server: its
// outcome belongs to no current link, so its waiters start over with whatever link there is now.
struct LinkChanged { };

} // namespace

CorvaneClient::CorvaneClient(
    std::unique_ptr<HTTPTransport> transport, std::unique_ptr<TokenStore> store, Clock now)
    : m_transport(std::move(transport))
    , m_store(std::move(store))
    , m_now(std::move(now))
{
    m_reader.setMaxThreadCount(1);
    m_reader.setExpiryTimeout(-1);
}

CorvaneClient::~CorvaneClient()
{
    // First of all, so that coroutines resumed while the transport shuts down leave the members alone.
    m_alive.reset();
}

void CorvaneClient::ensureAlive(const std::weak_ptr<const bool>& alive)
{
    if (alive.expired())
        throw TransportError::cancelled();
}

std::optional<LinkedDevice> CorvaneClient::currentLink()
{
    if (!m_loaded) {
        m_linked = m_store->load();
        m_loaded = true;
    }
    return m_linked;
}

// ---- Framing and replies ------------------------------------------------------------------------------

HTTPRequest CorvaneClient::frame(const QString& server, const QByteArray& method, const QString& path,
    const QUrlQuery& query, const std::optional<QByteArray>& body, const std::optional<QString>& bearer) const
{
    QUrl url(server, QUrl::StrictMode);
    QString base = url.path(QUrl::FullyEncoded);
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    url.setPath(base + QLatin1String("api/v1/") + path, QUrl::StrictMode);
    if (!query.isEmpty())
        url.setQuery(query);

    HTTPRequest request;
    request.url = url;
    request.method = method;
    request.timeout = std::chrono::seconds(20);
    request.setHeader("Accept", "application/json");
    if (body) {
        request.body = *body;
        request.setHeader("Content-Type", "application/json");
    }
    if (bearer)
        request.setHeader("Authorization", "Bearer " + bearer->toUtf8());
    return request;
}

void CorvaneClient::requireSuccess(const HTTPReply& reply)
{
    if (!reply.isSuccess())
        throw serverError(reply);
}

CorvaneError CorvaneClient::serverError(const HTTPReply& reply)
{
    // Error bodies use plain keys: {"code": ..., "detail": ...}.
    const QJsonDocument document = QJsonDocument::fromJson(reply.body);
    const QJsonValue code = document.object().value(QLatin1String("code"));
    const QJsonValue detail = document.object().value(QLatin1String("detail"));
    if (document.isObject() && code.isString() && detail.isString())
        return CorvaneError::server(reply.status, code.toString(), detail.toString());
    return CorvaneError::server(reply.status, QStringLiteral("http_%1").arg(reply.status),
        QStringLiteral("The server couldn't do that (error %1).").arg(reply.status));
}

QByteArray CorvaneClient::encodeBody(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QString CorvaneClient::devicePath(const LinkedDevice& link)
{
    return QStringLiteral("devices/") + pathSegment(link.deviceID);
}

QString CorvaneClient::Route::resolved(const LinkedDevice& link) const
{
    if (!belowDevice)
        return path;
    return path.isEmpty() ? devicePath(link) : devicePath(link) + QLatin1Char('/') + path;
}

// ---- Authorised requests ------------------------------------------------------------------------------

QCoro::Task<HTTPReply> CorvaneClient::send(QByteArray method, Route route, QUrlQuery query,
    std::optional<QByteArray> body, qint64 replyLimit, bool bodyInFile)
{
    const Sent sent = co_await sendAuthorised(
        std::move(method), std::move(route), std::move(query), std::move(body), replyLimit, bodyInFile);
    co_return sent.reply;
}

QCoro::Task<CorvaneClient::Sent> CorvaneClient::sendAuthorised(QByteArray method, Route route,
    QUrlQuery query, std::optional<QByteArray> body, qint64 replyLimit, bool bodyInFile)
{
    const std::weak_ptr<const bool> alive = m_alive;
    const auto request
        = [this, &method, &route, &query, &body, replyLimit, bodyInFile](const Authorisation& authorisation) {
              HTTPRequest framed = frame(authorisation.link.server, method,
                  route.resolved(authorisation.link), query, body, authorisation.token);
              framed.replyLimit = replyLimit;
              framed.bodyInFile = bodyInFile;
              return framed;
          };
    Authorisation authorisation = co_await authorise(false);
    ensureAlive(alive);
    HTTPReply reply = co_await m_transport->send(request(authorisation));
    ensureAlive(alive);
    if (reply.status != 401)
        co_return Sent {reply, authorisation.generation};

    authorisation = co_await authorise(true);
    ensureAlive(alive);
    reply = co_await m_transport->send(request(authorisation));
    ensureAlive(alive);
    if (reply.status != 401)
        co_return Sent {reply, authorisation.generation};
    // A link that replaced this one meanwhile has not been refused: leave it.
    if (authorisation.generation == m_linkGeneration)
        loseLink();
    throw CorvaneError::notLinked();
}

QCoro::Task<CorvaneClient::Authorisation> CorvaneClient::authorise(bool forceRefresh)
{
    const std::weak_ptr<const bool> alive = m_alive;
    for (int attempt = 0; attempt < linkChangeAttempts; ++attempt) {
        const std::optional<LinkedDevice> link = currentLink();
        if (!link)
            throw CorvaneError::notLinked();
        const quint64 generation = m_linkGeneration;
        const QString token = co_await accessToken(forceRefresh);
        ensureAlive(alive);
        // A token and a server always belong to the same link: never send one link's token to another
        // link's server.
        if (generation == m_linkGeneration)
            co_return Authorisation {*link, token, generation};
        forceRefresh = false;
    }
    throw CorvaneError::notLinked();
}

QCoro::Task<QString> CorvaneClient::accessToken(bool forceRefresh)
{
    const std::weak_ptr<const bool> alive = m_alive;
    for (int attempt = 0; attempt < linkChangeAttempts; ++attempt) {
        if (!forceRefresh && m_access && m_now().msecsTo(m_access->expires) > refreshMarginMs)
            co_return QString(m_access->token); // a copy: QCoro 0.8 moves from a co_returned lvalue
        std::shared_ptr<PendingResult<QString>> refresh = m_refreshing;
        if (!refresh) {
            refresh = std::make_shared<PendingResult<QString>>();
            m_refreshing = refresh;
            runRefresh(refresh);
        }
        try {
            co_return co_await refresh->wait();
        } catch (const LinkChanged&) {
            // Forgotten: the next refresh throws notLinked. Replaced: the new link has its own token.
            ensureAlive(alive);
            forceRefresh = false;
        }
    }
    throw CorvaneError::notLinked();
}

QCoro::Task<> CorvaneClient::runRefresh(std::shared_ptr<PendingResult<QString>> pending)
{
    const std::weak_ptr<const bool> alive = m_alive;
    QString token;
    std::exception_ptr error;
    try {
        token = co_await refreshTokens();
    } catch (...) {
        error = std::current_exception();
    }
    if (!alive.expired() && m_refreshing == pending)
        m_refreshing.reset();
    // Settling resumes the waiters, which may do anything to the client: nothing after this touches it.
    if (error)
        pending->fail(error);
    else
        pending->succeed(token);
}

QCoro::Task<QString> CorvaneClient::refreshTokens()
{
    const std::weak_ptr<const bool> alive = m_alive;
    const std::optional<LinkedDevice> link = currentLink();
    if (!link)
        throw CorvaneError::notLinked();
    const quint64 generation = m_linkGeneration;
    const QByteArray body = encodeBody(json::Writer().set(u"refreshToken", link->refreshToken).object());
    const HTTPReply reply = co_await m_transport->send(
        frame(link->server, "POST", QStringLiteral("auth/token/refresh"), {}, body, std::nullopt));
    ensureAlive(alive);
    // The link was forgotten or replaced meanwhile: this reply must not bring the old one back.
    if (generation != m_linkGeneration)
        throw LinkChanged {};
    if (reply.status == 401) {
        loseLink();
        throw CorvaneError::notLinked();
    }
    const Tokens tokens = decodeReply<Tokens>(reply);

    LinkedDevice renewed = *link;
    renewed.refreshToken = tokens.refreshToken;
    // The rotated refresh token is kept before the new access token is used.
    m_store->save(renewed);
    m_linked = renewed;
    m_access = access(tokens.accessToken, tokens.expiresIn);
    co_return tokens.accessToken;
}

CorvaneClient::Access CorvaneClient::access(const QString& token, qint64 expiresIn) const
{
    return Access {token, m_now().addSecs(std::min(expiresIn, longestLifetimeSeconds))};
}

void CorvaneClient::forgetLink()
{
    try {
        m_store->clear();
    } catch (...) {
        // Forgetting in memory is what matters; a stale stored link is refused by the server later.
    }
    m_linked.reset();
    m_loaded = true;
    m_access.reset();
    ++m_linkGeneration;
}

void CorvaneClient::loseLink()
{
    forgetLink();
    if (m_linkLost)
        m_linkLost();
}

// ---- Enrolment and unlinking --------------------------------------------------------------------------

QCoro::Task<> CorvaneClient::enroll(
    EnrollmentLink link, DeviceKind kind, QString label, QString appVersion, QString model)
{
    const std::weak_ptr<const bool> alive = m_alive;
    const bool isToken = link.secretIsToken();
    const QByteArray body = encodeBody(json::Writer()
                                           .set(u"token", isToken ? std::optional(link.secret) : std::nullopt)
                                           .set(u"code", isToken ? std::nullopt : std::optional(link.secret))
                                           .set(u"kind", rawText(kind))
                                           .set(u"label", label)
                                           .set(u"appVersion", appVersion)
                                           .set(u"model", model)
                                           .object());
    const HTTPReply reply = co_await m_transport->send(
        frame(link.server, "POST", QStringLiteral("devices/enroll"), {}, body, std::nullopt));
    ensureAlive(alive);
    const Tokens tokens = decodeReply<Tokens>(reply);
    if (!tokens.deviceId)
        throw CorvaneError::badReply();
    const LinkedDevice device {link.server, *tokens.deviceId, tokens.refreshToken};
    // An id that can't name the device in a path is refused before anything is kept.
    const QString path = devicePath(device);

    std::exception_ptr saveError;
    try {
        m_store->save(device);
    } catch (...) {
        saveError = std::current_exception();
    }
    if (saveError) {
        // Don't leave a device on the server that this app can never use or unlink.
        try {
            co_await m_transport->send(
                frame(link.server, "DELETE", path, {}, std::nullopt, tokens.accessToken));
        } catch (...) {
        }
        std::rethrow_exception(saveError);
    }

    m_linked = device;
    m_loaded = true;
    m_access = access(tokens.accessToken, tokens.expiresIn);
    ++m_linkGeneration;
}

QCoro::Task<> CorvaneClient::unlink()
{
    const std::weak_ptr<const bool> alive = m_alive;
    if (!currentLink())
        co_return;
    // Forgets the link that the request went out for, unless another one replaced it meanwhile.
    quint64 generation = m_linkGeneration;
    const auto forgetThisLink = [this, &alive, &generation]() {
        if (!alive.expired() && generation == m_linkGeneration)
            forgetLink();
    };

    HTTPReply reply;
    try {
        const Route device = linkedDevicePath(u"");
        Sent sent = co_await sendAuthorised("DELETE", device, {}, std::nullopt);
        reply = std::move(sent.reply);
        generation = sent.generation;
    } catch (...) {
        forgetThisLink();
        throw;
    }
    ensureAlive(alive);
    forgetThisLink();
    if (reply.status != 204)
        throw serverError(reply);
}

} // namespace kit
