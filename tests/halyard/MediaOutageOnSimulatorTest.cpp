// Media that stops and comes back, end to end: the voice client on the real engine against the
// simulator's far end, everything in real time, so that the call's own supervision runs as in the app:
// an audio reset 0.2 s after the path reads disconnected and another after it reads connected again,
// each followed by the audio session's three attempts, and the recovery 3 s into a disconnection. Sound
// is judged where it is heard, by the times the app's own pipeline records: when packets come back to
// its transport, when sound comes back to its speaker.
#include "GatewayConsole.h"
#include "SimulatorCallFixture.h"

#include <gst/gst.h>

namespace halyard::test {
namespace {

constexpr char kDisconnected[]
    = "[ACM_RESET] Call:: ICE connection disconnected during active call - resetting audio buffers";
constexpr char kReconnectionReset[]
    = "[ACM_RESET] Call:: Triggering resetAudioDeviceModule from ICE reconnection";
constexpr char kAnyCallReset[] = "[ACM_RESET] Call:: Triggering resetAudioDeviceModule";
constexpr char kPeerResetStarted[] = "[ACM_RESET] Peer:: Starting AudioDeviceModule reset";
constexpr char kPeerResetFinished[] = "[ACM_RESET] Peer:: RTCAudioSession reset attempt 3/3 completed";
constexpr char kRecovery[] = "[CALL-RECOVERY] Peer remained disconnected";

GstElement* transportSource(GstElement* pipeline)
{
    return findElement(pipeline, [](GstElement* element) {
        GstElementFactory* factory = gst_element_get_factory(element);
        return factory && g_str_equal(GST_OBJECT_NAME(factory), "nicesrc");
    });
}

// The far end's audio, dropped before its RTP session: what it still sends is its RTCP.
class DroppedAudio {
public:
    explicit DroppedAudio(GstElement* payloader)
        : m_pad(gst_element_get_static_pad(payloader, "src"))
        , m_probe(gst_pad_add_probe(
              m_pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
              [](GstPad*, GstPadProbeInfo*, gpointer) { return GST_PAD_PROBE_DROP; }, nullptr, nullptr))
    {
    }
    ~DroppedAudio()
    {
        gst_pad_remove_probe(m_pad, m_probe);
        gst_object_unref(m_pad);
    }
    DroppedAudio(const DroppedAudio&) = delete;
    DroppedAudio& operator=(const DroppedAudio&) = delete;

private:
    GstPad* m_pad;
    gulong m_probe;
};

struct MediaOutageOnSimulator : SimulatorCallFixture {
    // What the app's pipeline records of a call: packets coming back to its transport and sound coming
    // back to its speaker after a break of a second, and the restarts of its playback.
    struct Listening {
        explicit Listening(GstElement* pipeline)
            : pipeline(pipeline)
            , restarts(pipeline, playbackSink(pipeline), "sink")
            , packets(pipeline, transportSource(pipeline), "src", 1000)
            , sound(pipeline, playbackSink(pipeline), "sink", 1000, kMinus30Dbfs)
        {
        }
        GstElement* pipeline;
        Discontinuities restarts;
        FlowReturns packets;
        FlowReturns sound;
    };

    // A call to the far end, active, which hears the far end and is heard by it.
    void startCall()
    {
        TxConfigSettings settings;
        settings.reconnectClient = true;
        settings.reconnectTimeout = 60.0;
        registerClient(settings);
        call = dial();
        client->enableAudioSession();
        ASSERT_TRUE(waitForState(call, CallState::ACTIVE()));
        ASSERT_TRUE(waitForLevel(*farEnd(call), kMinus30Dbfs, true)) << "the far end hears the app";
        GstElement* pipeline = pipelineOf(*call->peer()->connection());
        ASSERT_TRUE(pipeline && playbackSink(pipeline) && transportSource(pipeline));
        listening = std::make_unique<Listening>(pipeline);
        ASSERT_TRUE(QTest::qWaitFor([this] { return !listening->sound.returns().isEmpty(); }, 5000))
            << "the app hears the far end";
    }

