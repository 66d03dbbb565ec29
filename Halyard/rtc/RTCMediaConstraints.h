#pragma once

#include <QMap>
#include <QString>

namespace halyard {

inline constexpr char kRTCMediaConstraintsOfferToReceiveAudio[] = "OfferToReceiveAudio";
inline constexpr char kRTCMediaConstraintsOfferToReceiveVideo[] = "OfferToReceiveVideo";
inline constexpr char kRTCMediaConstraintsIceRestart[] = "IceRestart";
inline constexpr char kRTCMediaConstraintsDtlsSrtpKeyAgreement[] = "DtlsSrtpKeyAgreement";
inline constexpr char kRTCMediaConstraintsValueTrue[] = "true";
inline constexpr char kRTCMediaConstraintsValueFalse[] = "false";

// Mandatory and optional string constraints of a connection, an offer or an answer.
struct RTCMediaConstraints {
    QMap<QString, QString> mandatory;
    QMap<QString, QString> optional;

    bool isTrue(const QString& key) const
    {
        return mandatory.value(key) == QLatin1String(kRTCMediaConstraintsValueTrue)
            || optional.value(key) == QLatin1String(kRTCMediaConstraintsValueTrue);
    }

    friend bool operator==(const RTCMediaConstraints&, const RTCMediaConstraints&) = default;
};

} // namespace halyard
