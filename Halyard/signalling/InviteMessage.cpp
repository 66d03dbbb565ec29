/*
 * Builds the outgoing-call request. inviteDialogParams assembles the dialog: some keys are always
 * present, and the optional ones are added only when set. inviteParams wraps that dialog with the
 * user agent, session, SDP and the trickle flag. The InviteMessage constructor passes the result
 * to Message, which adds the client identification because INVITE is one of the methods that carry
 * it.
 */
#include <Halyard/signalling/InviteMessage.h>

#include <Halyard/signalling/SignalingIdentity.h>

#include <QJsonArray>

namespace halyard {

namespace {
// An INVITE's dialog is its own: keys appear only when set, unlike the answer's dictionary forms.
QJsonObject inviteDialogParams(
    const TxCallInfo& info, const TxCallOptions& options, const CustomHeaders& headers)
{
    // The call id goes through uuidText, so it is always sent as lower-case hyphenated text.
    QJsonObject dialog {{QStringLiteral("callID"), uuidText(info.callId)}};
    if (options.destinationNumber)
        dialog.insert(QStringLiteral("destination_number"), *options.destinationNumber);
    // Always sent, even when the remote caller name is empty.
    dialog.insert(QStringLiteral("remote_caller_id_name"), options.remoteCallerName);
    if (info.callerName)
        dialog.insert(QStringLiteral("caller_id_name"), *info.callerName);
    if (info.callerNumber)
        dialog.insert(QStringLiteral("caller_id_number"), *info.callerNumber);
    // The five media flags are always present, whether true or false.
    dialog.insert(QStringLiteral("audio"), options.audio);
    dialog.insert(QStringLiteral("video"), options.video);
    dialog.insert(QStringLiteral("useStereo"), options.useStereo);
    dialog.insert(QStringLiteral("attach"), options.attach);
    dialog.insert(QStringLiteral("screenShare"), options.screenShare);
    if (options.userVariables)
        dialog.insert(QStringLiteral("userVariables"), *options.userVariables);
    // An empty header set is left out rather than sent as an empty list.
    if (!headers.isEmpty())
        dialog.insert(QStringLiteral("custom_headers"), customHeaderEntries(headers));
    if (options.clientState)
        dialog.insert(QStringLiteral("clientState"), *options.clientState);
    // A present but empty codec list is also left out; codecs otherwise keep the caller's order.
    if (options.preferredCodecs && !options.preferredCodecs->isEmpty()) {
        QJsonArray codecs;
        for (const TxCodecCapability& codec : *options.preferredCodecs)
            codecs.append(codec.toJson());
        dialog.insert(QStringLiteral("preferred_codecs"), codecs);
    }
    return dialog;
}

// When `missedCallNotifications` is true, the user agent becomes "iOS-mpn-4.2.3" instead of
// "iOS-4.2.3".
QJsonObject inviteParams(const QString& sessionId, const QString& sdp, const TxCallInfo& callInfo,
    const TxCallOptions& callOptions, const CustomHeaders& customHeaders, bool trickle,
    bool missedCallNotifications)
{
    QJsonObject params {
        {QStringLiteral("User-Agent"), userAgent(missedCallNotifications)},
        {QStringLiteral("sessionId"), sessionId},
        {QStringLiteral("sdp"), sdp},
        {QStringLiteral("dialogParams"), inviteDialogParams(callInfo, callOptions, customHeaders)},
    };
    // The key is left out rather than sent as false.
    if (trickle)
        params.insert(QStringLiteral("trickle"), true);
    return params;
}
} // namespace

InviteMessage::InviteMessage(const QString& sessionId, const QString& sdp, const TxCallInfo& callInfo,
    const TxCallOptions& callOptions, const CustomHeaders& customHeaders, bool trickle,
    bool missedCallNotifications)
    : Message(
        inviteParams(sessionId, sdp, callInfo, callOptions, customHeaders, trickle, missedCallNotifications),
        Method::INVITE)
{
}

} // namespace halyard
