// A call following the gateway on the scriptable engine: RINGING, early media, the answer, candidates,
// what ends a call whose signalling or answer fails, DTMF, hold, mute, the audio reset and the VPN check.
#include "CallFixture.h"

#include <Halyard/call/NotificationCenter.h>
#include <Halyard/call/Peer.h>
#include <Halyard/rtc/RTCAudioSession.h>

#include <QJsonArray>
#include <QSignalSpy>

namespace halyard::test {
namespace {

// Minimal SDP answer with one audio line on a non-zero port, so it counts as answer with audio;
// the early-media and answer tests compare it against what reaches the fake connection.
const QString kAnswer
    = QStringLiteral("v=0\r\no=- 9 1 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\nm=audio 9 RTP/AVP 9\r\n");
// Given in lower case; the ringing test expects the peer to keep it upper-cased, while zuzidaLegId
// parses it back to the same QUuid.
const QString kLegId = QStringLiteral("5a2f0b7d-3c1e-4e8b-9c6d-1f2e3a4b5c6d");
const QString kSessionId = QStringLiteral("0b7d5a2f-3c1e-4e8b-9c6d-1f2e3a4b5c6d");

// Every request carries the fixed id 41. The "params" key is added only when given, so a call
// without params sends no "params" member at all, which is what the "no params" ringing case
// depends on.
QJsonObject request(const QString& method, const std::optional<QJsonObject>& params = std::nullopt)
{
    QJsonObject message {{"jsonrpc", "2.0"}, {"id", 41}, {"method", method}};
    if (params)
        message.insert("params", *params);
    return message;
}

// Compact JSON text of the same message, passed next to the parsed form so the call gets both the
// object and its raw text.
QString textOf(const QJsonObject& message)
{
    return QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact));
}

// Adds outgoing-call setup, message delivery and frame-by-frame reading of what the gateway
// received on top of CallFixture; framesSeen ties nextFrame calls to the gateway's frame count.
struct CallSignallingFixture : CallFixture {
    // An outgoing call whose INVITE went out: CONNECTING.
    std::shared_ptr<Call> placedCall(bool trickle = false, bool tones = false)
    {
        // Trickle and tones flags go straight to makeCall; tests that check the ringback player
        // pass tones as true.
        std::shared_ptr<Call> call = makeCall(false, QString(), trickle, tones);
        // Starting the call sends the INVITE; the later EXPECTs check that it reached the gateway
        // as the next frame.
        call->newCall("Desk", "+15550100", "201", std::nullopt, {}, std::nullopt, false);
        // With trickle the INVITE is read below without gathering finished; without it, gathering
        // is finished here before the INVITE frame is awaited.
        if (!trickle)
            finishGathering();
        EXPECT_EQ(call->callState(), CallState::CONNECTING());
        EXPECT_EQ(nextFrame().value("method"), "zuzida_rtc.invite");
        return call;
    }

    // Routes a gateway message through the same entry point the client uses: the parsed message
    // from received, its compact text and the fixture's client.
    void deliver(Call& call, const QJsonObject& message)
    {
        call.handleVertoMessage(received(message), textOf(message), *client);
    }

    // The sink accumulates across loop cases, so tests take a count before delivering and compare
    // the difference.
    QStringList warnings() const { return loggedMessages(*capture.sink, LogLevel::warning); }

    // The next frame the gateway receives.
    QJsonObject nextFrame()
    {
        // Pre-incrementing framesSeen makes each call wait for exactly one frame beyond those
        // already read, then returns the newest one.
        EXPECT_TRUE(gateway.waitForFrames(++framesSeen));
        return lastFrame();
    }
    // Number of gateway frames read so far; "no further frame" checks wait for framesSeen + 1 with
    // a short timeout and expect it not to arrive.
    qsizetype framesSeen = 0;
};

