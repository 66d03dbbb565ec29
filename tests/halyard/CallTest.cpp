// The call as the voice client makes it: identity, direction, the NEW report, the tones.
#include "LoggedMessages.h"

#include <Halyard/call/Call.h>
#include <Halyard/call/CallProtocol.h>

#include <gtest/gtest.h>

using halyard::Call;
using halyard::CallDirection;
using halyard::CallState;

namespace {

// A fixed id lets callInfo and signalingCallId be compared with a known value.
const QUuid kCallId = QUuid::fromString(QStringLiteral("{0b7d3c1e-5a2f-4e8b-9c6d-1f2e3a4b5c6d}"));

// Records each report with the state the call had and what it read at that moment.
class RecordingClient final : public halyard::CallProtocol {
public:
    // Records three things at each report: the state, the call itself, and useTrickleIce as read
    // at that moment. Together they show whether the report ran before or after the configuration
    // was stored.
    void callStateUpdated(const std::shared_ptr<Call>& call) override
    {
        states.append(call->callState());
        calls.append(call);
        trickleAtReport.append(call->useTrickleIce());
    }

    QList<CallState> states;
    QList<std::shared_ptr<Call>> calls;
    QList<bool> trickleAtReport;
};

struct CallFixture : ::testing::Test {
    // Shared parameters: a fixed id, a minimal SDP, a session id, this fixture's client as
    // delegate and trickle ICE on. isAttach switches a test to an attach call.
    Call::Parameters parameters(bool isAttach = false)
    {
        Call::Parameters p;
        p.callId = kCallId;
        p.remoteSdp = QStringLiteral("v=0\r\n");
        p.sessionId = QStringLiteral("session-7");
        p.delegate = client;
        p.isAttach = isAttach;
        p.useTrickleIce = true;
        p.environment.toneOutput = halyard::AudioPlayer::Output::Discard;
        return p;
    }

