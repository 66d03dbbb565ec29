/*
 * Builds the end-of-candidates request, which carries only the call's dialog parameters.
 */
#include <Halyard/signalling/EndOfCandidatesMessage.h>

#include <Halyard/signalling/DialogParams.h>

namespace halyard {

// Unlike the modify requests, `callId` is passed through without lower-casing.
EndOfCandidatesMessage::EndOfCandidatesMessage(const QString& callId)
    : Message(
        QJsonObject {{QStringLiteral("dialogParams"), callIdDialogParams(callId)}}, Method::END_OF_CANDIDATES)
{
}

} // namespace halyard
