/*
 * Builds the file name under which a pending upload chunk is stored and checks that its header
 * values can be sent.
 */
#include <Halyard/diagnostics/PendingCallReportUpload.h>

#include <Halyard/diagnostics/CallReportEndpoint.h>

#include <QRegularExpression>

namespace halyard {

QString PendingCallReportUpload::fileName(qint64 writtenAtMs, const QUuid& unique) const
{
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9-]"));
    const QString safeCallId = QString(callId).replace(unsafe, QStringLiteral("-"));
    const QString segmentPart = segment ? QString::number(*segment) : QStringLiteral("final");
    // The time is printed as a whole number zero-padded to 20 digits, so 12345 gives
    // "00000000000000012345" and names sort by time as text; a call id "a.b c" becomes "a-b-c".
    return QString::asprintf("%020.0f", double(writtenAtMs)) + u'-' + safeCallId + u'-' + segmentPart + u'-'
        + QString::number(chunkIndex) + u'-' + unique.toString(QUuid::WithoutBraces).toUpper()
        + QStringLiteral(".json");
}

std::optional<QString> PendingCallReportUpload::unfitHeader() const
{
    if (!isReportHeaderToken(callReportId))
        return QStringLiteral("x-call-report-id");
    if (!isReportHeaderToken(callId))
        return QStringLiteral("x-call-id");
    if (voiceSdkId && !isReportHeaderToken(*voiceSdkId))
        return QStringLiteral("x-voice-sdk-id");
    return std::nullopt;
}

} // namespace halyard
