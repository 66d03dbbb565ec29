/*
 * Converts a codec preference between its struct and its JSON form, and gives it a text id; toJson
 * writes the optional fields only when they are set.
 */
#include <Halyard/signalling/TxCodecCapability.h>

#include <Halyard/signalling/JsonDecodingError.h>

namespace halyard {

QString TxCodecCapability::id() const
{
    // For example audio/opus at 48000 Hz with 2 channels gives "audio/opus_48000_2"; without
    // channels it gives "audio/opus_48000".
    QString text = mimeType + u'_' + QString::number(clockRate);
    if (channels)
        text += u'_' + QString::number(*channels);
    return text;
}

QJsonObject TxCodecCapability::toJson() const
{
    QJsonObject object {{QStringLiteral("mimeType"), mimeType}, {QStringLiteral("clockRate"), clockRate}};
    if (channels)
        object.insert(QStringLiteral("channels"), *channels);
    if (sdpFmtpLine)
        object.insert(QStringLiteral("sdpFmtpLine"), *sdpFmtpLine);
    return object;
}

TxCodecCapability TxCodecCapability::fromJson(const QJsonObject& object)
{
    TxCodecCapability codec;
    codec.mimeType = json::requiredString(object, QStringLiteral("mimeType"));
    codec.clockRate = json::requiredInt(object, QStringLiteral("clockRate"));
    // Keys other than these four are ignored.
    codec.channels = json::optionalInt(object, QStringLiteral("channels"));
    codec.sdpFmtpLine = json::optionalString(object, QStringLiteral("sdpFmtpLine"));
    return codec;
}

} // namespace halyard
