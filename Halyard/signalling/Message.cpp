/*
 * Builds and parses the JSON-RPC envelope that every signalling message shares. Outgoing requests
 * go through the two-argument constructor, which delegates to the default one for "jsonrpc" and a
 * fresh id, then adds the method and params; encode turns the stored object into compact text.
 * Incoming text goes through decode, which fills the accessors leniently from the parsed object.
 * Both paths log the JSON text, with credentials masked, only when info logging passes.
 */
#include <Halyard/signalling/Message.h>

#include <Halyard/log/LogText.h>
#include <Halyard/log/Logger.h>
#include <Halyard/signalling/JsonDecodingError.h>
#include <Halyard/signalling/SignalingIdentity.h>

#include <QJsonDocument>

namespace halyard {

Message::Message()
    : m_id(newUuidText())
{
    m_jsonMessage.insert(QLatin1String("jsonrpc"), jsonrpc());
    m_jsonMessage.insert(QLatin1String("id"), m_id);
}

Message::Message(QJsonObject params, std::optional<Method> method)
    : Message()
{
    // The keys are added before `params` is copied into the envelope, so both the envelope and
    // m_params carry them.
    if (method && carriesClientIdentification(*method)) {
        params.insert(QLatin1String("mobile_sdk_name"), QLatin1String(kMobileSdkName));
        params.insert(QLatin1String("mobile_sdk_version"), QLatin1String(kMobileSdkVersion));
    }
    m_method = method;
    if (method)
        m_jsonMessage.insert(QLatin1String("method"), wireName(*method));
    m_jsonMessage.insert(QLatin1String("params"), params);
    // Moved only after the insert above, which takes a copy; moving first would put an empty
    // object into the envelope.
    m_params = std::move(params);
}

std::optional<QString> Message::encode() const
{
    const QByteArray bytes = QJsonDocument(m_jsonMessage).toJson(QJsonDocument::Compact);
    // An empty result is treated as an encoding failure and logged.
    if (bytes.isEmpty()) {
        Logger::shared().error(QStringLiteral("Message:: encode() error"));
        return std::nullopt;
    }
    QString text = QString::fromUtf8(bytes);
    // The check comes first so that masking and concatenation are skipped when info logging is
    // filtered out.
    if (Logger::shared().passes(LogLevel::info))
        Logger::shared().info(QStringLiteral("Message:: encode() ") + maskCredentials(text));
    return text;
}

std::optional<Message> Message::decode(const QString& text)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &parseError);
    // A valid JSON array or scalar is rejected here, just like malformed text.
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        Logger::shared().error(QStringLiteral("Message:: decode() error"));
        return std::nullopt;
    }
    const QJsonObject object = document.object();
    Message message;
    const QJsonValue id = object.value(QLatin1String("id"));
    // This replaces the fresh id made by the default constructor; a missing or non-string id
    // becomes the empty string.
    message.m_id = id.isString() ? id.toString() : QString();
    const QJsonValue method = object.value(QLatin1String("method"));
    // An unknown method name reads as none rather than failing the decode.
    message.m_method = method.isString() ? methodFromWireName(method.toString()) : std::nullopt;
    message.m_result = json::objectOrNone(object, QStringLiteral("result"));
    message.m_params = json::objectOrNone(object, QStringLiteral("params"));
    message.m_serverError = json::objectOrNone(object, QStringLiteral("error"));
    message.m_voiceSdkId = json::stringOrNone(object, QStringLiteral("voice_sdk_id"));
    // This replaces the envelope built by the default constructor, so jsonMessage returns exactly
    // what was received.
    message.m_jsonMessage = object;
    if (Logger::shared().passes(LogLevel::info)) {
        Logger::shared().info(QStringLiteral("Message:: decode() ")
            + maskCredentials(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact))));
    }
    return message;
}

} // namespace halyard
