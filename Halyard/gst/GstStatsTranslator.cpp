/*
 * Turns the raw entries of webrtcbin's statistics reply into a W3C statistics report. translate
 * builds a Translation: its constructor copies each raw entry into one map keyed by id, with
 * camel-cased keys and wall-clock timestamps. run then reshapes that map in place through a fixed
 * order of passes and returns it. The order matters: transports are renamed before pairs take
 * their transport ids, candidate types are corrected before local candidates are labelled, and the
 * RTP pass reads the nested engine statistics before the last pass drops them. The public static
 * helpers for key casing, interface network type and level conversion serve those passes.
 */
#include <Halyard/gst/GstStatsTranslator.h>

#include <QHostAddress>
#include <QNetworkInterface>

#include <cmath>

namespace halyard {

// Drops each hyphen and upper-cases the character after it, so "packets-lost" becomes
// "packetsLost". A trailing hyphen is simply dropped, and every other character keeps its case.
QString GstStatsTranslator::camelCase(const QString& key)
{
    QString result;
    result.reserve(key.size());
    bool upper = false;
    for (const QChar c : key) {
        if (c == u'-') {
            upper = true;
            continue;
        }
        result.append(upper ? c.toUpper() : c);
        upper = false;
    }
    return result;
}

// Takes the first interface with an address equal to the given one and maps that interface's type.
// Text that is not an address, or that matches no interface, gives "unknown".
QString GstStatsTranslator::networkTypeOfInterface(const QString& address)
{
    const QHostAddress host(address);
    for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
        for (const QNetworkAddressEntry& entry : interface.addressEntries()) {
            if (entry.ip() != host)
                continue;
            switch (interface.type()) {
            case QNetworkInterface::Ethernet:
                return QStringLiteral("ethernet");
            case QNetworkInterface::Wifi:
                return QStringLiteral("wifi");
            case QNetworkInterface::Phonet:
            case QNetworkInterface::Ieee80216:
                return QStringLiteral("wimax");
            case QNetworkInterface::Ieee802154:
            case QNetworkInterface::SixLoWPAN:
                return QStringLiteral("unknown");
            // Interfaces of any other type, loopback included, count as "vpn" only when their name
            // starts with "tun" or "wg".
            default:
                return interface.name().startsWith(QLatin1String("tun"))
                        || interface.name().startsWith(QLatin1String("wg"))
                    ? QStringLiteral("vpn")
                    : QStringLiteral("unknown");
            }
        }
    }
    return QStringLiteral("unknown");
}

// Amplitude ratio 10^(dB/20): -20 dBFS gives 0.1 and 0 dBFS gives 1. Values above 0 dBFS are
// clamped to 1.
double GstStatsTranslator::audioLevel(double decibels)
{
    return std::clamp(std::pow(10.0, decibels / 20.0), 0.0, 1.0);
}

namespace {

QString key(const char* name)
{
    return QString::fromLatin1(name);
}

// The named value of webrtcbin's own RTP source statistics nested in an entry.
QVariant rtpSourceValue(const QVariantMap& values, const char* name)
{
    // convert camel-cases only the top-level keys, so the nested map keeps webrtcbin's hyphenated
    // names. A missing map or name yields an invalid QVariant, which callers test with isValid.
    return values.value(key("gstRtpsourceStats")).toMap().value(key(name));
}

// One conversion. m_context is a reference, so a Translation must not outlive the translate call
// that creates it.
class Translation {
public:
    Translation(const QList<GstRawStatistics>& raw, const GstStatsContext& context)
        : m_context(context)
    {
        // Entries added later (media source, receive track) reuse this instant as their own
        // timestamp.
        m_report.timestampUs = double(context.wallClockNowUs);
        for (const GstRawStatistics& entry : raw)
            m_report.statistics.insert(entry.id, convert(entry));
    }

