/*
 * Serializes call options for the gateway: the caller name and five media flags are always
 * written, the caller number and user variables only when set.
 */
#include <Halyard/signalling/TxCallOptions.h>

namespace halyard {

QJsonObject TxCallOptions::toDictionary() const
{
    QJsonObject dictionary {
        {QStringLiteral("remote_caller_id_name"), remoteCallerName},
        {QStringLiteral("audio"), audio},
        {QStringLiteral("video"), video},
        {QStringLiteral("useStereo"), useStereo},
        {QStringLiteral("attach"), attach},
        {QStringLiteral("screenShare"), screenShare},
    };
    // An absent number leaves the key out rather than writing null or an empty string.
    if (remoteCallerNumber)
        dictionary.insert(QStringLiteral("caller_id_number"), *remoteCallerNumber);
    if (userVariables)
        dictionary.insert(QStringLiteral("userVariables"), *userVariables);
    return dictionary;
}

} // namespace halyard