// An outgoing call with tones walks NEW, CONNECTING, RINGING, ACTIVE and takes the session, leg
// and call-control ids and the custom headers from the gateway's messages.
TEST_F(CallSignallingFixture, RingingThenTheAnswerMakeTheCallActiveWithTheGatewaysIds)
{
    std::shared_ptr<Call> call = placedCall(false, true);
    deliver(*call,
        request("zuzida_rtc.ringing",
            QJsonObject {{"callID", kCallId.toString(QUuid::WithoutBraces)},
                {"zuzida_session_id", kSessionId}, {"zuzida_leg_id", kLegId}}));
    EXPECT_EQ(call->callState(), CallState::RINGING());
    // The ringing message alone is enough to set the peer's leg id, upper-cased.
    EXPECT_EQ(call->peer()->callLegID(), kLegId.toUpper());

    // Two headers share the name X-Queue, so the decoded headers keep only one entry per name.
    const QJsonObject answer = request("zuzida_rtc.answer",
        QJsonObject {{"sdp", kAnswer}, {"zuzida_call_control_id", "v3:control-1"},
            {"dialogParams",
                QJsonObject {{"custom_headers",
                    QJsonArray {QJsonObject {{"name", "X-Queue"}, {"value", "sales"}},
                        QJsonObject {{"name", "X-Queue"}, {"value", "support"}}}}}}});
    EXPECT_TRUE(call->ringbackPlayer()->isPlaying()) << "ringing";
    deliver(*call, answer);
    EXPECT_EQ(call->callState(), CallState::ACTIVE());
    EXPECT_FALSE(call->ringbackPlayer()->isPlaying()) << "the answer stops the tones";
    EXPECT_FALSE(call->ringTonePlayer()->isPlaying());
    EXPECT_EQ(
        connection().remoteDescriptionsSet, (QList<RTCSessionDescription> {{RTCSdpType::Answer, kAnswer}}));
    EXPECT_EQ(call->remoteSdp(), kAnswer);
    EXPECT_EQ(call->zuzidaSessionId(), QUuid::fromString(kSessionId));
    EXPECT_EQ(call->zuzidaLegId(), QUuid::fromString(kLegId));
    EXPECT_EQ(call->zuzidaCallControlId(), "v3:control-1");
    // With X-Queue given as "sales" then "support", the later "support" is the one kept.
    EXPECT_EQ(call->answerCustomHeaders(), (CustomHeaders {{"X-Queue", "support"}})) << "the last value wins";
    EXPECT_EQ(client->states,
        (QList {CallState::NEW(), CallState::CONNECTING(), CallState::RINGING(), CallState::ACTIVE()}));
    const QStringList lines = loggedMessages(*capture.sink);
    EXPECT_TRUE(lines.contains("Data Decode : custom headers [X-Queue]"));
    // The decode log names the headers but no value, so "support" must not appear in any "Data
    // Decode" line.
    EXPECT_FALSE(lines.filter("Data Decode").join(u' ').contains("support")) << "names, not values";
}

// Ringing moves the call to RINGING from any state; only when the message has params does it check
// the ids, warning twice when they are missing or not valid ids, and never setting the leg id in
// either case.
TEST_F(CallSignallingFixture, RingingWarnsOfIdsOnlyWhenItHasParameters)
{
    struct Case {
        const char* name;
        std::optional<QJsonObject> params;
        int warnings;
    };
    // Expected counts: no params gives 0 warnings; params without ids, or with a non-UUID string
    // and a number, give 2.
    for (const Case& c : {Case {"no params", std::nullopt, 0}, Case {"no ids", QJsonObject {{"other", 1}}, 2},
             Case {"bad ids", QJsonObject {{"zuzida_session_id", "x"}, {"zuzida_leg_id", 7}}, 2}}) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<Call> call = makeCall();
        // Starting from ACTIVE shows that ringing does not depend on the current state.
        call->updateCallState(CallState::ACTIVE());
        const qsizetype before = warnings().size();
        deliver(*call, request("zuzida_rtc.ringing", c.params));
        EXPECT_EQ(call->callState(), CallState::RINGING()) << "RINGING whatever the state";
        EXPECT_EQ(warnings().size() - before, c.warnings);
        EXPECT_FALSE(call->zuzidaLegId());
    }
}

