// The engine's audio paths on real webrtcbin peers: the jitter buffer's latency reaching playout, early
// media, sound held back until the audio session lets it flow, device resets on a muted call, and a
// far end that echoes.
#include "AudioProbes.h"
#include "EngineTestPeer.h"
#include "LoggedMessages.h"

#include <Halyard/gst/GstPipelineAccess.h>
#include <Halyard/rtc/RTCAudioSession.h>

#include <gst/base/gstbasesink.h>
#include <gst/gst.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace halyard::test {
namespace {

GstElement* pipeline(EngineTestPeer& peer)
{
    return pipelineOf(*peer.connection);
}

struct Stalled {
    int stallMs;
    EngineTestPeer caller = EngineTestPeer::make();
    EngineTestPeer callee
        = EngineTestPeer::make(EngineTestPeer::loopbackOptions(GstEngineOptions::AudioInput::Silence));
};

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    const qsizetype middle = values.size() / 2;
    if (values.isEmpty())
        return 0;
    return values.size() % 2 ? values.at(middle) : (values.at(middle - 1) + values.at(middle)) / 2;
}

// The far end's sink waits as long as the jitter buffer does: a sender that stalls for less than that
// is not heard, while one that stalls for longer is (which shows that the meter hears gaps at all).
//
// Measured in real time, on a machine that may be busy: there the sender's thread wakes late from a
// stall, the packets after it take longer to get through, and now and then the far end's threads get
// no time to play at all. So the short stall leaves the jitter buffer a third of its wait to spare;
// a stall counts only when it really lasted less than the jitter buffer's wait less what the packets
// may take to get through; a gap far longer than the stall is the far end starving, which no stall
// causes, and does not count against the sink either. The sink is judged by most of the stalls, not
// each: the measurement goes on, for a bounded number of stalls, until three that counted went unheard
// and they are most of those that counted. A sink that does not wait for the jitter buffer hears every
// stall, however busy the machine, and never gets there.
TEST(GstEngineAudio, ASenderStallShorterThanTheJitterBufferIsNotHeard)
{
    constexpr int kJitterBufferMs = 60;
    constexpr double kTransitMs = 15; // from the payloader to the far end's sink, on a busy machine
    constexpr double kHeardMs = 10; // a couple of windows late may be a busy machine's scheduling
    constexpr qsizetype kEnough = 3;
    constexpr qsizetype kMostStalls = 12;
    ASSERT_EQ(GstEngineOptions().jitterBufferLatencyMs, kJitterBufferMs);
    std::vector<std::unique_ptr<Stalled>> calls;
    for (int stallMs : {40, 120})
        calls.push_back(std::make_unique<Stalled>(Stalled {stallMs}));
    std::vector<std::unique_ptr<SenderStall>> stalls;
    std::vector<std::unique_ptr<GapMeter>> meters;
    for (const std::unique_ptr<Stalled>& call : calls) {
        ASSERT_TRUE(connectPeers(call->caller, call->callee));
        ASSERT_TRUE(call->callee.waitForReceivedLevel(kMinus30Dbfs, true));
        GstElement* sink = playbackSink(pipeline(call->callee));
        ASSERT_TRUE(sink && payloader(pipeline(call->caller)));
        EXPECT_GE(gst_base_sink_get_latency(GST_BASE_SINK(sink)), kJitterBufferMs * GST_MSECOND)
            << "the sink waits for the jitter buffer linked after it started";
        stalls.push_back(std::make_unique<SenderStall>(
            pipeline(call->caller), payloader(pipeline(call->caller)), call->stallMs));
        meters.push_back(std::make_unique<GapMeter>(pipeline(call->callee), sink));
    }
    // The stalls of a call whose second has been played out (all but the last), and the gap after each.
    const auto heard = [&stalls, &meters](size_t i) {
        QList<SenderStall::Stall> made = stalls.at(i)->stalls();
        if (!made.isEmpty())
            made.removeLast();
        return std::pair {made, gapAfterEachStall(made, meters.at(i)->gapWindows())};
    };
    // Of the short stalls that really stayed within the jitter buffer's wait: those not heard, and those
    // heard for about as long as they held the sound back.
    const auto judged = [&heard]() {
        const auto [made, gaps] = heard(0);
        std::pair<qsizetype, qsizetype> silentAndHeard;
        for (qsizetype k = 0; k < made.size(); ++k) {
            if (made.at(k).lengthMs > kJitterBufferMs - kTransitMs)
                continue;
            if (gaps.at(k) <= kHeardMs)
                ++silentAndHeard.first;
            else if (gaps.at(k) <= made.at(k).lengthMs + kHeardMs)
                ++silentAndHeard.second;
        }
        return silentAndHeard;
    };
    (void)QTest::qWaitFor(
        [&heard, &judged] {
            const auto [silent, loud] = judged();
            const bool decided = silent >= kEnough && silent > loud;
            return heard(1).first.size() >= kEnough && (decided || heard(0).first.size() >= kMostStalls);
        },
        20000);

    for (size_t i = 0; i < calls.size(); ++i) {
        const auto [made, gaps] = heard(i);
        testing::Message each;
        for (qsizetype k = 0; k < made.size(); ++k)
            each << " " << qRound(made.at(k).lengthMs) << " ms: " << gaps.at(k) << " ms heard;";
        SCOPED_TRACE(testing::Message() << "stalls of " << calls.at(i)->stallMs << " ms:" << each);
        ASSERT_GE(made.size(), kEnough);
        if (calls.at(i)->stallMs < kJitterBufferMs) {
            const auto [silent, loud] = judged();
            EXPECT_GE(silent, kEnough) << "too few short stalls went unheard";
            EXPECT_GT(silent, loud) << "most short stalls were heard";
        } else {
            EXPECT_GE(median(gaps), 40.0);
        }
    }
}

