#include <Halyard/call/SdpUtils.h>

#include <Halyard/log/Logger.h>

#include <QStringList>

#include <algorithm>

namespace halyard {

namespace {

const QString kTrickleLine = QStringLiteral("a=ice-options:trickle");
const QString kCrLf = QStringLiteral("\r\n");

// Spaces and tabs only: a line break at the end stays inside the last token.
QString trimmedOfSpacesAndTabs(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (begin < end && blank(text.at(begin)))
        ++begin;
    while (end > begin && blank(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

// Where the session's attributes may begin: after its timing lines ("t=" with its repeat times "r=",
// then the zone adjustments "z=" and the key "k="), which follow the origin, name and the rest (RFC
// 8866); -1 when the session, the lines before the first media section, has no timing line. A
// session attribute before "s=" or "t=" makes the SDP invalid to a strict parser.
qsizetype sessionAttributesIndex(const QStringList& lines)
{
    qsizetype index = -1;
    for (qsizetype i = 0; i < lines.size() && !lines.at(i).startsWith(QLatin1String("m=")); ++i) {
        const QString& line = lines.at(i);
        if (line.startsWith(QLatin1String("t="))
            || (index >= 0
                && (line.startsWith(QLatin1String("r=")) || line.startsWith(QLatin1String("z="))
                    || line.startsWith(QLatin1String("k=")))))
            index = i + 1;
    }
    return index;
}

} // namespace

QString SdpUtils::addTrickleIceCapability(const QString& sdp, bool useTrickleIce)
{
    if (!useTrickleIce)
        return sdp;
    Logger& log = Logger::shared();
    QStringList lines = sdp.split(kCrLf);
    bool changed = false;

    const auto optionsLine = std::find_if(lines.begin(), lines.end(),
        [](const QString& line) { return line.startsWith(QLatin1String("a=ice-options:")); });
    if (optionsLine != lines.end()) {
        if (*optionsLine != kTrickleLine) {
            log.info(QStringLiteral("SdpUtils :: Replaced ice-options line from '%1' to '%2'")
                         .arg(*optionsLine, kTrickleLine));
            *optionsLine = kTrickleLine;
            changed = true;
        }
    } else if (const qsizetype index = sessionAttributesIndex(lines); index >= 0) {
        lines.insert(index, kTrickleLine);
        log.info(QStringLiteral("SdpUtils :: Added a=ice-options:trickle to SDP at index %1").arg(index));
        changed = true;
    } else {
        log.warning(QStringLiteral("SdpUtils :: Could not find timing line in SDP, returning original"));
    }

    if (!changed) {
        log.info(QStringLiteral("SdpUtils :: SDP already contains trickle ICE or no modification needed"));
        return sdp;
    }
    log.info(QStringLiteral("SdpUtils :: Modified SDP with trickle ICE capability"));
    return lines.join(kCrLf);
}

bool SdpUtils::hasUsableAudio(const QString& sdp)
{
    for (const QString& line : sdp.split(u'\n')) {
        // "m=audio <port>[/<count>] <proto> <formats>"
        const QStringList fields = line.trimmed().split(u' ', Qt::SkipEmptyParts);
        if (fields.size() >= 4 && fields.first() == QLatin1String("m=audio")
            && fields.at(1).section(u'/', 0, 0) != QLatin1String("0"))
            return true;
    }
    return false;
}

QString SdpUtils::cleanCandidate(const QString& candidate)
{
    Logger& log = Logger::shared();
    log.info(QStringLiteral("[CANDIDATE-CLEAN] SdpUtils:: Original candidate: ") + candidate);

    // Single spaces separate tokens: two spaces in a row give an empty token, judged like any other.
    const QStringList tokens = trimmedOfSpacesAndTabs(candidate).split(u' ');
    if (!tokens.first().startsWith(QLatin1String("candidate:"))) {
        log.warning(QStringLiteral("[CANDIDATE-CLEAN] SdpUtils:: Invalid candidate format: ") + candidate);
        return candidate;
    }

    constexpr qsizetype kBaseFields = 8; // foundation ... "typ" type
    QStringList kept;
    qsizetype i = 0;
    while (i < tokens.size()) {
        const QString& token = tokens.at(i);
        const bool hasValue = i + 1 < tokens.size();
        if (i < kBaseFields) {
            kept.append(token);
            i += 1;
        } else if ((token == QLatin1String("raddr") || token == QLatin1String("rport")) && hasValue) {
            kept.append(token);
            kept.append(tokens.at(i + 1));
            i += 2;
        } else if (token == QLatin1String("network-id") || token == QLatin1String("generation")
            || token == QLatin1String("ufrag") || token == QLatin1String("network-cost")) {
            i += 2;
        } else {
            log.info(QStringLiteral("[CANDIDATE-CLEAN] SdpUtils:: Skipping unknown field: ") + token);
            i += 1;
        }
    }

    const QString cleaned = kept.join(u' ');
    log.info(QStringLiteral("[CANDIDATE-CLEAN] SdpUtils:: Cleaned candidate: ") + cleaned);
    return cleaned;
}

} // namespace halyard