// Early media applies the SDP as a provisional answer and stops the tones without changing the
// state; a later answer lacking SDP still completes the call with the SDP from the media message.
TEST_F(CallSignallingFixture, EarlyMediaKeepsTheStateAndTheLaterAnswerMakesTheCallActive)
{
    std::shared_ptr<Call> call = placedCall(false, true);
    ASSERT_TRUE(call->ringbackPlayer() && call->ringTonePlayer());
    EXPECT_TRUE(call->ringbackPlayer()->isPlaying()) << "the INVITE went out";
    deliver(*call, request("zuzida_rtc.media", QJsonObject {{"sdp", kAnswer}}));
    EXPECT_EQ(call->callState(), CallState::CONNECTING());
    EXPECT_FALSE(call->ringbackPlayer()->isPlaying()) << "the far end's early audio replaces the tones";
    EXPECT_FALSE(call->ringTonePlayer()->isPlaying());
    EXPECT_EQ(
        connection().remoteDescriptionsSet, (QList<RTCSessionDescription> {{RTCSdpType::PrAnswer, kAnswer}}));
    EXPECT_TRUE(loggedMessages(*capture.sink).contains("Call:: Media Streaming"));

    // This answer has no "sdp", only a callID, so it warns and reuses the early media's SDP.
    deliver(*call, request("zuzida_rtc.answer", QJsonObject {{"callID", "x"}}));
    EXPECT_TRUE(warnings().contains("Call:: .ANSWER missing SDP"));
    EXPECT_EQ(call->callState(), CallState::ACTIVE()) << "the answer takes the SDP of the early media";
    // The final description has the same SDP as the early media, now applied with type Answer.
    EXPECT_EQ(
        connection().remoteDescriptionsSet.last(), (RTCSessionDescription {RTCSdpType::Answer, kAnswer}));
}

// A failed remote description on the first answer ends the call with cause 88 and a BYE; the same
// failure on an already ACTIVE call is only logged as an error.
TEST_F(CallSignallingFixture, AFirstAnswerTheEngineRejectsEndsTheCallAndARepeatedOneKeepsIt)
{
    std::shared_ptr<Call> call = placedCall();
    // Makes the fake connection report this error when a remote description is set; the error text
    // ends up in the termination reason.
    connection().setRemoteError = RTCError {"RTCPeerConnection", 1, "no common codec"};
    deliver(*call, request("zuzida_rtc.answer", QJsonObject {{"sdp", kAnswer}}));
    ASSERT_TRUE(call->callState() == CallState::DONE());
    const std::optional<CallTerminationReason> reason = call->callState().terminationReason();
    ASSERT_TRUE(reason);
    EXPECT_EQ(reason->cause, "INCOMPATIBLE_DESTINATION");
    EXPECT_EQ(reason->causeCode, 88);
    EXPECT_EQ(reason->sipReason, "The far end's answer could not be applied: no common codec");
    const QJsonObject bye = nextFrame();
    EXPECT_EQ(bye.value("method"), "zuzida_rtc.bye");
    EXPECT_EQ(bye.value("params").toObject().value("causeCode"), 88);
    // The call counts as ended locally because the client itself sent the BYE.
    EXPECT_TRUE(call->endedLocally());

    std::shared_ptr<Call> answered = placedCall();
    deliver(*answered, request("zuzida_rtc.answer", QJsonObject {{"sdp", kAnswer}}));
    ASSERT_EQ(answered->callState(), CallState::ACTIVE());
    // The error is set only after the first answer succeeded, so only the repeated answer fails.
    connection().setRemoteError = RTCError {"RTCPeerConnection", 1, "wrong state"};
    deliver(*answered, request("zuzida_rtc.answer", QJsonObject {{"sdp", kAnswer}}));
    EXPECT_EQ(answered->callState(), CallState::ACTIVE());
    // Waits 300 ms for a frame beyond those read and expects none: a repeated answer that fails
    // sends no BYE.
    EXPECT_FALSE(gateway.waitForFrames(framesSeen + 1, 300)) << "no BYE for a repeated answer";
    EXPECT_TRUE(
        loggedMessages(*capture.sink, LogLevel::error)
            .contains("Call:: Error setting remote description: Error Domain=RTCPeerConnection Code=1 "
                      "\"wrong state\""));
}