// Early media: the provisional answer carries the far end's sound; the final answer completes the
// negotiation without being applied again, and a repeated answer once stable is refused.
TEST(GstEngineAudio, EarlyMediaPlaysAndTheFinalAnswerOnlyCompletesTheNegotiation)
{
    LogCapture capture;
    EngineTestPeer caller = EngineTestPeer::make();
    EngineTestPeer callee = EngineTestPeer::make();
    const std::optional<RTCSessionDescription> offer = caller.offer();
    ASSERT_TRUE(offer && !caller.setLocal(*offer) && caller.waitForGatheringComplete());
    ASSERT_FALSE(callee.setRemote(*caller.connection->localDescription()));
    const std::optional<RTCSessionDescription> answer = callee.answer();
    ASSERT_TRUE(answer && !callee.setLocal(*answer) && callee.waitForGatheringComplete());
    const QString sdp = callee.connection->localDescription()->sdp;

    EXPECT_FALSE(caller.setRemote({RTCSdpType::PrAnswer, sdp}));
    ASSERT_TRUE(caller.waitForConnected());
    EXPECT_TRUE(caller.waitForReceivedLevel(kMinus30Dbfs, true)) << "early media is heard";
    EXPECT_EQ(caller.connection->signalingState(), RTCSignalingState::HaveRemotePrAnswer);
    EXPECT_FALSE(caller.setRemote({RTCSdpType::PrAnswer, sdp})) << "the same provisional answer again";
    EXPECT_FALSE(
        loggedMessages(*capture.sink, LogLevel::warning).join(u'\n').contains(QStringLiteral("differs")));

    QString other = sdp;
    other.replace(QStringLiteral("a=sendrecv"), QStringLiteral("a=sendonly"));
    ASSERT_NE(other, sdp);
    EXPECT_FALSE(caller.setRemote({RTCSdpType::Answer, other}));
    EXPECT_EQ(caller.connection->signalingState(), RTCSignalingState::Stable);
    EXPECT_EQ(caller.delegate->signalingStates.last(), RTCSignalingState::Stable);
    EXPECT_TRUE(
        loggedMessages(*capture.sink, LogLevel::warning)
            .contains(QStringLiteral("GstPeerConnection:: the final answer differs from the provisional "
                                     "answer of early media, which stays applied")));
    EXPECT_TRUE(caller.waitForReceivedLevel(kMinus30Dbfs, true))
        << "the media of the provisional answer stays";

    const std::optional<RTCError> repeated = caller.setRemote({RTCSdpType::Answer, sdp});
    ASSERT_TRUE(repeated) << "a second answer in the stable state";
    EXPECT_TRUE(repeated->localizedDescription.contains(QStringLiteral("state")))
        << repeated->localizedDescription.toStdString();
}

// With manual audio and audio not enabled, the speaker branch plays nothing and the microphone sends
// silence, while packets keep flowing; enabling audio lets both through.
TEST(GstEngineAudio, ManualAudioKeepsBothWaysSilentUntilEnabled)
{
    EngineTestPeer caller = EngineTestPeer::make();
    EngineTestPeer callee = EngineTestPeer::make(EngineTestPeer::loopbackOptions());
    const std::shared_ptr<RTCAudioSession> session = caller.factory->audioSession();
    session->setUseManualAudio(true);
    session->setIsAudioEnabled(false);
    ASSERT_TRUE(connectPeers(caller, callee));
    LevelMeter speaker(pipeline(caller), playbackSink(pipeline(caller)), "sink");

    ASSERT_TRUE(QTest::qWaitFor([&caller] { return caller.packetsReceived() > 25; }, 4000));
    speaker.reset();
    const qint64 before = callee.packetsReceived();
    QTest::qWait(600);
    EXPECT_LT(speaker.loudest(), kMinus60Dbfs) << "nothing reaches the speaker";
    EXPECT_GT(speaker.buffers(), 0);
    EXPECT_TRUE(callee.waitForReceivedLevel(kMinus60Dbfs, false)) << "the microphone is not heard";
    EXPECT_GT(callee.packetsReceived(), before + 10) << "packets keep flowing";

    session->setIsAudioEnabled(true);
    EXPECT_TRUE(QTest::qWaitFor([&speaker] { return speaker.loudest() > kMinus30Dbfs; }, 3000));
    EXPECT_TRUE(callee.waitForReceivedLevel(kMinus30Dbfs, true));
}

