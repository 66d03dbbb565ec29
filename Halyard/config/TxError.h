#pragma once

#include <QByteArray>
#include <QString>

#include <exception>
#include <optional>
#include <variant>

namespace halyard {

// The voice-service library's one error: thrown by configuration checks and call start-up, and
// handed to the application through the client delegate's failure report. Each case carries a
// reason with a fixed English text.
class TxError : public std::exception {
public:
    enum class Kind {
        socketConnectionFailed,
        clientConfigurationFailed,
        callFailed,
        serverError,
    };

    class SocketFailureReason {
    public:
        enum class Kind {
            socketCancelled,
            socketNotConnected,
        };
        // The connection was cancelled; `nativeErrorDescription` is the WebSocket client's own text.
        static SocketFailureReason socketCancelled(const QString& nativeErrorDescription);
        static SocketFailureReason socketNotConnected();

        Kind kind() const { return m_kind; }
        QString nativeErrorDescription() const { return m_nativeErrorDescription; }
        QString text() const;
        friend bool operator==(const SocketFailureReason&, const SocketFailureReason&) = default;

    private:
        SocketFailureReason(Kind kind, QString nativeErrorDescription);
        Kind m_kind;
        QString m_nativeErrorDescription;
    };

    enum class ClientConfigurationFailureReason {
        userNameAndPasswordAreRequired,
        userNameIsRequired,
        passwordIsRequired,
        tokenIsRequired,
        voiceSdkIsRequired,
    };

    enum class CallFailureReason {
        destinationNumberIsRequired,
        sessionIdIsRequired,
        reconnectFailed,
        callNotFound,
        noMetricsCollected,
    };

    class ServerErrorReason {
    public:
        enum class Kind {
            signalingServerError,
            gatewayNotRegistered,
        };
        // An error answer of the gateway, with its message and code.
        static ServerErrorReason signalingServerError(const QString& message, const QString& code);
        static ServerErrorReason gatewayNotRegistered();

        Kind kind() const { return m_kind; }
        QString message() const { return m_message; }
        QString code() const { return m_code; }
        QString text() const;
        friend bool operator==(const ServerErrorReason&, const ServerErrorReason&) = default;

    private:
        ServerErrorReason(Kind kind, QString message, QString code);
        Kind m_kind;
        QString m_message;
        QString m_code;
    };

    using Reason = std::variant<SocketFailureReason, ClientConfigurationFailureReason, CallFailureReason,
        ServerErrorReason>;

    static TxError socketConnectionFailed(SocketFailureReason reason) { return TxError(reason); }
    static TxError clientConfigurationFailed(ClientConfigurationFailureReason reason)
    {
        return TxError(reason);
    }
    static TxError callFailed(CallFailureReason reason) { return TxError(reason); }
    static TxError serverError(ServerErrorReason reason) { return TxError(reason); }

    Kind kind() const { return static_cast<Kind>(m_reason.index()); }
    const Reason& reason() const { return m_reason; }

    // The error's own description; none for a gateway that is not registered.
    std::optional<QString> errorDescription() const;
    // The text to show: the description, or a generic text where there is none.
    QString message() const;
    const char* what() const noexcept override { return m_what.constData(); }

    static QString text(ClientConfigurationFailureReason reason);
    static QString text(CallFailureReason reason);

    friend bool operator==(const TxError& a, const TxError& b) { return a.m_reason == b.m_reason; }

private:
    explicit TxError(Reason reason);

    Reason m_reason;
    QByteArray m_what;
};

} // namespace halyard