// The far end's answer rejected the audio (or offered none in its place): the call would be up with no
// media, and ends with a BYE instead.
TEST_F(CallSignallingFixture, AnAnswerWithoutAudioEndsTheCallWithABye)
{
    // First SDP answers the audio line with port 0, second has only a video line; both leave the
    // call without audio.
    for (const QString& sdp :
        {QStringLiteral("v=0\r\no=- 9 1 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\nm=audio 0 RTP/AVP 9\r\n"),
            QStringLiteral("v=0\r\no=- 9 1 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\nm=video 9 RTP/AVP 96\r\n")}) {
        SCOPED_TRACE(sdp.toStdString());
        std::shared_ptr<Call> call = placedCall();
        deliver(*call, request("zuzida_rtc.answer", QJsonObject {{"sdp", sdp}}));
        ASSERT_EQ(call->callState(), CallState::DONE());
        const std::optional<CallTerminationReason> reason = call->callState().terminationReason();
        ASSERT_TRUE(reason);
        EXPECT_EQ(reason->causeCode, 88);
        EXPECT_EQ(reason->sipReason, "The far end's answer has no audio");
        const QJsonObject bye = nextFrame();
        EXPECT_EQ(bye.value("method"), "zuzida_rtc.bye");
        EXPECT_EQ(bye.value("params").toObject().value("causeCode"), 88);
        // The call must end straight from CONNECTING, never reporting ACTIVE to the client.
        EXPECT_FALSE(client->states.contains(CallState::ACTIVE()));
    }
}

// With the socket disconnected, neither an outgoing INVITE nor an incoming call's answer can be
// sent; the call ends with cause 41 and a disposed peer, and since nothing reached the gateway no
// BYE follows.
TEST_F(CallSignallingFixture, AnInviteOrAnswerThatCannotBeSentEndsTheCallWithoutABye)
{
    for (bool incoming : {false, true}) {
        SCOPED_TRACE(incoming ? "answer" : "invite");
        std::shared_ptr<Call> call = incoming ? makeCall() : makeCall(false, QString());
        call->setCallOptions(TxCallOptions {});
        // Disconnecting before the call acts makes the send fail once gathering finishes below.
        socket->setConnected(false);
        if (incoming)
            call->answer({}, false);
        else
            call->newCall("Desk", "+15550100", "201", std::nullopt, {}, std::nullopt, false);
        finishGathering();
        ASSERT_TRUE(call->callState() == CallState::DONE());
        const std::optional<CallTerminationReason> reason = call->callState().terminationReason();
        ASSERT_TRUE(reason);
        EXPECT_EQ(reason->causeCode, 41);
        EXPECT_EQ(reason->sipReason, "The call could not be signalled to the gateway");
        // endedLocally stays false here, unlike the rejected-answer case, because no BYE was sent.
        EXPECT_FALSE(call->endedLocally()) << "the gateway never heard of the call: no BYE is owed";
        EXPECT_FALSE(client->states.contains(CallState::CONNECTING()));
        EXPECT_TRUE(call->peer()->isDisposed());
        // The socket and the client's recorded states are shared between loop cases, so both are
        // put back before the next one.
        socket->setConnected(true);
        client->states.clear();
    }
    // After both cases the gateway has received no frame at all.
    EXPECT_FALSE(gateway.waitForFrames(1, 300));
}

