/*
 * Builds the params of one trickled ICE candidate: its candidate line, media id and m-line index,
 * with the call id as the dialog.
 */
#include <Halyard/signalling/CandidateMessage.h>

#include <Halyard/signalling/DialogParams.h>

namespace halyard {

// sdpMLineIndex goes out as a JSON number, and callId is passed through as the text it is.
CandidateMessage::CandidateMessage(
    const QString& candidate, const QString& sdpMid, qint32 sdpMLineIndex, const QString& callId)
    : Message(
        QJsonObject {
            {QStringLiteral("candidate"), candidate},
            {QStringLiteral("sdpMid"), sdpMid},
            {QStringLiteral("sdpMLineIndex"), sdpMLineIndex},
            {QStringLiteral("dialogParams"), callIdDialogParams(callId)},
        },
        Method::CANDIDATE)
{
}

} // namespace halyard
