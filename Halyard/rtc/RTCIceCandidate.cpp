#include <Halyard/rtc/RTCIceCandidate.h>

#include <QStringList>

namespace halyard {

QString iceCandidateType(const QString& candidateLine)
{
    const QStringList pieces = candidateLine.split(u' ', Qt::SkipEmptyParts);
    const qsizetype typ = pieces.indexOf(QStringLiteral("typ"));
    if (typ < 0 || typ + 1 >= pieces.size())
        return {};
    return pieces.at(typ + 1);
}

} // namespace halyard