// Candidates from the gateway reach a trickle call's connection; a numeric sdpMLineIndex is kept,
// a missing or text one becomes 0, and a message without a candidate string adds nothing and
// warns.
TEST_F(CallSignallingFixture, RemoteCandidatesReachTheTricklePeerWithIndexZeroWhenMissing)
{
    std::shared_ptr<Call> call = placedCall(true);
    struct Case {
        const char* name;
        QJsonObject params;
        std::optional<qint32> index;
    };
    const QString line = QStringLiteral("candidate:1 1 UDP 2015363327 127.0.0.1 40555 typ host");
    for (const Case& c :
        {Case {"index 1", {{"candidate", line}, {"sdpMid", "audio0"}, {"sdpMLineIndex", 1}}, 1},
            Case {"no index", {{"candidate", line}}, 0},
            Case {"text index", {{"candidate", line}, {"sdpMLineIndex", "2"}}, 0},
            Case {"no candidate", {{"sdpMid", "audio0"}}, std::nullopt}}) {
        SCOPED_TRACE(c.name);
        const qsizetype before = connection().candidatesAdded.size();
        deliver(*call, request("zuzida_rtc.candidate", c.params));
        if (!c.index) {
            EXPECT_EQ(connection().candidatesAdded.size(), before);
            EXPECT_TRUE(
                warnings().contains("[TRICKLE-ICE] Call:: CANDIDATE message missing candidate string"));
            continue;
        }
        ASSERT_EQ(connection().candidatesAdded.size(), before + 1);
        EXPECT_EQ(connection().candidatesAdded.last().sdp, line);
        EXPECT_EQ(connection().candidatesAdded.last().sdpMLineIndex, *c.index);
    }
    // The end-of-candidates message carries no params and is only logged by the peer.
    deliver(*call, request("zuzida_rtc.endOfCandidates"));
    EXPECT_TRUE(loggedMessages(*capture.sink)
                    .contains("[TRICKLE-ICE] Peer:: Received END OF REMOTE CANDIDATES signal"));
}

// With the speaker enabled, a handled message restores the speaker after a delay between 0.29 and
// 0.31 seconds; media without SDP and the JSON-RPC result with "updateMedia" restore nothing,
// while an unknown method still does.
TEST_F(CallSignallingFixture, TheSpeakerIsPutBackAfterAHandledMessageOnly)
{
    client->speakerEnabled = true;
    std::shared_ptr<Call> call = placedCall();
    struct Case {
        const char* name;
        QJsonObject message;
        int restorations;
    };
    for (const Case& c : {Case {"ringing", request("zuzida_rtc.ringing"), 1},
             Case {"media without SDP", request("zuzida_rtc.media", QJsonObject {}), 0},
             Case {"ice restart answer",
                 QJsonObject {
                     {"jsonrpc", "2.0"}, {"id", 4}, {"result", QJsonObject {{"action", "updateMedia"}}}},
                 0},
             Case {"unknown method", request("zuzida_rtc.display"), 1}}) {
        SCOPED_TRACE(c.name);
        const int before = client->speakerRestorations;
        deliver(*call, c.message);
        // The two advances bound the delay: no restoration by 0.29 s, exactly the expected count
        // by 0.31 s.
        timers->advance(0.29);
        EXPECT_EQ(client->speakerRestorations, before);
        timers->advance(0.02);
        EXPECT_EQ(client->speakerRestorations, before + c.restorations);
    }
    EXPECT_TRUE(warnings().contains("Speaker Enabled - will restore after audio session configuration"));
}