    RTCStatisticsReport run()
    {
        // Renaming comes first so that every later pass, including the transportId that
        // markSelectedPair writes, sees the final transport ids.
        renameTransports();
        markSelectedPair();
        labelCandidates();
        completeRtpStreams();
        addMediaSource();
        addReceiveTrack();
        // Must stay last: completeRtpStreams still reads the nested "gst" statistics.
        dropEngineInternals();
        return m_report;
    }

private:
    RTCStatistics convert(const GstRawStatistics& entry) const
    {
        RTCStatistics statistics;
        statistics.id = entry.id;
        statistics.type = entry.type;
        // webrtcbin stamps with the monotonic clock; the report's times are wall-clock.
        statistics.timestampUs
            = double(m_context.wallClockNowUs) + (entry.timestampMs - m_context.monotonicNowMs) * 1000.0;
        for (auto it = entry.values.begin(); it != entry.values.end(); ++it)
            statistics.values.insert(GstStatsTranslator::camelCase(it.key()), it.value());
        return statistics;
    }

    // Returns pointers into the report in its iteration order. Each pass uses them before it
    // inserts or takes any entry, and collects them afresh afterwards.
    QList<RTCStatistics*> ofType(const QString& type)
    {
        QList<RTCStatistics*> found;
        for (RTCStatistics& entry : m_report.statistics) {
            if (entry.type == type)
                found.append(&entry);
        }
        return found;
    }

    RTCStatistics* byId(const QString& id)
    {
        const auto found = m_report.statistics.find(id);
        // An empty id, as read from a missing value, gives nullptr like any other unknown id.
        return found == m_report.statistics.end() ? nullptr : &found.value();
    }

    void insert(RTCStatistics entry) { m_report.statistics.insert(entry.id, std::move(entry)); }

    // Transports are known as "T01", "T02", ... as diagnostics expect, every reference re-pointed.
    void renameTransports()
    {
        QMap<QString, QString> renamed;
        // Numbers follow the report's iteration order: renamed.size() + 1 grows by one per
        // transport. The field is two digits, zero-padded, so the first is "T01" and a tenth would
        // be "T10".
        for (RTCStatistics* transport : ofType(QStringLiteral("transport")))
            renamed.insert(
                transport->id, QStringLiteral("T%1").arg(renamed.size() + 1, 2, 10, QLatin1Char('0')));
        for (auto it = renamed.begin(); it != renamed.end(); ++it) {
            // The entry is taken out under its old id and inserted again under the new one,
            // because the map's key is the id.
            RTCStatistics entry = m_report.statistics.take(it.key());
            entry.id = it.value();
            insert(std::move(entry));
        }
        // Every entry that names a renamed transport (pairs, RTP streams) is re-pointed to the new
        // id.
        for (RTCStatistics& entry : m_report.statistics) {
            const QString transportId = entry.values.value(key("transportId")).toString();
            if (renamed.contains(transportId))
                entry.values.insert(key("transportId"), renamed.value(transportId));
        }
    }

    // The pair the transport names is the selected one; webrtcbin says neither nominated nor succeeded.
    void markSelectedPair()
    {
        const QList<RTCStatistics*> transports = ofType(QStringLiteral("transport"));
        for (const RTCStatistics* transport : transports) {
            RTCStatistics* pair = byId(transport->values.value(key("selectedCandidatePairId")).toString());
            // A transport with no selected pair, or naming an id that is not in the report, is
            // left as is.
            if (!pair)
                continue;
            pair->values.insert(key("nominated"), true);
            pair->values.insert(key("state"), QStringLiteral("succeeded"));
            // transport->id is already the renamed "T0n" id here.
            pair->values.insert(key("transportId"), transport->id);
            // The round trip of the path, as RTCP measures it (webrtcbin reports none for the pair).
            for (const RTCStatistics* remoteInbound : ofType(QStringLiteral("remote-inbound-rtp"))) {
                const QVariant rtt = remoteInbound->values.value(key("roundTripTime"));
                // The first remote-inbound-rtp entry that reports a round trip supplies the value.
                // Later ones, and a value the pair already has, are not overwritten.
                if (rtt.isValid() && !pair->values.contains(key("currentRoundTripTime")))
                    pair->values.insert(key("currentRoundTripTime"), rtt.toDouble());
            }
        }
    }