    LogCapture capture;
    std::shared_ptr<RecordingClient> client = std::make_shared<RecordingClient>();
};

// A call that is not attach is INBOUND. Its callInfo holds only the id, with empty names. It
// starts without options, quality metrics, peer, streams, statistics reporter or timing recorder.
// The single NEW report happens inside create.
TEST_F(CallFixture, ANewCallIsReportedNewOnceWithItsIdentity)
{
    Call::Parameters p = parameters();
    p.zuzidaLegId = QUuid::createUuid();
    std::shared_ptr<Call> call = Call::create(p);

    ASSERT_EQ(client->states.size(), 1);
    EXPECT_EQ(client->states.first(), CallState::NEW());
    EXPECT_EQ(client->calls.first(), call) << "the report carries the call itself";
    EXPECT_EQ(client->trickleAtReport, QList<bool> {false})
        << "the report runs before the configuration is stored";
    EXPECT_TRUE(call->useTrickleIce());

    EXPECT_EQ(call->direction(), CallDirection::INBOUND);
    EXPECT_EQ(call->callState(), CallState::NEW());
    EXPECT_EQ(call->callInfo(), (halyard::TxCallInfo {kCallId, std::nullopt, std::nullopt}));
    EXPECT_EQ(call->signalingCallId(), kCallId);
    EXPECT_EQ(call->sessionId(), "session-7");
    EXPECT_EQ(call->remoteSdp(), "v=0\r\n");
    EXPECT_EQ(call->zuzidaLegId(), p.zuzidaLegId);
    EXPECT_FALSE(call->callOptions());
    EXPECT_FALSE(call->enableQualityMetrics());
    EXPECT_FALSE(call->endedLocally());
    EXPECT_FALSE(call->peer());
    EXPECT_TRUE(call->isMuted()) << "no peer, no microphone";
    EXPECT_FALSE(call->localStream());
    EXPECT_FALSE(call->remoteStream());
    EXPECT_TRUE(call->callReportCollector()) << "call reports on: the collector captures from creation";
    EXPECT_FALSE(call->statsReporter());
    EXPECT_FALSE(call->timingRecorder());
    EXPECT_TRUE(loggedMessages(*capture.sink).contains("Call state updated: NEW"));
}

// An attach call gets no NEW report, and builds no players even with a ringtone named, so no
// ringtone starts. Its first report is its first state change.
TEST_F(CallFixture, AnAttachCallStartsNewUnreportedAndSilent)
{
    Call::Parameters p = parameters(true);
    p.ringtone = QStringLiteral("ring.wav");
    std::shared_ptr<Call> call = Call::create(p);
    EXPECT_TRUE(client->states.isEmpty());
    EXPECT_EQ(call->direction(), CallDirection::ATTACH);
    EXPECT_EQ(call->callState(), CallState::NEW());
    EXPECT_EQ(call->ringTonePlayer(), nullptr);
    EXPECT_EQ(call->ringbackPlayer(), nullptr);
    EXPECT_FALSE(loggedMessages(*capture.sink).contains("Call:: playRingtone()"));

    call->updateCallState(CallState::ACTIVE());
    EXPECT_EQ(client->states, QList<CallState> {CallState::ACTIVE()}) << "its first report";
}

// updateCallState does no transition check here: ACTIVE then RINGING, DONE then HELD are all
// stored and reported. The client thus sees NEW from create, followed by the whole sequence.
TEST_F(CallFixture, EveryStateChangeIsStoredAndReportedWhateverTheCurrentState)
{
    std::shared_ptr<Call> call = Call::create(parameters());
    const QList<CallState> sequence {CallState::ACTIVE(), CallState::RINGING(),
        CallState::RECONNECTING(CallState::Reason::networkSwitch), CallState::DONE(), CallState::HELD()};
    for (const CallState& state : sequence) {
        call->updateCallState(state);
        EXPECT_EQ(call->callState(), state);
    }
    EXPECT_EQ(client->states, QList<CallState>({CallState::NEW()}) + sequence);

    // A client that is gone is simply not told.
    client.reset();
    // With the client released, the update still stores the new state.
    call->updateCallState(CallState::ACTIVE());
    EXPECT_EQ(call->callState(), CallState::ACTIVE());
}

// callInfo keeps the call id. signalingCallInfo puts signalingCallId in its place and takes the
// names from the info last set.
TEST_F(CallFixture, SignallingCallInfoCarriesTheWireIdAndTheCallersNames)
{
    Call::Parameters p = parameters();
    p.signalingCallId = QUuid::createUuid();
    std::shared_ptr<Call> call = Call::create(p);
    EXPECT_EQ(call->callInfo()->callId, kCallId);
    EXPECT_EQ(
        call->signalingCallInfo(), (halyard::TxCallInfo {*p.signalingCallId, std::nullopt, std::nullopt}));

    // Although the given info carries kCallId, signalingCallInfo still reports signalingCallId,
    // with the names taken from the given info.
    call->setCallInfo(halyard::TxCallInfo {kCallId, QStringLiteral("Ada"), QStringLiteral("+15550100")});
    EXPECT_EQ(call->signalingCallInfo(),
        (halyard::TxCallInfo {*p.signalingCallId, QStringLiteral("Ada"), QStringLiteral("+15550100")}));
    // Clearing the info drops the names, but the signalling id remains.
    call->setCallInfo(std::nullopt);
    EXPECT_EQ(
        call->signalingCallInfo(), (halyard::TxCallInfo {*p.signalingCallId, std::nullopt, std::nullopt}));
}

// The ringtone player is built and starts looping at creation. The ringback player is built but
// stays idle until it is asked to play. Each tone stops on its own call. The info log, filtered to
// call lines mentioning a ring, shows just these four steps in order.
TEST_F(CallFixture, TheConfiguredRingtoneLoopsFromCreationUntilStopped)
{
    Call::Parameters p = parameters();
    p.ringtone = QStringLiteral("ring.wav");
    p.ringbackTone = QStringLiteral("ring.wav");
    std::shared_ptr<Call> call = Call::create(p);

    ASSERT_NE(call->ringTonePlayer(), nullptr);
    EXPECT_TRUE(call->ringTonePlayer()->isPlaying());
    EXPECT_TRUE(call->ringTonePlayer()->loopsForever());
    ASSERT_NE(call->ringbackPlayer(), nullptr);
    EXPECT_FALSE(call->ringbackPlayer()->isPlaying()) << "the ringback waits for the INVITE";

    call->playRingbackTone();
    EXPECT_TRUE(call->ringbackPlayer()->isPlaying());
    call->stopRingtone();
    call->stopRingbackTone();
    EXPECT_FALSE(call->ringTonePlayer()->isPlaying());
    EXPECT_FALSE(call->ringbackPlayer()->isPlaying());
    const QStringList log = loggedMessages(*capture.sink, halyard::LogLevel::info);
    EXPECT_EQ(log.filter("Call:: ").filter(QRegularExpression("Ring|ring")),
        QStringList({"Call:: playRingtone()", "Call:: playRingbackTone()", "Call:: stopRingtone()",
            "Call:: stopRingbackTone()"}));
}

// An absent name, a missing file and a relative path each leave no player and a warning naming the
// file, or Unknown when there is no name.
TEST_F(CallFixture, AMissingToneMeansASilentCall)
{
    struct Case {
        std::optional<QString> name;
        const char* warning;
    };
    const Case cases[] = {
        {std::nullopt, "Call:: buildAudioPlayer() file not found: Unknown."},
        {QStringLiteral("missing.wav"), "Call:: buildAudioPlayer() file not found: missing.wav."},
        {QStringLiteral("../sounds/ring.wav"),
            "Call:: buildAudioPlayer() file not found: ../sounds/ring.wav."},
    };
    for (const Case& c : cases) {
        // A capture per case keeps each case's warning separate from the others.
        LogCapture log;
        Call::Parameters p = parameters();
        p.ringtone = c.name;
        std::shared_ptr<Call> call = Call::create(p);
        EXPECT_EQ(call->ringTonePlayer(), nullptr);
        EXPECT_TRUE(loggedMessages(*log.sink, halyard::LogLevel::warning).contains(c.warning)) << c.warning;
        // Stopping and playing with no player must do nothing. NEW stays the last report, so no
        // state change happens.
        call->stopRingtone();
        call->playRingtone();
        EXPECT_EQ(client->states.last(), CallState::NEW());
    }
}

} // namespace
