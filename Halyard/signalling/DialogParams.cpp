/*
 * Starts from the call info's dictionary and copies each option entry over it, so any key both
 * define takes the option's value.
 */
#include <Halyard/signalling/DialogParams.h>

namespace halyard {

QJsonObject callDialogParams(
    const TxCallInfo& info, const TxCallOptions& options, const CustomHeaders& headers)
{
    QJsonObject dialog = info.toDictionary();
    const QJsonObject optionEntries = options.toDictionary();
    for (auto it = optionEntries.begin(); it != optionEntries.end(); ++it)
        dialog.insert(it.key(), it.value());
    // An empty header map adds no key at all, rather than an empty array.
    if (!headers.isEmpty())
        dialog.insert(QStringLiteral("custom_headers"), customHeaderEntries(headers));
    return dialog;
}

QJsonObject callIdDialogParams(const QString& callId)
{
    return QJsonObject {{QStringLiteral("callID"), callId}};
}

} // namespace halyard
