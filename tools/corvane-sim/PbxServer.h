#pragma once

#include "RouteFailures.h"

#include <QObject>
#include <QUrl>

#include <optional>

class QHttpServer;
class QHttpServerRequest;
class VoiceTokenBook;

// The simulated PBX: the REST API under "api/v1/" on 127.0.0.1.
class PbxServer : public QObject {
    Q_OBJECT
public:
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

private:
    VoiceTokenBook& m_voiceTokens;
    RouteFailures m_failures;
};
