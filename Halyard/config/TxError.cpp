/*
 * Gives each TxError reason its fixed English text and assembles the error's description and
 * message. Factory functions wrap a reason in the Reason variant, and kind() reads which
 * alternative is held. errorDescription switches on that kind to prefix the reason's text, and
 * message() falls back to a generic sentence. The constructor computes the message once and keeps
 * it as UTF-8, so what() returns a pointer that stays valid for the error's lifetime.
 */
#include <Halyard/config/TxError.h>

namespace halyard {

// The constructors are private, so reasons are made only through the named factories.
TxError::SocketFailureReason::SocketFailureReason(Kind kind, QString nativeErrorDescription)
    : m_kind(kind)
    , m_nativeErrorDescription(std::move(nativeErrorDescription))
{
}

TxError::SocketFailureReason TxError::SocketFailureReason::socketCancelled(
    const QString& nativeErrorDescription)
{
    return {Kind::socketCancelled, nativeErrorDescription};
}

TxError::SocketFailureReason TxError::SocketFailureReason::socketNotConnected()
{
    // The native description is left empty; text() does not use it for this kind.
    return {Kind::socketNotConnected, {}};
}

QString TxError::SocketFailureReason::text() const
{
    switch (m_kind) {
    case Kind::socketCancelled:
        return QStringLiteral("Socket is connection is cancelled, try calling .connect again ")
            + m_nativeErrorDescription;
    case Kind::socketNotConnected:
        return QStringLiteral("Socket connection cancelled.");
    }
    // Reached only for a value outside the listed enumerators; the same holds for the empty
    // returns after the other switches below.
    return {};
}

TxError::ServerErrorReason::ServerErrorReason(Kind kind, QString message, QString code)
    : m_kind(kind)
    , m_message(std::move(message))
    , m_code(std::move(code))
{
}

TxError::ServerErrorReason TxError::ServerErrorReason::signalingServerError(
    const QString& message, const QString& code)
{
    return {Kind::signalingServerError, message, code};
}

TxError::ServerErrorReason TxError::ServerErrorReason::gatewayNotRegistered()
{
    // Message and code stay empty, and errorDescription gives no description for this kind.
    return {Kind::gatewayNotRegistered, {}, {}};
}

QString TxError::ServerErrorReason::text() const
{
    switch (m_kind) {
    case Kind::signalingServerError:
        // For message "Bad request" and code "42" this gives "Server error: Bad request, code:
        // 42".
        return QStringLiteral("Server error: ") + m_message + QStringLiteral(", code: ") + m_code;
    case Kind::gatewayNotRegistered:
        return QStringLiteral("Gateway not registered.");
    }
    return {};
}

QString TxError::text(ClientConfigurationFailureReason reason)
{
    switch (reason) {
    case ClientConfigurationFailureReason::userNameAndPasswordAreRequired:
        return QStringLiteral("User name and password are required.");
    case ClientConfigurationFailureReason::userNameIsRequired:
        return QStringLiteral("User name is required.");
    case ClientConfigurationFailureReason::passwordIsRequired:
        return QStringLiteral("Password is required.");
    case ClientConfigurationFailureReason::tokenIsRequired:
        return QStringLiteral("Token is required.");
    case ClientConfigurationFailureReason::voiceSdkIsRequired:
        return QStringLiteral("Voice SDK is required.");
    }
    return {};
}

QString TxError::text(CallFailureReason reason)
{
    switch (reason) {
    case CallFailureReason::destinationNumberIsRequired:
        return QStringLiteral(
            "destinationNumber is missing. A destination number is required to start a call.");
    case CallFailureReason::sessionIdIsRequired:
        return QStringLiteral("sessionId is missing, check that you have called .connect() first.");
    case CallFailureReason::reconnectFailed:
        return QStringLiteral("Call reconnection failed: The call could not be reconnected within the "
                              "configured timeout period after network disruption.");
    case CallFailureReason::callNotFound:
        return QStringLiteral("Call not found. The specified call could not be located.");
    case CallFailureReason::noMetricsCollected:
        return QStringLiteral("No metrics were collected during pre-call diagnosis. The test call may have "
                              "ended too quickly.");
    }
    return {};
}

TxError::TxError(Reason reason)
    : m_reason(std::move(reason))
    , m_what(message().toUtf8())
{
}

std::optional<QString> TxError::errorDescription() const
{
    // kind() is the variant's alternative index, so each case's std::get matches the alternative
    // actually held and does not throw.
    switch (kind()) {
    case Kind::socketConnectionFailed:
        return QStringLiteral("Socket error: ") + std::get<SocketFailureReason>(m_reason).text();
    case Kind::clientConfigurationFailed:
        return QStringLiteral("Client configuration error: ")
            + text(std::get<ClientConfigurationFailureReason>(m_reason));
    case Kind::callFailed:
        return QStringLiteral("Call failed: ") + text(std::get<CallFailureReason>(m_reason));
    case Kind::serverError: {
        const auto& reason = std::get<ServerErrorReason>(m_reason);
        // With no description, message() falls back to "The operation couldn't be completed."
        if (reason.kind() == ServerErrorReason::Kind::gatewayNotRegistered)
            return std::nullopt;
        // Unlike the reason's own text, the description starts with "Message: ".
        return QStringLiteral("Message: ") + reason.message() + QStringLiteral(", code: ") + reason.code();
    }
    }
    return std::nullopt;
}

QString TxError::message() const
{
    // For example, clientConfigurationFailed(tokenIsRequired) gives "Client configuration error:
    // Token is required."
    return errorDescription().value_or(QStringLiteral("The operation couldn't be completed."));
}

} // namespace halyard
