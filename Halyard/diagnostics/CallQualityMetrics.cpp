#include <Halyard/diagnostics/CallQualityMetrics.h>

#include <Halyard/diagnostics/MOSCalculator.h>
#include <Halyard/diagnostics/StatisticsValues.h>

#include <QMap>
#include <QtNumeric>

#include <algorithm>
#include <limits>

namespace halyard {

namespace {

using EntryList = QList<QVariantMap>;

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The sample's "audio" lists by kind; empty unless "audio" is a map whose every value is a list of
// entries.
QMap<QString, EntryList> audioLists(const QVariantMap& sample)
{
    const QVariant audio = sample.value(QStringLiteral("audio"));
    if (audio.typeId() != QMetaType::QVariantMap)
        return {};
    QMap<QString, EntryList> lists;
    const QVariantMap byKind = audio.toMap();
    for (auto kind = byKind.begin(); kind != byKind.end(); ++kind) {
        if (kind->typeId() != QMetaType::QVariantList)
            return {};
        EntryList entries;
        for (const QVariant& entry : kind->toList()) {
            if (entry.typeId() != QMetaType::QVariantMap)
                return {};
            entries.append(entry.toMap());
        }
        lists.insert(kind.key(), entries);
    }
    return lists;
}

std::optional<QVariantMap> firstOf(const EntryList& entries)
{
    return entries.isEmpty() ? std::nullopt : std::optional(entries.first());
}

std::optional<QVariantMap> firstAudioEntry(const EntryList& entries)
{
    for (const QVariantMap& entry : entries) {
        if (statisticsValue::text(entry, QStringLiteral("kind")) == QLatin1String("audio"))
            return entry;
    }
    return std::nullopt;
}

float readInboundAudioLevel(const QMap<QString, EntryList>& audio)
{
    const std::optional<QVariantMap> entry = firstAudioEntry(audio.value(QStringLiteral("inbound")));
    return entry ? readAudioLevel(*entry) : 0.0f;
}

// The microphone level of the local media source under "track"; the entry's own level when the
// source gives none above 0.
float readOutboundAudioLevel(const QMap<QString, EntryList>& audio)
{
    const std::optional<QVariantMap> entry = firstAudioEntry(audio.value(QStringLiteral("outbound")));
    if (!entry)
        return 0.0f;
    const QVariant track = entry->value(QStringLiteral("track"));
    if (track.typeId() == QMetaType::QVariantMap) {
        const float sourceLevel = readAudioLevel(track.toMap());
        if (sourceLevel > 0)
            return sourceLevel;
    }
    return readAudioLevel(*entry);
}

qint64 wholeNumber(const QVariantMap& entry, const QString& key)
{
    return statisticsValue::integer(entry, key).value_or(0);
}

double numberOr(const QVariantMap& entry, const QString& key, double fallback)
{
    return statisticsValue::floating(entry, key).value_or(fallback);
}

// The packets counted since `previous`: none when the count fell (a reset), and as many as a count
// holds when the two totals lie further apart than that (a bottom-of-the-range total the engine gave).
qint64 packetsSince(qint64 total, qint64 previous)
{
    qint64 since = 0;
    if (qSubOverflow(total, previous, &since))
        return previous < 0 ? std::numeric_limits<qint64>::max() : 0;
    return std::max<qint64>(since, 0);
}

// A packet count as the score takes it.
int scoreCount(qint64 count)
{
    return int(std::clamp<qint64>(count, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

} // namespace

QVariantMap CallQualityMetrics::toDictionary() const
{
    QVariantMap map {
        {QStringLiteral("jitter"), jitter},
        {QStringLiteral("rtt"), rtt},
        {QStringLiteral("mos"), mos},
        {QStringLiteral("quality"), rawValue(quality)},
        {QStringLiteral("inboundAudioLevel"), inboundAudioLevel},
        {QStringLiteral("outboundAudioLevel"), outboundAudioLevel},
    };
    if (remoteInboundAudio)
        map.insert(QStringLiteral("remoteInboundAudio"), *remoteInboundAudio);
    if (remoteOutboundAudio)
        map.insert(QStringLiteral("remoteOutboundAudio"), *remoteOutboundAudio);
    return map;
}

CallQualityMetrics makeQualityMetrics(const QVariantMap& sample, std::optional<QualityPacketTotals>& previous)
{
    const QMap<QString, EntryList> audio = audioLists(sample);
    const EntryList inbound = audio.value(QStringLiteral("inbound"));
    const EntryList remoteInbound = audio.value(QStringLiteral("remoteInbound"));
    if (inbound.isEmpty())
        return CallQualityMetrics::defaultValue();

    // Packet counts from the last entry of a kind, the attached entries from the first: with the
    // one audio stream of a call both are the same entry.
    const QualityPacketTotals totals {wholeNumber(inbound.last(), QStringLiteral("packetsReceived")),
        wholeNumber(inbound.last(), QStringLiteral("packetsLost"))};
    qint64 receivedDelta = totals.packetsReceived;
    qint64 lostDelta = totals.packetsLost;
    if (previous) {
        receivedDelta = packetsSince(totals.packetsReceived, previous->packetsReceived);
        lostDelta = packetsSince(totals.packetsLost, previous->packetsLost);
    }
    previous = totals;

    double jitter = kInfinity;
    double rtt = kInfinity;
    if (!remoteInbound.isEmpty()) {
        jitter = numberOr(remoteInbound.last(), QStringLiteral("jitter"), kInfinity);
        rtt = numberOr(remoteInbound.last(), QStringLiteral("roundTripTime"), kInfinity);
    }

    CallQualityMetrics metrics;
    metrics.jitter = jitter;
    metrics.rtt = rtt;
    metrics.mos = MOSCalculator::calculateMOS(
        scoreCount(receivedDelta), scoreCount(lostDelta), jitter * 1000.0, rtt * 1000.0);
    metrics.quality = MOSCalculator::quality(metrics.mos);
    metrics.inboundAudioLevel = readInboundAudioLevel(audio);
    metrics.outboundAudioLevel = readOutboundAudioLevel(audio);
    metrics.inboundAudio = firstOf(inbound);
    metrics.outboundAudio = firstOf(audio.value(QStringLiteral("outbound")));
    metrics.remoteInboundAudio = firstOf(remoteInbound);
    metrics.remoteOutboundAudio = firstOf(audio.value(QStringLiteral("remoteOutbound")));
    return metrics;
}

float readAudioLevel(const QVariantMap& entry)
{
    const QString key = QStringLiteral("audioLevel");
    if (const std::optional<QString> text = statisticsValue::text(entry, key)) {
        // Only a text that is a number as a whole: no blank before or after it.
        if (text->isEmpty() || text->front().isSpace() || text->back().isSpace())
            return 0.0f;
        bool ok = false;
        const double value = text->toDouble(&ok);
        return ok ? float(value) : 0.0f;
    }
    if (entry.value(key).typeId() == QMetaType::Float)
        return entry.value(key).toFloat();
    return float(statisticsValue::floating(entry, key).value_or(0.0));
}

} // namespace halyard
