#pragma once

#include <QString>

#include <exception>

namespace kit {

// The server API's error. Each case carries the text the app shows, verbatim, wherever it shows an error.
// Transport failures (no network, timeout, TLS) are not CorvaneErrors: they pass through as TransportError.
class CorvaneError : public std::exception {
public:
    enum class Kind { server, notLinked, badServer, badReply };

    static CorvaneError server(int status, const QString& code, const QString& message);
    static CorvaneError notLinked() { return CorvaneError(Kind::notLinked); }
    static CorvaneError badServer() { return CorvaneError(Kind::badServer); }
    static CorvaneError badReply() { return CorvaneError(Kind::badReply); }

    Kind kind() const { return m_kind; }
    // HTTP status, server code and server message; meaningful for `server` only.
    int status() const { return m_status; }
    QString code() const { return m_code; }
    // The user text (for `server`, the server's own message).
    QString message() const;

    const char* what() const noexcept override { return m_what.constData(); }

    // Equal when the cases are the same and, for `server`, status, code and message are equal.
    friend bool operator==(const CorvaneError& a, const CorvaneError& b);

private:
    explicit CorvaneError(Kind kind, int status = 0, const QString& code = {}, const QString& message = {});

    Kind m_kind;
    int m_status;
    QString m_code;
    QString m_message;
    QByteArray m_what;
};

} // namespace kit
