#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace halyard {

// One audio codec the application prefers, as the engine and the INVITE describe it.
struct TxCodecCapability {
    QString mimeType; // e.g. "audio/PCMU"
    int clockRate = 0; // Hz
    std::optional<int> channels = std::nullopt;
    std::optional<QString> sdpFmtpLine = std::nullopt;

    // mimeType + "_" + clockRate, then "_" + channels when set.
    QString id() const;

    // {"mimeType", "clockRate"} plus "channels" and "sdpFmtpLine" when set.
    QJsonObject toJson() const;
    // Requires "mimeType" (string) and "clockRate" (integer); throws JsonDecodingError otherwise.
    static TxCodecCapability fromJson(const QJsonObject& object);

    friend bool operator==(const TxCodecCapability&, const TxCodecCapability&) = default;
};

} // namespace halyard
