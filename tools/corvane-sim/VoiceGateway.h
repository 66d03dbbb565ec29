#pragma once

#include <QObject>
#include <QUrl>

class VoiceTokenBook;

// The simulated voice gateway: JSON-RPC 2.0 over a WebSocket on 127.0.0.1.
class VoiceGateway : public QObject {
    Q_OBJECT
public:
    explicit VoiceGateway(const VoiceTokenBook& voiceTokens, QObject* parent = nullptr);
    ~VoiceGateway() override;

    // Listens on 127.0.0.1; port 0 picks a free one. False when the port can't be bound.
    bool listen(quint16 port = 0);
    // "ws://127.0.0.1:<port>" once listening.
    QUrl url() const;

private:
    const VoiceTokenBook& m_voiceTokens;
};