// DTMF digits go to the gateway unchanged in an info message, and hold, unhold and toggleHold each
// send a modify with their action name and the call id, changing the state only between ACTIVE and
// HELD.
TEST_F(CallSignallingFixture, DtmfAndHoldGoToTheGatewayAndHoldChangesTheState)
{
    std::shared_ptr<Call> call = placedCall();
    call->dtmf("12#");
    QJsonObject info = nextFrame();
    EXPECT_EQ(info.value("method"), "zuzida_rtc.info");
    EXPECT_EQ(info.value("params").toObject().value("dtmf"), "12#");
    call->dtmf("");
    EXPECT_EQ(nextFrame().value("params").toObject().value("dtmf"), "")
        << "digits go unchanged, empty ones too";

    struct Case {
        // Pointer to a Call member function, so one case table can drive hold, unhold and
        // toggleHold.
        void (Call::*operation)();
        const char* action;
        CallState before;
        CallState after;
    };
    for (const Case& c : {Case {&Call::hold, "hold", CallState::ACTIVE(), CallState::HELD()},
             Case {&Call::unhold, "unhold", CallState::HELD(), CallState::ACTIVE()},
             Case {&Call::toggleHold, "toggleHold", CallState::ACTIVE(), CallState::HELD()},
             Case {&Call::toggleHold, "toggleHold", CallState::HELD(), CallState::ACTIVE()},
             Case {&Call::toggleHold, "toggleHold", CallState::RINGING(), CallState::RINGING()}}) {
        SCOPED_TRACE(c.action);
        // Forcing the state first makes each case independent of the one before.
        call->updateCallState(c.before);
        (call.get()->*c.operation)();
        const QJsonObject modify = nextFrame();
        EXPECT_EQ(modify.value("method"), "zuzida_rtc.modify");
        EXPECT_EQ(modify.value("params").toObject().value("action"), c.action);
        EXPECT_EQ(modify.value("params").toObject().value("dialogParams").toObject().value("callID"),
            kCallId.toString(QUuid::WithoutBraces));
        EXPECT_EQ(call->callState(), c.after);
    }
}

// With no peer the call reports muted and muting changes no track; after the answer creates the
// peer, mute and unmute follow its audio track.
TEST_F(CallSignallingFixture, MuteFollowsThePeersTrack)
{
    std::shared_ptr<Call> call = makeCall();
    EXPECT_TRUE(call->isMuted()) << "no peer yet";
    call->muteAudio();
    call->answer({}, false);
    EXPECT_FALSE(call->isMuted());
    call->muteAudio();
    EXPECT_TRUE(call->isMuted());
    call->unmuteAudio();
    EXPECT_FALSE(call->isMuted());
    // History of the track's enabled flag: starting enabled, then the mute, then the unmute; the
    // mute before the answer is not in it.
    EXPECT_EQ(engine->tracks.last()->enabledHistory, (QList {true, false, true}));
}

// Tones set the shared session to ambient; answering a new call turns on manual audio with audio
// still disabled and sets the voice-chat configuration, while a re-attached call does not turn on
// manual audio.
TEST_F(CallSignallingFixture, APeersAudioSessionStaysOffUntilTheClientEnablesIt)
{
    const std::shared_ptr<RTCAudioSession> session = engine->audioSession();
    makeCall(true)->acceptReAttach(nullptr, {}, false);
    EXPECT_FALSE(session->useManualAudio()) << "a re-attached call's peer leaves the session alone";

    const std::shared_ptr<Call> call = makeCall();
    EXPECT_TRUE(call->buildAudioPlayer(QStringLiteral("ring.wav"), Call::ToneKind::ringtone));
    EXPECT_EQ(session->category(), AudioSessionCategory::ambient) << "tones mix with other sounds";
    call->answer({}, false);
    EXPECT_TRUE(session->useManualAudio());
    EXPECT_FALSE(session->isAudioEnabled());
    EXPECT_EQ(session->category(), AudioSessionCategory::playAndRecord);
    EXPECT_EQ(session->mode(), AudioSessionMode::voiceChat);
    EXPECT_EQ(session->categoryOptions(), 6u);
    // Preferred IO buffer duration of 0.01 seconds.
    EXPECT_EQ(session->preferredIOBufferDuration(), 0.01);
}

