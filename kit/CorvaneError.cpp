/*
 * Builds the API's error value: the constructor keeps the kind and server details and fills the
 * bytes what() returns; message() gives fixed user text per kind, or the server's own text for
 * `server`; equality looks at status, code and message only for `server` errors.
 */
#include "kit/CorvaneError.h"

namespace kit {

CorvaneError::CorvaneError(Kind kind, int status, const QString& code, const QString& message)
    : m_kind(kind)
    , m_status(status)
    , m_code(code)
    , m_message(message)
{
    // Filled once, after the other members are set, so what() can hand out a pointer that lives as
    // long as the error; for `server` it is the server's message.
    m_what = this->message().toUtf8();
}

CorvaneError CorvaneError::server(int status, const QString& code, const QString& message)
{
    return CorvaneError(Kind::server, status, code, message);
}

QString CorvaneError::message() const
{
    switch (m_kind) {
    case Kind::server:
        return m_message;
    case Kind::notLinked:
        return QStringLiteral("This device is no longer linked. Ask for a new link.");
    case Kind::badServer:
        return QStringLiteral("That server address doesn't look right. It should start with https://");
    case Kind::badReply:
        return QStringLiteral("The server sent a reply this app doesn't understand.");
    }
    return {};
}

bool operator==(const CorvaneError& a, const CorvaneError& b)
{
    if (a.m_kind != b.m_kind)
        return false;
    if (a.m_kind != CorvaneError::Kind::server)
        return true;
    return a.m_status == b.m_status && a.m_code == b.m_code && a.m_message == b.m_message;
}

} // namespace kit
