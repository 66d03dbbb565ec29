/*
 * Turns a call's identity into its signalling JSON object; an absent caller name or number is
 * written as an empty string.
 */
#include <Halyard/signalling/TxCallInfo.h>

#include <Halyard/signalling/SignalingIdentity.h>

namespace halyard {

QJsonObject TxCallInfo::toDictionary() const
{
    return QJsonObject {
        {QStringLiteral("callID"), uuidText(callId)},
        {QStringLiteral("caller_id_name"), callerName.value_or(QString())},
        {QStringLiteral("caller_id_number"), callerNumber.value_or(QString())},
    };
}

} // namespace halyard
