/*
 * Table-driven tests of four SdpUtils helpers: adding or replacing the trickle ICE option in an
 * offer, listing the engine's audio codecs that a description carries, deciding whether an offer
 * and its answer leave usable audio, and cutting an ICE candidate down to its base fields. The
 * descriptions are built from line lists. crlf joins them, or a plain "\n" join is used where a
 * test checks line-ending handling. Some tests capture the log and compare the exact messages in
 * order. kEngineCodecs is the engine list shared by the codec test and the usable-audio test.
 */
#include "LoggedMessages.h"

#include <Halyard/call/SdpUtils.h>

#include <gtest/gtest.h>

using halyard::SdpUtils;

namespace {

// No break is added after the last line. A list that ends with an empty string therefore ends the
// text with one "\r\n": {"v=0", ""} gives "v=0\r\n".
QString crlf(const QStringList& lines)
{
    return lines.join("\r\n");
}

// The session's only timing line is at index 3. Inserting at index 4 therefore puts a line
// directly after "t=0 0". The empty last element makes the joined offer end with a line break.
const QStringList kOfferLines {
    "v=0",
    "o=- 4611731400430051336 2 IN IP4 127.0.0.1",
    "s=-",
    "t=0 0",
    "m=audio 9 UDP/TLS/RTP/SAVPF 9 0",
    "a=mid:0",
    "",
};

// Session attributes follow the timing lines (RFC 8866): an option line before "s=" or "t=" makes the
// SDP invalid to a strict parser, such as a browser's.
TEST(SdpUtils, TrickleCapabilityIsAnnouncedOnceAsTheFirstSessionAttribute)
{
    // `trickle` is the flag passed to addTrickleIceCapability. `log` is the full list of messages
    // that call is expected to log, in order.
    struct Case {
        const char* name;
        QString sdp;
        bool trickle;
        QString expected;
        QStringList log;
    };
    QStringList withTrickle = kOfferLines;
    // This is the expected result for kOfferLines: the option line goes right after "t=0 0", which
    // is at index 3.
    withTrickle.insert(4, "a=ice-options:trickle");
    // The session part has t=, r=, t= and z= lines at indexes 3 to 6, so the option belongs at
    // index 7, ahead of "a=group". The "t=0 0" after the m= line lies in the media section and
    // must not move that point.
    const QStringList timingBlock {"v=0", "o=- 7 2 IN IP4 127.0.0.1", "s=-", "t=0 0", "r=7d 1h 0 25h",
        "t=3034423619 3042462419", "z=2882844526 -1h", "a=group:BUNDLE 0", "m=audio 9 UDP/TLS/RTP/SAVPF 9",
        "t=0 0", ""};
    QStringList timingBlockWithTrickle = timingBlock;
    timingBlockWithTrickle.insert(7, "a=ice-options:trickle");
    // The only "t=" line comes after the m= line, so the session part has no timing line. The text
    // comes back unchanged, and both log lines appear.
    const QStringList noTiming {"v=0", "o=- 7 2 IN IP4 127.0.0.1", "s=-", "m=audio 9 RTP/AVP 0", "t=0 0", ""};
    QStringList renomination = kOfferLines;
    // Both renomination and renominationReplaced get their option line at index 4. The expected
    // result rewrites that line where it stands.
    renomination.insert(4, "a=ice-options:renomination");
    QStringList renominationReplaced = kOfferLines;
    renominationReplaced.insert(4, "a=ice-options:trickle");
    QStringList sessionAndMedia = withTrickle;
    // Trickle is at session level (index 4), and renomination comes after the media lines. Only
    // the first options line is examined, so the description is left as it is.
    sessionAndMedia.insert(7, "a=ice-options:renomination");
    // With "\n" alone the helper finds no CRLF break and sees a single line without a timing line.
    // The input therefore comes back untouched.
    const QString lfOnly = kOfferLines.join("\n");

    const Case cases[] = {
        {"trickle off, no options line", crlf(kOfferLines), false, crlf(kOfferLines), {}},
        {"added at index 4, after the timing line", crlf(kOfferLines), true, crlf(withTrickle),
            {"SdpUtils :: Added a=ice-options:trickle to SDP at index 4",
                "SdpUtils :: Modified SDP with trickle ICE capability"}},
        {"after every timing line of the session, before its other attributes", crlf(timingBlock), true,
            crlf(timingBlockWithTrickle),
            {"SdpUtils :: Added a=ice-options:trickle to SDP at index 7",
                "SdpUtils :: Modified SDP with trickle ICE capability"}},
        {"no timing line in the session", crlf(noTiming), true, crlf(noTiming),
            {"SdpUtils :: Could not find timing line in SDP, returning original",
                "SdpUtils :: SDP already contains trickle ICE or no modification needed"}},
        {"already trickle", crlf(withTrickle), true, crlf(withTrickle),
            {"SdpUtils :: SDP already contains trickle ICE or no modification needed"}},
        {"other option replaced in place", crlf(renomination), true, crlf(renominationReplaced),
            {"SdpUtils :: Replaced ice-options line from 'a=ice-options:renomination' to "
             "'a=ice-options:trickle'",
                "SdpUtils :: Modified SDP with trickle ICE capability"}},
        {"only the first options line counts", crlf(sessionAndMedia), true, crlf(sessionAndMedia),
            {"SdpUtils :: SDP already contains trickle ICE or no modification needed"}},
        {"LF-only line ends: one line without a timing line", lfOnly, true, lfOnly,
            {"SdpUtils :: Could not find timing line in SDP, returning original",
                "SdpUtils :: SDP already contains trickle ICE or no modification needed"}},
    };
    for (const Case& c : cases) {
        // A fresh capture per case keeps each expected log limited to the messages of that one
        // call.
        LogCapture capture;
        EXPECT_EQ(SdpUtils::addTrickleIceCapability(c.sdp, c.trickle), c.expected) << c.name;
        EXPECT_EQ(loggedMessages(*capture.sink), c.log) << c.name;
    }
    // Both lists were built by one insert at index 4. Equal sizes show that the expected
    // replacement neither adds nor drops a line.
    EXPECT_EQ(renomination.size(), renominationReplaced.size());
}

// The engine's codecs, as the GStreamer engine lists them.
const QList<halyard::RTCRtpCodecCapability> kEngineCodecs {
    {"audio/G722", 8000, 1, 9, std::nullopt},
    {"audio/PCMU", 8000, 1, 0, std::nullopt},
    {"audio/OPUS", 48000, 2, 111, std::nullopt},
};

// The codecs a description's audio carries: the payload types of its audio sections that were not
// rejected, by their rtpmap lines or static numbers; telephone-event and codecs the engine lacks do not
// count.
TEST(SdpUtils, TheAudioCodecsOfADescriptionAreThoseOfTheEngineItsAudioSectionsList)
{
    // `media` follows a fixed header that holds one timing line (see the loop below). `carried`
    // lists the expected mime types in the order they must come back.
    struct Case {
        const char* name;
        QStringList media; // the lines after the session's
        QStringList carried; // mime types
    };
    // As these cases show, a payload type counts only when its name, clock rate and channel count
    // match an engine codec. Name case does not matter. A static number counts only without an
    // rtpmap that renames it. Results follow kEngineCodecs' order, not the m= line's order: "8 0
    // 9" yields G722 before PCMU.
    const Case cases[] = {
        {"G.722 by its rtpmap", {"m=audio 9 UDP/TLS/RTP/SAVPF 9", "a=rtpmap:9 G722/8000"}, {"audio/G722"}},
        {"PCMU by its static type alone", {"m=audio 9 RTP/AVP 0"}, {"audio/PCMU"}},
        {"Opus on a dynamic type, any case", {"m=audio 9 UDP/TLS/RTP/SAVPF 96", "a=rtpmap:96 opus/48000/2"},
            {"audio/OPUS"}},
        {"in the engine's order", {"m=audio 9 RTP/AVP 8 0 9", "a=rtpmap:8 PCMA/8000"},
            {"audio/G722", "audio/PCMU"}},
        {"PCMA only, answered recvonly",
            {"m=audio 9 UDP/TLS/RTP/SAVPF 8", "a=recvonly", "a=rtpmap:8 PCMA/8000"}, {}},
        {"PCMA by its static type alone", {"m=audio 9 RTP/AVP 8"}, {}},
        {"telephone-event only", {"m=audio 9 RTP/AVP 101", "a=rtpmap:101 telephone-event/8000"}, {}},
        {"a dynamic type without rtpmap", {"m=audio 9 RTP/AVP 111"}, {}},
        {"G.722 at another clock rate", {"m=audio 9 RTP/AVP 100", "a=rtpmap:100 G722/16000"}, {}},
        {"Opus on one channel", {"m=audio 9 RTP/AVP 96", "a=rtpmap:96 opus/48000"}, {}},
        {"a static type renamed by its rtpmap", {"m=audio 9 RTP/AVP 0", "a=rtpmap:0 PCMA/8000"}, {}},
        {"audio rejected", {"m=audio 0 UDP/TLS/RTP/SAVPF 9", "a=rtpmap:9 G722/8000"}, {}},
        {"video only", {"m=video 9 UDP/TLS/RTP/SAVPF 96", "a=rtpmap:96 VP8/90000"}, {}},
        {"an rtpmap of the video section does not count",
            {"m=audio 9 RTP/AVP 96", "m=video 9 RTP/AVP 96", "a=rtpmap:96 opus/48000/2"}, {}},
        {"a second audio section", {"m=audio 9 RTP/AVP 8", "a=rtpmap:8 PCMA/8000", "m=audio 9 RTP/AVP 9"},
            {"audio/G722"}},
        {"no media at all", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every description shares this session header, so only the media lines differ between
        // cases.
        const QStringList lines = QStringList {"v=0", "o=- 7 2 IN IP4 127.0.0.1", "s=-", "t=0 0"} + c.media;
        // Each case runs twice: CRLF with a trailing break, and LF-only without one. Unlike
        // addTrickleIceCapability above, audioCodecsIn must give the same codecs for both.
        for (const QString& sdp : {crlf(lines) + "\r\n", lines.join("\n")}) {
            QStringList carried;
            for (const halyard::RTCRtpCodecCapability& codec : SdpUtils::audioCodecsIn(sdp, kEngineCodecs))
                carried.append(codec.mimeType);
            // QStringList equality also compares order, so this checks the engine ordering too.
            EXPECT_EQ(carried, c.carried);
        }
    }
}

// An offer and its answer leave usable audio only when the answer carries a codec of the engine that
// the offer carries too: an answer that lists audio the offer rejected, or picks a codec the offer did
// not list, leaves none.
TEST(SdpUtils, UsableAudioIsACodecOfTheEngineInBothTheOfferAndTheAnswer)
{
    // `usable` is the expected result of hasUsableAudio for this offer and answer against
    // kEngineCodecs.
    struct Case {
        const char* name;
        QString offer;
        QString answer;
        bool usable;
    };
    // This builds a complete CRLF description ending in a line break from media lines placed after
    // a session header with a timing line.
    const auto sdp = [](const QStringList& media) {
        return crlf(QStringList {"v=0", "o=- 7 2 IN IP4 127.0.0.1", "s=-", "t=0 0"} + media) + "\r\n";
    };
    // The offer lists G722 by rtpmap and PCMU by its static number 0. Either one picked by an
    // answer should leave usable audio.
    const QString g722AndPcmu = sdp({"m=audio 9 UDP/TLS/RTP/SAVPF 9 0", "a=rtpmap:9 G722/8000"});
    const QString g722 = sdp({"m=audio 9 UDP/TLS/RTP/SAVPF 9", "a=sendrecv", "a=rtpmap:9 G722/8000"});
    // PCMA is not in kEngineCodecs, so neither side can carry an engine codec.
    const QString pcmaOnly = sdp({"m=audio 9 UDP/TLS/RTP/SAVPF 8", "a=rtpmap:8 PCMA/8000"});
    // The last case shows that both sides must share a codec. The offer carries PCMU and the
    // answer carries G722, and although both are engine codecs, the result is false.
    const Case cases[] = {
        {"a good G.722 offer", g722AndPcmu, g722, true},
        {"PCMU picked from the offer", g722AndPcmu, sdp({"m=audio 9 RTP/AVP 0"}), true},
        {"PCMA only, answered recvonly with PCMA", pcmaOnly,
            sdp({"m=audio 9 UDP/TLS/RTP/SAVPF 8", "a=recvonly", "a=rtpmap:8 PCMA/8000"}), false},
        {"audio rejected in the offer, answered as if it were not",
            sdp({"m=audio 0 UDP/TLS/RTP/SAVPF 9", "a=rtpmap:9 G722/8000"}), g722, false},
        {"audio rejected in the answer", g722AndPcmu, sdp({"m=audio 0 UDP/TLS/RTP/SAVPF 9"}), false},
        {"video only", sdp({"m=video 9 UDP/TLS/RTP/SAVPF 96", "a=rtpmap:96 VP8/90000"}),
            sdp({"m=video 0 UDP/TLS/RTP/SAVPF 96"}), false},
        {"a codec the offer did not list", sdp({"m=audio 9 RTP/AVP 0"}), g722, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SdpUtils::hasUsableAudio(c.offer, c.answer, kEngineCodecs), c.usable);
    }
    // Without engine codecs, neither description carries anything, so even the good G722 pair
    // gives false.
    EXPECT_FALSE(SdpUtils::hasUsableAudio(g722AndPcmu, g722, {})) << "an engine without codecs";
}

TEST(SdpUtils, CandidateCleaningKeepsBaseFieldsAndRelatedAddress)
{
    // `expected` is the exact string cleanCandidate should return.
    struct Case {
        const char* name;
        QString candidate;
        QString expected;
    };
    // The cases show what is kept: the tokens up to and including the typ value, plus raddr and
    // rport with their values. Other tokens are dropped. Spaces and tabs around a valid candidate
    // are trimmed, but a trailing "\r\n" stays attached to "host". Input not starting with
    // "candidate:" comes back exactly as given.
    const Case cases[] = {
        {"host with its extension pairs",
            "candidate:842163049 1 udp 2122260223 192.168.1.20 54321 typ host generation 0 ufrag AbCd "
            "network-id 1 network-cost 10",
            "candidate:842163049 1 udp 2122260223 192.168.1.20 54321 typ host"},
        {"server-reflexive keeps raddr and rport",
            "candidate:1 1 udp 1686052607 203.0.113.7 61000 typ srflx raddr 192.168.1.20 rport 54321 "
            "generation 0",
            "candidate:1 1 udp 1686052607 203.0.113.7 61000 typ srflx raddr 192.168.1.20 rport 54321"},
        {"tcptype and its value are dropped as unknown fields",
            "candidate:2 1 tcp 1518280447 192.168.1.20 9 typ host tcptype active generation 0",
            "candidate:2 1 tcp 1518280447 192.168.1.20 9 typ host"},
        {"surrounding spaces trimmed", "  candidate:3 1 udp 1 10.0.0.1 5000 typ host\t",
            "candidate:3 1 udp 1 10.0.0.1 5000 typ host"},
        {"a trailing line break stays in the last token", "candidate:3 1 udp 1 10.0.0.1 5000 typ host\r\n",
            "candidate:3 1 udp 1 10.0.0.1 5000 typ host\r\n"},
        {"raddr as the last token is unknown", "candidate:4 1 udp 1 10.0.0.1 5000 typ relay raddr",
            "candidate:4 1 udp 1 10.0.0.1 5000 typ relay"},
        {"attribute prefix is not a candidate", "a=candidate:5 1 udp 1 10.0.0.1 5000 typ host generation 0",
            "a=candidate:5 1 udp 1 10.0.0.1 5000 typ host generation 0"},
        {"invalid input comes back untrimmed", " not-a-candidate ", " not-a-candidate "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SdpUtils::cleanCandidate(c.candidate), c.expected) << c.name;
}

// Cleaning logs the original text first, then a line for each unknown token it skips, then the
// result.
TEST(SdpUtils, CandidateCleaningLogsWhatItDrops)
{
    LogCapture capture;
    SdpUtils::cleanCandidate(
        "candidate:2 1 tcp 1518280447 192.168.1.20 9 typ host tcptype active generation 0");
    // "generation 0" is dropped from the result but gets no skip line. Only tcptype and active are
    // reported as unknown.
    EXPECT_EQ(loggedMessages(*capture.sink),
        QStringList({
            "[CANDIDATE-CLEAN] SdpUtils:: Original candidate: candidate:2 1 tcp 1518280447 192.168.1.20 9 "
            "typ "
            "host tcptype active generation 0",
            "[CANDIDATE-CLEAN] SdpUtils:: Skipping unknown field: tcptype",
            "[CANDIDATE-CLEAN] SdpUtils:: Skipping unknown field: active",
            "[CANDIDATE-CLEAN] SdpUtils:: Cleaned candidate: candidate:2 1 tcp 1518280447 192.168.1.20 9 typ "
            "host",
        }));

    // A separate capture isolates the warning that a malformed candidate produces.
    LogCapture invalid;
    SdpUtils::cleanCandidate("a=candidate:5 1 udp");
    // The expected list holds only that message, so it is the only warning-level message in this
    // capture.
    EXPECT_EQ(loggedMessages(*invalid.sink, halyard::LogLevel::warning),
        QStringList {"[CANDIDATE-CLEAN] SdpUtils:: Invalid candidate format: a=candidate:5 1 udp"});
}

} // namespace
