#include <Halyard/call/SdpUtils.h>

#include <Halyard/log/Logger.h>

#include <QHash>
#include <QStringList>

#include <algorithm>
#include <optional>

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

const QString kRtpmapPrefix = QStringLiteral("a=rtpmap:");

// Whether the "a=rtpmap" value "<encoding name>/<clock rate>[/<channels>]" names `codec`; the name is
// compared regardless of case, and one channel is meant when none is given.
bool rtpmapNames(const QString& rtpmap, const RTCRtpCodecCapability& codec)
{
    const QStringList parts = rtpmap.split(u'/');
    if (parts.size() < 2
        || (QStringLiteral("audio/") + parts.first()).compare(codec.mimeType, Qt::CaseInsensitive) != 0)
        return false;
    if (codec.clockRate && parts.at(1) != QString::number(*codec.clockRate))
        return false;
    return !codec.numChannels || parts.value(2, QStringLiteral("1")) == QString::number(*codec.numChannels);
}

// An audio section that was not rejected: its payload types and their "a=rtpmap" values.
struct AudioSection {
    QStringList payloadTypes;
    QHash<QString, QString> rtpmaps;

    // The section that the media line `line` begins, when it is audio on a port other than 0.
    static std::optional<AudioSection> begunBy(const QString& line)
    {
        // "m=audio <port>[/<count>] <proto> <formats>"
        const QStringList fields = line.split(u' ', Qt::SkipEmptyParts);
        if (fields.size() < 4 || fields.first() != QLatin1String("m=audio")
            || fields.at(1).section(u'/', 0, 0) == QLatin1String("0"))
            return std::nullopt;
        return AudioSection {fields.mid(3), {}};
    }
    // Whether payload `type` is `codec`: by its rtpmap line or, without one, by its static number
    // (below 96: PCMU is 0, G.722 is 9).
    bool typeIs(const QString& type, const RTCRtpCodecCapability& codec) const
    {
        if (const auto rtpmap = rtpmaps.constFind(type); rtpmap != rtpmaps.cend())
            return rtpmapNames(*rtpmap, codec);
        bool isNumber = false;
        const int number = type.toInt(&isNumber);
        return isNumber && number < 96 && codec.preferredPayloadType == number;
    }
    bool carries(const RTCRtpCodecCapability& codec) const
    {
        return std::any_of(payloadTypes.cbegin(), payloadTypes.cend(),
            [this, &codec](const QString& type) { return typeIs(type, codec); });
    }
};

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

QList<RTCRtpCodecCapability> SdpUtils::audioCodecsIn(
    const QString& sdp, const QList<RTCRtpCodecCapability>& codecs)
{
    QList<RTCRtpCodecCapability> carried;
    const auto collect = [&carried, &codecs](const AudioSection& section) {
        for (const RTCRtpCodecCapability& codec : codecs) {
            if (section.carries(codec) && !carried.contains(codec))
                carried.append(codec);
        }
    };
    std::optional<AudioSection> audio;
    for (const QString& line : sdp.split(u'\n')) {
        const QString text = line.trimmed();
        if (text.startsWith(QLatin1String("m="))) {
            if (audio)
                collect(*audio);
            audio = AudioSection::begunBy(text);
        } else if (audio && text.startsWith(kRtpmapPrefix)) {
            // "a=rtpmap:<payload type> <encoding>"
            const QString value = text.mid(kRtpmapPrefix.size());
            audio->rtpmaps.insert(value.section(u' ', 0, 0), value.section(u' ', 1).trimmed());
        }
    }
    if (audio)
        collect(*audio);
    return carried;
}

bool SdpUtils::hasUsableAudio(
    const QString& offer, const QString& answer, const QList<RTCRtpCodecCapability>& codecs)
{
    return !audioCodecsIn(answer, audioCodecsIn(offer, codecs)).isEmpty();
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
