#pragma once

#include <QNetworkReply>
#include <QString>

#include <exception>

namespace kit {

// A request that got no HTTP reply: no network, refused connection, timeout, TLS failure, a refused
// redirect, cancellation. The client passes it through unchanged; the app shows "Can't reach the server."
class TransportError : public std::exception {
public:
    TransportError(QNetworkReply::NetworkError code, const QString& message)
        : m_code(code)
        , m_message(message)
        , m_what(message.toUtf8())
    {
    }

    // For a request whose sender went away before the reply came.
    static TransportError cancelled()
    {
        return TransportError(QNetworkReply::OperationCanceledError, QStringLiteral("Operation canceled"));
    }

    QNetworkReply::NetworkError code() const { return m_code; }
    QString message() const { return m_message; }
    const char* what() const noexcept override { return m_what.constData(); }

private:
    QNetworkReply::NetworkError m_code;
    QString m_message;
    QByteArray m_what;
};

} // namespace kit
