#pragma once

#include <Halyard/signalling/Method.h>

#include <QJsonObject>
#include <QString>

#include <optional>

namespace halyard {

// One JSON-RPC 2.0 signalling message: an outgoing request (the request types derive from it and
// only add constructors) or a decoded incoming message. Optional keys are left out, never null.
class Message {
public:
    // An envelope with only "jsonrpc" and a fresh "id".
    Message();
    // A request: "jsonrpc", a fresh lower-case UUID "id", "method" when given, and "params". The seven
    // methods that identify the client get "mobile_sdk_name" and "mobile_sdk_version" added to
    // `params`, replacing entries of the same keys.
    Message(QJsonObject params, std::optional<Method> method);

    // The whole JSON object: what encode writes, or what decode read.
    const QJsonObject& jsonMessage() const { return m_jsonMessage; }
    QString jsonrpc() const { return QStringLiteral("2.0"); }
    QString id() const { return m_id; }
    std::optional<Method> method() const { return m_method; }
    // The gateway's "voice_sdk_id" of a received message.
    std::optional<QString> voiceSdkId() const { return m_voiceSdkId; }
    std::optional<QJsonObject> params() const { return m_params; }
    // The "result" object of a received answer.
    std::optional<QJsonObject> result() const { return m_result; }
    // The "error" object of a received error answer.
    std::optional<QJsonObject> serverError() const { return m_serverError; }

    // The compact JSON text. Logged with credentials masked.
    std::optional<QString> encode() const;
    // The message in `text`, or none (with an error log line) when it is not a JSON object. Keys of the
    // wrong type read as absent ("id" as the empty text); "jsonrpc" is not checked.
    static std::optional<Message> decode(const QString& text);

protected:
    // For messages that carry keys at the top level next to the envelope.
    void insertTopLevel(const QString& key, const QJsonValue& value) { m_jsonMessage.insert(key, value); }

private:
    QJsonObject m_jsonMessage;
    QString m_id;
    std::optional<Method> m_method;
    std::optional<QString> m_voiceSdkId;
    std::optional<QJsonObject> m_params;
    std::optional<QJsonObject> m_result;
    std::optional<QJsonObject> m_serverError;
};

} // namespace halyard