    qsizetype logged(const QString& fragment) const
    {
        qsizetype count = 0;
        for (const auto& entry : capture.sink->entries())
            count += entry.second.contains(fragment) ? 1 : 0;
        return count;
    }

    // Pauses the far end's media both ways for `seconds` and waits until the app hears it again: how
    // long after the first packet came back the sound did, in ms; none when it never came back.
    std::optional<double> pauseAndHearAgain(int seconds)
    {
        const qsizetype packetsBefore = listening->packets.returns().size();
        const qsizetype soundBefore = listening->sound.returns().size();
        EXPECT_EQ(console.run(QStringLiteral("pause %1").arg(seconds)),
            QStringLiteral("gateway: the far end of 1 call(s) pauses its media for %1 s").arg(seconds));
        const bool back = QTest::qWaitFor(
            [this, packetsBefore, soundBefore] {
                return listening->packets.returns().size() > packetsBefore
                    && listening->sound.returns().size() > soundBefore;
            },
            seconds * 1000 + 10000);
        if (!back)
            return std::nullopt;
        return listening->sound.returns().at(soundBefore) - listening->packets.returns().at(packetsBefore);
    }

    // Waits until every audio reset the last outage set off has run all its steps (when it read
    // disconnected, the reset of the way back too), then for sound after them: a reset that stopped
    // the received stream leaves the speaker silent for good.
    void expectSoundAfterTheResets(qsizetype disconnectionsBefore, qsizetype reconnectionResetsBefore)
    {
        if (logged(kDisconnected) > disconnectionsBefore) {
            ASSERT_TRUE(QTest::qWaitFor(
                [this, reconnectionResetsBefore] {
                    return logged(kReconnectionReset) > reconnectionResetsBefore;
                },
                5000))
                << "the path reads connected again and the call resets its audio";
        }
        ASSERT_TRUE(QTest::qWaitFor(
            [this] { return logged(kPeerResetFinished) == logged(kPeerResetStarted); }, 5000));
        const double resetsDone = clockNowMs(listening->pipeline);
        EXPECT_TRUE(QTest::qWaitFor(
            [this, resetsDone] { return listening->sound.lastArrival().value_or(0) > resetsDone + 100; },
            5000))
            << "the far end is heard after the resets";
    }

    void expectTheCallNeverReconnected()
    {
        EXPECT_TRUE(delegate->eventsStartingWith("callStateChanged RECONNECTING").isEmpty());
        EXPECT_EQ(logged(kRecovery), 0);
        EXPECT_EQ(client->getCall(call->callInfo()->callId), call) << "the same call, on the same peer";
        EXPECT_FALSE(call->peer()->isDisposed());
        EXPECT_EQ(call->peer()->connection()->iceConnectionState(), RTCIceConnectionState::Connected);
    }