    // webrtcbin swaps the two candidate types; the pair's ids are right. Local candidates also get
    // their server URL, relay protocol and network type, which webrtcbin does not report.
    void labelCandidates()
    {
        for (const RTCStatistics* pair : ofType(QStringLiteral("candidate-pair"))) {
            // Types are set from the pair's ids whatever webrtcbin called the entry, which undoes
            // the swap.
            if (RTCStatistics* local = byId(pair->values.value(key("localCandidateId")).toString()))
                local->type = QStringLiteral("local-candidate");
            if (RTCStatistics* remote = byId(pair->values.value(key("remoteCandidateId")).toString()))
                remote->type = QStringLiteral("remote-candidate");
        }
        for (RTCStatistics* candidate : ofType(QStringLiteral("local-candidate"))) {
            QVariantMap& values = candidate->values;
            const QString type = values.value(key("candidateType")).toString();
            // Any URL webrtcbin gave is removed, so the only URL kept is the one the configured
            // servers yield for this candidate type.
            values.remove(key("url"));
            if (const std::optional<QString> url = m_context.servers.serverUrlForCandidateType(type))
                values.insert(key("url"), *url);
            if (type == QLatin1String("relay")) {
                if (const std::optional<QString> protocol = m_context.servers.relayProtocol())
                    values.insert(key("relayProtocol"), *protocol);
            }
            // Uses relatedAddress when the entry has one, otherwise address.
            const QString address
                = values.value(key("relatedAddress"), values.value(key("address"))).toString();
            // An injected lookup, when set, replaces the scan of the machine's interfaces.
            values.insert(key("networkType"),
                m_context.networkTypeForAddress ? m_context.networkTypeForAddress(address)
                                                : GstStatsTranslator::networkTypeOfInterface(address));
        }
        for (RTCStatistics* candidate : ofType(QStringLiteral("remote-candidate"))) {
            // Remote candidates keep their url only when it is non-empty.
            if (candidate->values.value(key("url")).toString().isEmpty())
                candidate->values.remove(key("url"));
        }
    }

    RTCStatistics* codecWithSsrc(const QVariant& ssrc)
    {
        for (RTCStatistics* codec : ofType(QStringLiteral("codec"))) {
            if (codec->values.value(key("ssrc")) == ssrc)
                return codec;
        }
        return nullptr;
    }

    void completeRtpStreams()
    {
        // The sent stream names the receive side's codec; its own entry carries its SSRC.
        for (RTCStatistics* outbound : ofType(QStringLiteral("outbound-rtp"))) {
            // Overwrites any codecId the outbound stream had with the codec entry that carries the
            // same SSRC.
            if (const RTCStatistics* codec = codecWithSsrc(outbound->values.value(key("ssrc"))))
                outbound->values.insert(key("codecId"), codec->id);
        }
        for (RTCStatistics* inbound : ofType(QStringLiteral("inbound-rtp"))) {
            QVariantMap& values = inbound->values;
            // Fills packetsLost from the nested source statistics only when the entry lacks it at
            // top level.
            if (!values.contains(key("packetsLost")) && rtpSourceValue(values, "packets-lost").isValid())
                values.insert(key("packetsLost"), rtpSourceValue(values, "packets-lost"));
            RTCStatistics* codec = byId(values.value(key("codecId")).toString());
            // A codec is filled only once (while it has no mimeType), and only when the context
            // knows the received codec. Each optional field is copied only when set.
            if (codec && !codec->values.contains(key("mimeType")) && m_context.receiveCodec) {
                const RTCRtpCodecCapability& received = *m_context.receiveCodec;
                codec->values.insert(key("mimeType"), received.mimeType);
                if (received.clockRate)
                    codec->values.insert(key("clockRate"), *received.clockRate);
                if (received.numChannels)
                    codec->values.insert(key("channels"), *received.numChannels);
                if (received.preferredPayloadType)
                    codec->values.insert(key("payloadType"), *received.preferredPayloadType);
                codec->values.insert(key("codecType"), QStringLiteral("decode"));
            }
        }
        // The far end's receiver report gives its jitter in RTP timestamp units only.
        for (RTCStatistics* remoteInbound : ofType(QStringLiteral("remote-inbound-rtp"))) {
            QVariantMap& values = remoteInbound->values;
            const QVariant jitter = rtpSourceValue(values, "rb-jitter");
            const double clockRate = rtpSourceValue(values, "clock-rate").toDouble();
            // Converts to seconds: an rb-jitter of 480 at a clock rate of 48000 gives 0.01. A
            // missing or zero clock rate reads as 0 and skips the conversion, so there is no
            // division by zero.
            if (!values.contains(key("jitter")) && jitter.isValid() && clockRate > 0)
                values.insert(key("jitter"), jitter.toDouble() / clockRate);
            // Every remote-inbound and remote-outbound entry is labelled audio, unconditionally.
            values.insert(key("kind"), QStringLiteral("audio"));
        }
        for (RTCStatistics* remoteOutbound : ofType(QStringLiteral("remote-outbound-rtp")))
            remoteOutbound->values.insert(key("kind"), QStringLiteral("audio"));
    }

