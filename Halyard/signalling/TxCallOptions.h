#pragma once

#include <Halyard/signalling/TxCodecCapability.h>

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace halyard {

// What a call asks of the gateway. A default-built value is the default options.
struct TxCallOptions {
    // The number or address to call (outgoing calls).
    std::optional<QString> destinationNumber = std::nullopt;
    // Caller name presented to the far end.
    QString remoteCallerName = QStringLiteral("Outbound Call");
    std::optional<QString> remoteCallerNumber = std::nullopt;
    // Opaque application state passed with an INVITE.
    std::optional<QString> clientState = std::nullopt;
    bool audio = true;
    bool video = false;
    bool attach = false;
    bool useStereo = false;
    bool screenShare = false;
    std::optional<QJsonObject> userVariables = std::nullopt;
    // Most preferred first.
    std::optional<QList<TxCodecCapability>> preferredCodecs = std::nullopt;

    // "remote_caller_id_name", the five media flags, "caller_id_number" and "userVariables" when set.
    // The destination, client state and codecs are not part of it.
    QJsonObject toDictionary() const;

    friend bool operator==(const TxCallOptions&, const TxCallOptions&) = default;
};

} // namespace halyard
