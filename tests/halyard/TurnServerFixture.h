#pragma once

#include <Halyard/rtc/RTCIceServer.h>

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace halyard::test {

// A private coturn TURN server on 127.0.0.1, on a free port, with a temporary configuration and one
// long-term user. It is started by start() and stopped by the destructor.
class TurnServerFixture {
public:
    TurnServerFixture();
    ~TurnServerFixture();

    TurnServerFixture(const TurnServerFixture&) = delete;
    TurnServerFixture& operator=(const TurnServerFixture&) = delete;

    // Starts the server and waits until it answers STUN; false (with errorString) when it cannot.
    bool start();
    QString errorString() const { return m_error; }

    quint16 port() const { return m_port; }
    QString url() const; // "turn:127.0.0.1:<port>?transport=udp"
    QString username() const { return QStringLiteral("corvane"); }
    // Holds characters that must be escaped on their way to the ICE agent.
    QString credential() const { return QStringLiteral("p@ss:w%rd/1"); }
    RTCIceServer iceServer() const;

private:
    bool answersStun() const;

    QTemporaryDir m_directory;
    QProcess m_process;
    quint16 m_port = 0;
    QString m_error;
};

} // namespace halyard::test