// A device reset restarts the playback and reopens an enabled microphone, and never touches the track:
// a muted call stays silent through resets and session reactivations; unmuted, the reopened
// microphone is heard.
TEST(GstEngineAudio, ResettingTheDevicesOfAMutedCallSendsNoSound)
{
    GstEngineOptions options = EngineTestPeer::loopbackOptions(GstEngineOptions::AudioInput::Microphone);
    // A microphone stand-in that, like a sound server's source, stamps its blocks with the clock.
    options.microphone
        = QStringLiteral("audiotestsrc is-live=true do-timestamp=true samplesperbuffer=320 wave=sine");
    EngineTestPeer caller = EngineTestPeer::make(options);
    EngineTestPeer callee
        = EngineTestPeer::make(EngineTestPeer::loopbackOptions(GstEngineOptions::AudioInput::Silence));
    ASSERT_TRUE(connectPeers(caller, callee));
    ASSERT_TRUE(callee.waitForReceivedLevel(kMinus30Dbfs, true));
    caller.track->setEnabled(false);
    ASSERT_TRUE(callee.waitForReceivedLevel(kMinus60Dbfs, false));
    LevelMeter heard(pipeline(callee), playbackSink(pipeline(callee)), "sink");
    QTest::qWait(200);
    heard.reset();

    const std::shared_ptr<RTCAudioSession> session = caller.factory->audioSession();
    const auto resetTwice = [&caller, &session]() {
        caller.connection->resetAudioDevices();
        QTest::qWait(150);
        ASSERT_FALSE(session->setActive(false));
        QTest::qWait(50);
        ASSERT_FALSE(session->setActive(true));
        QTest::qWait(150);
    };
    for (int i = 0; i < 3; ++i)
        resetTwice();
    QTest::qWait(200);
    EXPECT_LT(heard.loudest(), kMinus40Dbfs) << "the muted microphone was heard during the resets";
    EXPECT_GT(heard.buffers(), 0);
    EXPECT_FALSE(caller.track->isEnabled());

    caller.track->setEnabled(true);
    resetTwice();
    EXPECT_TRUE(callee.waitForReceivedLevel(kMinus30Dbfs, true)) << "the reopened microphone is heard";
    EXPECT_NE(caller.connection->connectionState(), RTCPeerConnectionState::Failed);
}

// A device reset restarts the playback while the far end's sound keeps coming: the received stream's
// next buffer reaches the speaker as a new start, and the stream goes on through it. Nothing upstream of
// the playback (the jitter buffer, the transport's queue and source) is stopped by a reset.
TEST(GstEngineAudio, ResettingTheDevicesWhileSoundArrivesRestartsThePlaybackAndKeepsReceiving)
{
    EngineTestPeer caller = EngineTestPeer::make();
    EngineTestPeer callee
        = EngineTestPeer::make(EngineTestPeer::loopbackOptions(GstEngineOptions::AudioInput::Silence));
    ASSERT_TRUE(connectPeers(caller, callee));
    ASSERT_TRUE(callee.waitForReceivedLevel(kMinus30Dbfs, true));
    GstElement* sink = playbackSink(pipeline(callee));
    ASSERT_TRUE(sink);
    const Discontinuities restarts(pipeline(callee), sink, "sink");
    for (int reset = 1; reset <= 5; ++reset) {
        SCOPED_TRACE(testing::Message() << "reset " << reset);
        const qsizetype restartsBefore = restarts.count();
        callee.connection->resetAudioDevices();
        ASSERT_TRUE(
            QTest::qWaitFor([&restarts, restartsBefore] { return restarts.count() > restartsBefore; }, 3000))
            << "the playback starts again";
        const qint64 before = callee.packetsReceived();
        ASSERT_TRUE(
            QTest::qWaitFor([&callee, before] { return callee.packetsReceived() > before + 10; }, 5000))
            << "the far end's packets keep coming";
    }
    LevelMeter heard(pipeline(callee), sink, "sink");
    EXPECT_TRUE(QTest::qWaitFor([&heard] { return heard.loudest() > kMinus30Dbfs; }, 3000)) << "and plays it";
    EXPECT_EQ(callee.connection->iceConnectionState(), RTCIceConnectionState::Connected);
}

TEST(GstEngineAudio, AFarEndThatEchoesSendsBackWhatItHears)
{
    GstEngineOptions echoing = EngineTestPeer::loopbackOptions(GstEngineOptions::AudioInput::Silence);
    echoing.echoReceived = true;
    echoing.echoCancellation = false;
    EngineTestPeer caller = EngineTestPeer::make();
    EngineTestPeer farEnd = EngineTestPeer::make(echoing);
    ASSERT_TRUE(connectPeers(caller, farEnd));
    EXPECT_TRUE(caller.waitForReceivedLevel(kMinus30Dbfs, true)) << "the caller hears its own tone";
    caller.track->setEnabled(false);
    EXPECT_TRUE(caller.waitForReceivedLevel(kMinus60Dbfs, false)) << "and silence once it is muted";
}

} // namespace
} // namespace halyard::test