    // An entry describing one audio track: its identifier and, once measured, its level.
    RTCStatistics audioEntry(const QString& id, const QString& type, const QString& trackIdentifier,
        std::optional<double> levelDb) const
    {
        RTCStatistics entry;
        entry.id = id;
        entry.type = type;
        entry.timestampUs = m_report.timestampUs;
        entry.values.insert(key("kind"), QStringLiteral("audio"));
        entry.values.insert(key("trackIdentifier"), trackIdentifier);
        // With no measured level, the entry has no audioLevel key at all.
        if (levelDb)
            entry.values.insert(key("audioLevel"), GstStatsTranslator::audioLevel(*levelDb));
        return entry;
    }

    // The local track's source, with the level of what is sent (silence while the track is disabled).
    void addMediaSource()
    {
        const QList<RTCStatistics*> outbounds = ofType(QStringLiteral("outbound-rtp"));
        // No source entry is made without a local track id or an outbound stream.
        if (m_context.localTrackId.isEmpty() || outbounds.isEmpty())
            return;
        RTCStatistics source = audioEntry(QStringLiteral("media-source-") + m_context.localTrackId,
            QStringLiteral("media-source"), m_context.localTrackId, m_context.sendLevelDb);
        // With track id "abc", every outbound stream gets "media-source-abc" as both mediaSourceId
        // and trackId.
        for (RTCStatistics* outbound : outbounds) {
            outbound->values.insert(key("mediaSourceId"), source.id);
            outbound->values.insert(key("trackId"), source.id);
        }
        insert(std::move(source));
    }

    // The received track, with the level of what arrives.
    void addReceiveTrack()
    {
        const QList<RTCStatistics*> inbounds = ofType(QStringLiteral("inbound-rtp"));
        // Only an inbound stream is required; remoteTrackId is used as given.
        if (inbounds.isEmpty())
            return;
        RTCStatistics track = audioEntry(QStringLiteral("track-receiver-") + m_context.remoteTrackId,
            QStringLiteral("track"), m_context.remoteTrackId, m_context.receiveLevelDb);
        track.values.insert(key("remoteSource"), true);
        for (RTCStatistics* inbound : inbounds) {
            inbound->values.insert(key("trackIdentifier"), m_context.remoteTrackId);
            inbound->values.insert(key("trackId"), track.id);
            // Each inbound stream gets the track's level only when receiveLevelDb was given.
            if (const QVariant level = track.values.value(key("audioLevel")); level.isValid())
                inbound->values.insert(key("audioLevel"), level);
        }
        insert(std::move(track));
    }

    // GStreamer's own nested statistics mean nothing to readers of a W3C report.
    void dropEngineInternals()
    {
        for (RTCStatistics& entry : m_report.statistics) {
            // Removes every top-level key starting with "gst", such as the nested source
            // statistics. erase returns the next iterator, so the loop advances only when nothing
            // was erased.
            for (auto it = entry.values.begin(); it != entry.values.end();) {
                if (it.key().startsWith(QLatin1String("gst")))
                    it = entry.values.erase(it);
                else
                    ++it;
            }
        }
    }

    const GstStatsContext& m_context;
    RTCStatisticsReport m_report;
};

} // namespace

RTCStatisticsReport GstStatsTranslator::translate(
    const QList<GstRawStatistics>& raw, const GstStatsContext& context)
{
    // The context needs to live only for this call; the report is returned by value.
    return Translation(raw, context).run();
}

} // namespace halyard