// The reset reopens the devices and resets the session three times, leaving the tracks alone; with the
// speaker as the route, the completion asks for it back.
TEST_F(CallSignallingFixture, AnAudioResetReopensTheDevicesAndNeverTouchesTheTracks)
{
    // The built-in speaker gives the reset a speaker route, which is why the completion below asks
    // for the speakerphone back.
    engine->devices->add(builtInSpeaker());
    std::shared_ptr<Call> call = makeCall();
    call->answer({}, false);
    call->muteAudio();
    // Records each notification name and its payload from the default center.
    QSignalSpy notifications(&NotificationCenter::defaultCenter(), &NotificationCenter::notified);
    const std::shared_ptr<RTCAudioSession> session = engine->audioSession();
    int deactivations = 0;
    bool active = true;
    // Counts only active-to-inactive transitions, so repeated callbacks while inactive are not
    // counted twice.
    engine->session->addEngineListener([&session, &deactivations, &active]() {
        deactivations += active && !session->isActive() ? 1 : 0;
        active = session->isActive();
    });

    call->resetAudioDevice();
    // The peer's connection is asked to reset its audio device once, however many session resets
    // follow.
    EXPECT_EQ(connection().audioDeviceResets, 1);
    ASSERT_EQ(notifications.size(), 1);
    EXPECT_EQ(notifications.at(0).at(0), "ACMResetStarted");
    // At 1.25 s the third session reset has not come back yet; by 1.35 s the completion has been
    // posted.
    timers->advance(1.25);
    EXPECT_EQ(notifications.size(), 1) << "the third attempt has not come back yet";
    timers->advance(0.1);
    ASSERT_EQ(notifications.size(), 2);
    EXPECT_EQ(notifications.at(1).at(0), "ACMResetCompleted");
    EXPECT_EQ(notifications.at(1).at(1).toMap(),
        (QVariantMap {{"restoreSpeakerphone", true}, {"wasSpeakerActive", true}}));
    // One deactivation per session reset, three in all, ending with the session active and audio
    // enabled.
    EXPECT_EQ(deactivations, 3);
    EXPECT_TRUE(session->isActive());
    EXPECT_TRUE(session->isAudioEnabled());
    // Only the mute appears after the initial enable: the reset never toggles the track.
    EXPECT_EQ(engine->tracks.last()->enabledHistory, (QList {true, false})) << "only the mute";
    EXPECT_TRUE(loggedMessages(*capture.sink)
                    .contains("[ACM_RESET] Peer:: Adding .defaultToSpeaker to audio session configuration "
                              "(wasSpeakerActive: true)"));

    // A call without a peer resets nothing and posts no notification.
    std::shared_ptr<Call> idle = makeCall();
    idle->resetAudioDevice();
    EXPECT_EQ(notifications.size(), 2) << "no peer, no reset";
}

// Follows transport, then selected candidate pair, then local candidate in the stats report; the
// check reports true only for a VPN network with a host or srflx local candidate, and false for a
// relay type, a non-text type, another network or a broken chain.
TEST_F(CallSignallingFixture, TheRelayCheckFollowsTheSelectedPairToItsLocalCandidate)
{
    struct Case {
        const char* name;
        QVariant networkType;
        QVariant candidateType;
        bool linked;
        bool vpnDirect;
    };
    for (const Case& c :
        {Case {"vpn host", "VPN", "host", true, true}, Case {"vpn srflx", "vpn", "srflx", true, true},
            Case {"vpn relay", "vpn", "Relay", true, false}, Case {"wifi host", "wifi", "host", true, false},
            Case {"vpn, type not text", "vpn", 5, true, false},
            Case {"pair missing", "vpn", "host", false, false}}) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<Call> call = placedCall();
        RTCStatisticsReport report;
        report.statistics.insert("T01",
            RTCStatistics {"T01", "transport", 0, {{"selectedCandidatePairId", c.linked ? "CP1" : "CP9"}}});
        report.statistics.insert(
            "CP1", RTCStatistics {"CP1", "candidate-pair", 0, {{"localCandidateId", "L1"}}});
        report.statistics.insert("L1",
            RTCStatistics {"L1", "local-candidate", 0,
                {{"networkType", c.networkType}, {"candidateType", c.candidateType}}});
        connection().statisticsReport = report;
        std::optional<bool> answer;
        // The result is read right after getStats returns, so in this setup the callback must
        // already have run.
        call->getStats([&answer](bool vpnDirect) { answer = vpnDirect; });
        EXPECT_EQ(answer, c.vpnDirect);
    }
    std::optional<bool> withoutPeer;
    makeCall()->getStats([&withoutPeer](bool vpnDirect) { withoutPeer = vpnDirect; });
    // With no peer the callback is still called, with false.
    EXPECT_EQ(withoutPeer, false);
}

} // namespace
} // namespace halyard::test
