// Whole calls against the simulator's gateway and far end, with real media on 127.0.0.1: placing,
// ringing, early media, answering, the far end's audio, DTMF, hold, mute and the ways a call ends.
#include "Office.h"
#include "OfficeCalls.h"
#include "SimulatorCallFixture.h"

#include <Halyard/call/CallTerminationReason.h>

#include <QRegularExpression>

namespace halyard::test {
namespace {

using CallsOnSimulator = SimulatorCallFixture;

TEST_F(CallsOnSimulator, AnOutgoingCallRingsIsAnsweredCarriesSoundBothWaysAndEndsWithNormalClearing)
{
    registerClient();
    const std::shared_ptr<Call> call = dial("201");
    client->enableAudioSession();
    ASSERT_TRUE(waitForState(call, CallState::ACTIVE()));
    EXPECT_EQ(delegate->eventsStartingWith("callStateChanged"),
        (QStringList {"callStateChanged NEW " + idOf(call), "callStateChanged CONNECTING " + idOf(call),
            "callStateChanged RINGING " + idOf(call), "callStateChanged ACTIVE " + idOf(call)}));

    const QJsonObject invite = requests("zuzida_rtc.invite", 1).value(0);
    const QJsonObject params = invite.value("params").toObject();
    EXPECT_EQ(params.value("sessionId"), client->getSessionId());
    EXPECT_TRUE(params.value("sdp").toString().contains("a=candidate:"));
    EXPECT_EQ(params.value("dialogParams").toObject().value("destination_number"), "201");
    EXPECT_EQ(params.value("dialogParams").toObject().value("callID"), idOf(call));

    // Levels, not just packets: the far end hears the app's tone, the app hears the far end's.
    const std::shared_ptr<RTCPeerConnection> far = farEnd(call);
    ASSERT_TRUE(far);
    EXPECT_TRUE(waitForLevel(*far, kMinus30Dbfs, true));
    EXPECT_TRUE(waitForLevel(*call->peer()->connection(), kMinus30Dbfs, true));

    call->hangup();
    ASSERT_TRUE(waitForState(call, CallState::DONE()));
    const QJsonObject bye = requests("zuzida_rtc.bye", 1).value(0).value("params").toObject();
    EXPECT_EQ(bye.value("causeCode"), 16);
    EXPECT_EQ(bye.value("cause"), "NORMAL_CLEARING");
    EXPECT_TRUE(QTest::qWaitFor([this] { return gateway.callIds().isEmpty(); }, 2000))
        << "the far end hung up";
}

TEST_F(CallsOnSimulator, HangingUpWhileItRingsIsUserBusy)
{
    gateway.farEnd().answers = false;
    registerClient();
    const std::shared_ptr<Call> call = dial();
    ASSERT_TRUE(waitForState(call, CallState::RINGING()));
    call->hangup();
    const QJsonObject bye = requests("zuzida_rtc.bye", 1).value(0).value("params").toObject();
    EXPECT_EQ(bye.value("causeCode"), 17);
    EXPECT_EQ(bye.value("cause"), "USER_BUSY");
    EXPECT_TRUE(waitForState(call, CallState::DONE()));
}

// No sound reaches the speaker branch until the client enables audio; the far end's tone does after.
TEST_F(CallsOnSimulator, NoFarEndSoundIsPlayedBeforeTheAudioSessionIsEnabled)
{
    registerClient();
    const std::shared_ptr<Call> call = dial();
    ASSERT_TRUE(waitForState(call, CallState::ACTIVE()));
    GstElement* pipeline = pipelineOf(*call->peer()->connection());
    LevelMeter speaker(pipeline, playbackSink(pipeline), "sink");
    ASSERT_TRUE(waitForLevel(*call->peer()->connection(), kMinus30Dbfs, true))
        << "the far end's audio arrives";
    speaker.reset();
    QTest::qWait(400);
    EXPECT_LT(speaker.loudest(), kMinus60Dbfs);
    EXPECT_FALSE(client->isAudioDeviceEnabled());
    EXPECT_TRUE(waitForLevel(*farEnd(call), kMinus60Dbfs, false)) << "nor does the microphone go out";

    client->enableAudioSession();
    EXPECT_TRUE(QTest::qWaitFor([&speaker] { return speaker.loudest() > kMinus30Dbfs; }, 3000));
    call->hangup();
}

TEST_F(CallsOnSimulator, EarlyMediaIsHeardWhileRingingAndTheAnswerMakesTheCallActive)
{
    gateway.farEnd().earlyMedia = true;
    gateway.farEnd().ringMs = 1500;
    registerClient();
    const std::shared_ptr<Call> call = dial();
    client->enableAudioSession();
    ASSERT_TRUE(waitForState(call, CallState::RINGING()));
    ASSERT_TRUE(QTest::qWaitFor(
        [&call] { return call->peer()->connection()->remoteDescription().has_value(); }, 2000));
    EXPECT_TRUE(waitForLevel(*call->peer()->connection(), kMinus30Dbfs, true, 1200))
        << "early media before the answer";
    EXPECT_EQ(call->callState(), CallState::RINGING());
    EXPECT_TRUE(loggedMessages(*capture.sink).contains("Call:: Media Streaming"));
    ASSERT_TRUE(waitForState(call, CallState::ACTIVE()));
    EXPECT_TRUE(waitForLevel(*call->peer()->connection(), kMinus30Dbfs, true));
    call->hangup();
}

TEST_F(CallsOnSimulator, AnAnswerTheEngineRejectsEndsTheCallWithABye)
{
    gateway.farEnd().answerSdp = QStringLiteral("v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n");
    registerClient();
    const std::shared_ptr<Call> call = dial();
    ASSERT_TRUE(waitForState(call, CallState::DONE()));
    const std::optional<CallTerminationReason> reason = call->callState().terminationReason();
    ASSERT_TRUE(reason);
    EXPECT_EQ(reason->causeCode, 88);
    EXPECT_TRUE(
        reason->sipReason && reason->sipReason->startsWith("The far end's answer could not be applied: "));
    EXPECT_EQ(requests("zuzida_rtc.bye", 1).value(0).value("params").toObject().value("causeCode"), 88);
}

// The offer of an engine peer on 127.0.0.1 that prefers G.722, with its candidates; the peer is kept
// so that it can take the answer.
QString engineOffer(EngineTestPeer& far)
{
    far = EngineTestPeer::make();
    far.preferCodecs({codec("audio/G722", 8000)});
    const std::optional<RTCSessionDescription> offer = far.offer();
    if (!offer || far.setLocal(*offer) || !far.waitForGatheringComplete())
        return {};
    return far.connection->localDescription()->sdp;
}

// `sdp` with its audio section's payload types replaced by `formats` and its rtpmap, fmtp and rtcp-fb
// lines by `rtpmaps`: the same far end, offering other codecs.
QString withAudioFormats(const QString& sdp, const QString& formats, const QStringList& rtpmaps)
{
    QStringList lines;
    for (const QString& line : sdp.split("\r\n")) {
        if (line.startsWith("m=audio ")) {
            lines.append(line.section(' ', 0, 2) + ' ' + formats);
            lines.append(rtpmaps);
        } else if (!line.startsWith("a=rtpmap:") && !line.startsWith("a=fmtp:")
            && !line.startsWith("a=rtcp-fb:")) {
            lines.append(line);
        }
    }
    return lines.join("\r\n");
}

// An offer is answered only when its audio has a codec the engine sends and receives: one of video
// alone, of PCMA alone (the engine would answer it "recvonly" and send nothing) or with its audio
// rejected ends the call with a BYE of cause 88 and no ANSWER; one of G.722 is answered with sound.
TEST_F(CallsOnSimulator, AnOfferWithoutAudioTheEngineCarriesIsEndedWithAByeInsteadOfAnswered)
{
    registerClient();
    // A browser's offer of video alone: the engine answers it "m=video 0", with no audio.
    const QString videoOffer = QStringLiteral(
        "v=0\r\no=- 4611731400430051336 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\na=group:BUNDLE 0\r\n"
        "a=msid-semantic: WMS\r\nm=video 9 UDP/TLS/RTP/SAVPF 96\r\nc=IN IP4 0.0.0.0\r\n"
        "a=rtcp:9 IN IP4 0.0.0.0\r\na=ice-ufrag:Vd3q\r\na=ice-pwd:4Ffk1BYNvXUyXSUhh6qVw7Df\r\n"
        "a=ice-options:trickle\r\na=fingerprint:sha-256 "
        "3C:4F:52:0A:1B:9E:77:C0:D1:5A:86:2B:F3:09:6E:44:AB:10:C5:7D:38:E2:91:6F:0C:B4:58:27:DA:83:1E:F6\r\n"
        "a=setup:actpass\r\na=mid:0\r\na=sendrecv\r\na=rtcp-mux\r\na=rtpmap:96 VP8/90000\r\n");
    struct Case {
        const char* name;
        std::function<QString(const QString& engineOffer)> offer;
        bool answered;
    };
    const Case cases[] = {
        {"video only", [&videoOffer](const QString&) { return videoOffer; }, false},
        {"PCMA only", [](const QString& sdp) { return withAudioFormats(sdp, "8", {"a=rtpmap:8 PCMA/8000"}); },
            false},
        {"audio port 0",
            [](const QString& sdp) {
                return QString(sdp).replace(QRegularExpression("m=audio \\d+ "), "m=audio 0 ");
            },
            false},
        {"G.722", [](const QString& sdp) { return withAudioFormats(sdp, "9", {"a=rtpmap:9 G722/8000"}); },
            true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineTestPeer far;
        const QString offer = c.offer(engineOffer(far));
        ASSERT_FALSE(offer.isEmpty());
        const qsizetype answersBefore = gateway.requestsFromClients("zuzida_rtc.answer").size();
        const qsizetype byesBefore = gateway.requestsFromClients("zuzida_rtc.bye").size();
        const QString callId = QUuid::createUuid().toString(QUuid::WithoutBraces);
        ASSERT_TRUE(gateway.sendToClient(VoiceGateway::request(QStringLiteral("zuzida_rtc.invite"),
            QJsonObject {{"callID", callId}, {"sdp", offer}, {"caller_id_number", "200"}})));
        ASSERT_TRUE(QTest::qWaitFor(
            [this, &callId] { return delegate->events.contains("incomingCall " + callId); }, 5000));
        const std::shared_ptr<Call> call = delegate->offered.last();
        auto answered = std::make_shared<std::optional<bool>>();
        call->answer({}, false, [answered](bool made) { *answered = made; });
        if (!c.answered) {
            ASSERT_TRUE(waitForState(call, CallState::DONE()));
            EXPECT_EQ(*answered, false);
            const std::optional<CallTerminationReason> reason = call->callState().terminationReason();
            ASSERT_TRUE(reason);
            EXPECT_EQ(reason->causeCode, 88);
            EXPECT_EQ(reason->sipReason, "The far end's offer has no audio to answer");
            const QList<QJsonObject> byes = requests("zuzida_rtc.bye", byesBefore + 1);
            ASSERT_EQ(byes.size(), byesBefore + 1);
            EXPECT_EQ(byes.last()["params"]["causeCode"], 88);
            EXPECT_FALSE(delegate->events.contains("callStateChanged ACTIVE " + callId));
            QTest::qWait(300);
            EXPECT_EQ(gateway.requestsFromClients("zuzida_rtc.answer").size(), answersBefore);
            continue;
        }
        ASSERT_TRUE(waitForState(call, CallState::ACTIVE()));
        const QList<QJsonObject> answers = requests("zuzida_rtc.answer", answersBefore + 1);
        ASSERT_EQ(answers.size(), answersBefore + 1);
        const QString answer = answers.last()["params"]["sdp"].toString();
        EXPECT_TRUE(answer.contains("a=rtpmap:9 G722/8000")) << answer.toStdString();
        EXPECT_TRUE(answer.contains("a=sendrecv")) << answer.toStdString();
        ASSERT_FALSE(far.setRemote(RTCSessionDescription {RTCSdpType::Answer, answer}));
        client->enableAudioSession();
        EXPECT_TRUE(far.waitForReceivedLevel(kMinus30Dbfs, true)) << "the far end hears the app";
        EXPECT_TRUE(waitForLevel(*call->peer()->connection(), kMinus30Dbfs, true)) << "and the app it";
        call->hangup();
    }
}

TEST_F(CallsOnSimulator, AnIncomingCallIsAnsweredOnceAndEndsAsTheFarEndSays)
{
    registerClient();
    struct Case {
        const char* name;
        QJsonObject bye;
        std::optional<int> sipCode;
    };
    for (const Case& c :
        {Case {"no parameters", {}, std::nullopt}, Case {"sipCode only", {{"sipCode", 486}}, 486}}) {
        SCOPED_TRACE(c.name);
        const std::optional<QString> callId = gateway.callApp("Reception", "200");
        ASSERT_TRUE(callId);
        ASSERT_TRUE(QTest::qWaitFor(
            [this, &callId] { return delegate->events.contains("incomingCall " + *callId); }, 5000));
        const std::shared_ptr<Call> call = delegate->offered.last();
        EXPECT_EQ(call->callInfo()->callerName, "Reception");
        auto first = std::make_shared<std::optional<bool>>();
        call->answer({}, false, [first](bool answered) { *first = answered; });
        ASSERT_TRUE(waitForState(call, CallState::ACTIVE()));
        auto second = std::make_shared<std::optional<bool>>();
        call->answer({}, false, [second](bool answered) { *second = answered; });
        EXPECT_EQ(*second, false);
        EXPECT_TRUE(
            loggedMessagesContaining(*capture.sink, "Call:: Ignoring duplicate answer for callId: ").size()
            > 0);
        ASSERT_TRUE(QTest::qWaitFor([first] { return first->has_value(); }, 3000));
        EXPECT_EQ(**first, true);
        client->enableAudioSession();
        EXPECT_TRUE(waitForLevel(*gateway.farEndConnection(*callId), kMinus30Dbfs, true))
            << "the far end hears the answer";

        ASSERT_TRUE(gateway.hangUpApp(*callId, c.bye));
        ASSERT_TRUE(waitForState(call, CallState::DONE()));
        const std::optional<CallTerminationReason> reason = call->callState().terminationReason();
        EXPECT_EQ(reason.has_value(), c.sipCode.has_value());
        if (reason) {
            EXPECT_EQ(reason->sipCode, c.sipCode);
            EXPECT_FALSE(reason->cause || reason->causeCode || reason->sipReason || reason->sipCallId);
        }
    }
}

// The simulated office follows the far end's calls in both directions, from the answer to the end.
TEST_F(CallsOnSimulator, TheOfficeKnowsTheFarEndsCallsWhileTheyTalk)
{
    Office office;
    const OfficeCalls officeCalls(gateway, office);
    registerClient();

    const std::shared_ptr<Call> dialled = dial("201");
    ASSERT_TRUE(waitForState(dialled, CallState::ACTIVE()));
    ASSERT_TRUE(office.currentCall());
    EXPECT_EQ(office.currentCall()->state, "talking");
    const auto mine = [&office]() {
        for (const kit::Console::Call& call : office.console().talking) {
            if (call.mine == true)
                return std::optional(call);
        }
        return std::optional<kit::Console::Call>();
    };
    ASSERT_TRUE(mine());
    EXPECT_EQ(mine()->number, "201");
    EXPECT_EQ(mine()->caller, "Blair Chen") << "the office's name of the dialled number";
    dialled->hangup();
    EXPECT_TRUE(QTest::qWaitFor([&office] { return !office.currentCall(); }, 3000)) << "ended with the call";

    const std::optional<QString> callId = gateway.callApp("Reception", "250");
    ASSERT_TRUE(callId);
    ASSERT_TRUE(QTest::qWaitFor(
        [this, &callId] { return delegate->events.contains("incomingCall " + *callId); }, 5000));
    const std::shared_ptr<Call> offered = delegate->offered.last();
    EXPECT_FALSE(office.currentCall()) << "ringing: not talking yet";
    offered->answer({}, false);
    ASSERT_TRUE(waitForState(offered, CallState::ACTIVE()));
    ASSERT_TRUE(QTest::qWaitFor([&office] { return office.currentCall().has_value(); }, 3000));
    EXPECT_EQ(mine()->caller, "Reception");
    EXPECT_EQ(mine()->number, "250");
    ASSERT_TRUE(gateway.hangUpApp(*callId));
    EXPECT_FALSE(office.currentCall());
}

TEST_F(CallsOnSimulator, DtmfAndHoldGoToTheGateway)
{
    registerClient();
    const std::shared_ptr<Call> call = dial();
    ASSERT_TRUE(waitForState(call, CallState::ACTIVE()));
    const QString id = call->signalingCallId().toString(QUuid::WithoutBraces);
    call->dtmf("4#");
    EXPECT_TRUE(QTest::qWaitFor([this, &id] { return gateway.dtmfReceived(id) == "4#"; }, 3000));

    struct Case {
        void (Call::*operation)();
        const char* action;
        CallState state;
    };
    qsizetype sent = 0;
    for (const Case& c :
        {Case {&Call::hold, "hold", CallState::HELD()}, Case {&Call::unhold, "unhold", CallState::ACTIVE()},
            Case {&Call::toggleHold, "toggleHold", CallState::HELD()}}) {
        SCOPED_TRACE(c.action);
        (call.get()->*c.operation)();
        EXPECT_EQ(call->callState(), c.state);
        ++sent;
        EXPECT_EQ(
            requests("zuzida_rtc.modify", sent).value(sent - 1).value("params").toObject().value("action"),
            c.action);
    }
    call->hangup();
}

// Muted, the far end hears silence while packets keep coming; a device reset of the muted call sends
// no sound either; unmuted, the tone is back.
TEST_F(CallsOnSimulator, MuteSilencesTheMicrophoneAndADeviceResetKeepsItSilent)
{
    registerClient();
    const std::shared_ptr<Call> call = dial();
    client->enableAudioSession();
    ASSERT_TRUE(waitForState(call, CallState::ACTIVE()));
    const std::shared_ptr<RTCPeerConnection> far = farEnd(call);
    ASSERT_TRUE(waitForLevel(*far, kMinus30Dbfs, true));

    call->muteAudio();
    EXPECT_TRUE(call->isMuted());
    ASSERT_TRUE(waitForLevel(*far, kMinus60Dbfs, false));
    const qint64 packets = receivedPackets(*far);
    GstElement* farPipeline = pipelineOf(*far);
    LevelMeter heard(farPipeline, playbackSink(farPipeline), "sink");
    // What the far end's playback still held from before the mute plays out first.
    QTest::qWait(400);
    heard.reset();
    call->resetAudioDevice();
    QTest::qWait(1600);
    EXPECT_LT(heard.loudest(), kMinus40Dbfs) << "a reset of a muted call was heard";
    EXPECT_GT(receivedPackets(*far), packets + 40) << "RTP keeps flowing while muted";
    EXPECT_TRUE(call->isMuted());

    call->unmuteAudio();
    EXPECT_TRUE(waitForLevel(*far, kMinus30Dbfs, true));
    call->hangup();
}

} // namespace
} // namespace halyard::test
