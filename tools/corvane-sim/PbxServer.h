#pragma once

#include "RouteFailures.h"

#include <QDateTime>
#include <QHash>
#include <QHttpServerResponse>
#include <QJsonObject>
#include <QObject>
#include <QSet>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QHttpServer;
class QHttpServerRequest;
class VoiceTokenBook;

// The simulated PBX: the REST API under "api/v1/" on 127.0.0.1. This part enrols devices, issues and
// rotates their tokens and deletes them; the office routes are added to `http()` by their own code.
// Its root ("/", failures under that route) answers 200 for the voice client's reachability probe.
class PbxServer : public QObject {
    Q_OBJECT
public:
    struct Device {
        QString id;
        QString kind;
        QString label;
        QString appVersion;
        QString model;
    };

    explicit PbxServer(VoiceTokenBook& voiceTokens, QObject* parent = nullptr);
    ~PbxServer() override;

    // Listens on 127.0.0.1; port 0 picks a free one. False when the port can't be bound.
    bool listen(quint16 port = 0);
    // "http://127.0.0.1:<port>" once listening.
    QUrl url() const;

    // For the office routes: the HTTP server to add routes to, the failures to honour before a
    // route's work, and the device whose valid bearer access token the request carries (none: 401).
    QHttpServer& http();
    RouteFailures& failures() { return m_failures; }
    std::optional<QString> authorisedDevice(const QHttpServerRequest& request) const;

    // A route's answer: the failure set for it in `failures()` if there is one, else `work()`.
    // `route` is the path below "api/v1/" with each id as "*".
    QHttpServerResponse answer(
        const QString& method, const QString& route, const std::function<QHttpServerResponse()>& work);
    // How many requests `answer` has had for this route (failures included).
    int requestCount(const QString& method, const QString& route) const;
    // An error reply with the server's error body {"code", "detail"}.
    static QHttpServerResponse problem(int status, const QString& code, const QString& detail);
    // The 401 for a request without a valid bearer access token.
    static QHttpServerResponse notAuthorised();

    // One-time enrolment secrets: tokens for links (with the client's enrolment-token prefix) and
    // six-digit codes to type.
    QString issueEnrollmentToken();
    QString issueEnrollmentCode();
    // "corvane://enroll?server=<url>&token=<token>".
    QUrl enrollmentLink(const QString& token) const;

    // Lifetime of the access tokens issued from now on (default 900 s).
    void setAccessTokenLifetime(qint64 seconds) { m_accessTokenLifetime = seconds; }
    // The id the next enrolled device gets, instead of a random one (for tests of unusual ids).
    void setNextDeviceId(const QString& id) { m_nextDeviceId = id; }

    std::optional<Device> device(const QString& id) const;
    QList<Device> devices() const { return m_devices.values(); }
    // The server no longer knows the device (an administrator removed it, or the server restarted
    // without it): its tokens are refused from now on.
    void forgetDevice(const QString& id);

private:
    struct Grant {
        QString deviceId;
        QDateTime expires;
    };

    void addRoutes();
    QHttpServerResponse enroll(const QHttpServerRequest& request);
    QHttpServerResponse refresh(const QHttpServerRequest& request);
    QHttpServerResponse deleteDevice(const QString& id, const QHttpServerRequest& request);
    // New access and refresh tokens for the device, as the enrolment and refresh reply.
    QJsonObject issueTokens(const QString& deviceId);

    VoiceTokenBook& m_voiceTokens;
    std::unique_ptr<QHttpServer> m_http;
    RouteFailures m_failures;
    QHash<QString, int> m_requestCounts;
    quint16 m_port = 0;
    qint64 m_accessTokenLifetime = 900;
    QString m_nextDeviceId;
    QSet<QString> m_enrollmentSecrets;
    QHash<QString, Device> m_devices;
    QHash<QString, Grant> m_accessTokens;
    QHash<QString, QString> m_refreshTokens;
};
