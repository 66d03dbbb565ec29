#pragma once

#include <QObject>
#include <QUrl>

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

private:
    VoiceTokenBook& m_voiceTokens;
};