    GatewayConsole console {gateway};
    std::shared_ptr<Call> call;
    std::unique_ptr<Listening> listening;
};

// Ten times in a row the far end's media stops both ways for 6 s, long enough for the path to read
// disconnected (unless a report of the far end's was due) and the call to reset its audio there and on
// the way back, while sound arrives again. Each time the sound is heard again within a second of the
// first packet, and still after the resets; the call never goes to recovery.
TEST_F(MediaOutageOnSimulator, TenOutagesOfSixSecondsInARowEachComeBackWithTheirSound)
{
    startCall();
    ASSERT_FALSE(HasFailure());
    for (int outage = 1; outage <= 10; ++outage) {
        SCOPED_TRACE(testing::Message() << "outage " << outage);
        const qsizetype disconnections = logged(kDisconnected);
        const qsizetype reconnectionResets = logged(kReconnectionReset);
        const std::optional<double> heardAfterMs = pauseAndHearAgain(6);
        ASSERT_TRUE(heardAfterMs) << "the far end is heard again";
        EXPECT_LE(*heardAfterMs, 1000.0);
        expectSoundAfterTheResets(disconnections, reconnectionResets);
        if (HasFatalFailure())
            return;
    }
    EXPECT_GT(logged(kDisconnected), 0) << "some outage read disconnected and reset the audio";
    EXPECT_GT(listening->restarts.count(), 0);
    expectTheCallNeverReconnected();
    call->hangup();
}

// A 3 s outage reads nothing and resets nothing, and its sound comes back within a second. Then an
// outage that lands in the call's audio reset on the way back from one that read disconnected: the
// rest of the reset runs while nothing comes, and the sound still comes back within a second and
// stays after the resets.
TEST_F(MediaOutageOnSimulator, AShortOutageAndOneDuringTheAudioResetComeBackWithTheirSound)
{
    startCall();
    ASSERT_FALSE(HasFailure());
    const std::optional<double> shortOutage = pauseAndHearAgain(3);
    ASSERT_TRUE(shortOutage) << "the far end is heard again after 3 s";
    EXPECT_LE(*shortOutage, 1000.0);
    EXPECT_EQ(logged(kDisconnected), 0);
    EXPECT_EQ(logged(kAnyCallReset), 0);

    // Until one reads disconnected: a report of the far end's just before the outage keeps a 6 s one
    // from doing so, one time in three or so.
    for (int outage = 1; outage <= 8 && logged(kDisconnected) == 0; ++outage)
        ASSERT_TRUE(pauseAndHearAgain(6)) << "the far end is heard again";
    ASSERT_GT(logged(kDisconnected), 0);
    const qsizetype disconnections = logged(kDisconnected);
    const qsizetype reconnectionResets = logged(kReconnectionReset);
    ASSERT_TRUE(QTest::qWaitFor(
        [this, reconnectionResets] { return logged(kReconnectionReset) > reconnectionResets; }, 5000));
    const std::optional<double> duringReset = pauseAndHearAgain(6);
    ASSERT_TRUE(duringReset) << "the far end is heard again after an outage during the reset";
    EXPECT_LE(*duringReset, 1000.0);
    expectSoundAfterTheResets(disconnections, logged(kReconnectionReset));
    expectTheCallNeverReconnected();
    call->hangup();
}

// A far end whose audio stops but whose RTCP reports go on, every 2.5 to 7.5 s, is alive: for 30 s the
// call stays active on its path, which reads connected, and no audio reset runs. When its reports stop
// too (it vanishes), the path reads disconnected once the next report is overdue.
TEST_F(MediaOutageOnSimulator, AFarEndThatOnlyReportsForThirtySecondsKeepsTheCallWithoutAReset)
{
    startCall();
    ASSERT_FALSE(HasFailure());
    GstElement* farEndPayloader = payloader(pipelineOf(*farEnd(call)));
    ASSERT_TRUE(farEndPayloader);
    const QString reportsOnly = QStringLiteral(
        "GstPeerConnection:: the far end has sent no media for 5.0 s, but its RTCP reports come on time");
    {
        DroppedAudio quiet(farEndPayloader);
        // The span the far end only reports is the behaviour under test: it is waited out.
        QTest::qWait(30000);
        EXPECT_EQ(call->callState(), CallState::ACTIVE());
        EXPECT_EQ(logged(kDisconnected), 0);
        EXPECT_EQ(logged(kAnyCallReset), 0);
        EXPECT_EQ(logged(kPeerResetStarted), 0);
        expectTheCallNeverReconnected();
        EXPECT_EQ(logged(reportsOnly), 1) << "the watch saw the audio stop and the reports go on";

        const std::shared_ptr<RTCPeerConnection> media = call->peer()->connection();
        EXPECT_EQ(console.run("vanish"), "gateway: the far end of 1 call(s) vanished");
        EXPECT_TRUE(QTest::qWaitFor(
            [&media] { return media->iceConnectionState() == RTCIceConnectionState::Disconnected; }, 12000));
    }
    call->hangup();
}

} // namespace
} // namespace halyard::test
