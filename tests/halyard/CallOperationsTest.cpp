// What the voice client does to a call, on the scriptable engine with a loopback gateway: placing it,
// answering it once, re-attaching it, hanging it up with the right cause, and the gateway's BYE.
#include "CallFixture.h"

#include <Halyard/call/Call.h>
#include <Halyard/call/CallProtocol.h>
#include <Halyard/call/Peer.h>
#include <Halyard/signalling/Message.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

using halyard::Call;
using halyard::CallDirection;
using halyard::CallState;
using halyard::RTCIceGatheringState;
using halyard::TxCodecCapability;
using halyard::test::FakePeerConnection;
using halyard::test::FakePeerConnectionFactory;
using halyard::test::kCallId;
using halyard::test::kOffer;
using halyard::test::received;

namespace {

// Adds nothing to the shared fixture. Its name gives these tests their own suite while they reuse
// makeCall, the loopback gateway, the scripted engine and the recording client.
struct CallOperationsFixture : halyard::test::CallFixture { };

} // namespace

TEST_F(CallOperationsFixture, APlacedCallOffersThePreferredCodecsAndSendsItsInvite)
{
    // The call is placed on a fresh call object. The codec list is in the order the transceiver
    // must prefer them, G722 before PCMU.
    std::shared_ptr<Call> call = makeCall(false, QString());
    const QList<TxCodecCapability> codecs {{"audio/G722", 8000}, {"audio/PCMU", 8000}};
    // The expectations below map the arguments in order: caller name and number into callInfo,
    // then destination, client state, custom headers, preferred codecs, and finally the flag read
    // back by enableQualityMetrics.
    call->newCall(
        "Front desk", "+15550100", "201", QStringLiteral("state-1"), {{"X-Desk", "7"}}, codecs, true);

    EXPECT_EQ(call->direction(), CallDirection::OUTBOUND);
    EXPECT_EQ(call->callInfo(), (halyard::TxCallInfo {kCallId, "Front desk", "+15550100"}));
    ASSERT_TRUE(call->callOptions());
    EXPECT_EQ(call->callOptions()->destinationNumber, "201");
    // The remote caller name is "Outbound Call" whatever names were passed, as this expectation
    // fixes.
    EXPECT_EQ(call->callOptions()->remoteCallerName, "Outbound Call");
    EXPECT_EQ(call->callOptions()->clientState, "state-1");
    EXPECT_EQ(call->callOptions()->preferredCodecs, codecs);
    EXPECT_TRUE(call->enableQualityMetrics());
    ASSERT_TRUE(call->peer());
    // The peer carries the call's id, and the same id must reappear as dialogParams.callID in the
    // INVITE below.
    EXPECT_EQ(call->peer()->callId(), "0b7d3c1e-5a2f-4e8b-9c6d-1f2e3a4b5c6d");

    // Exactly one transceiver is made, and its preferences keep the order of the list passed, so
    // index 0 is G722 and index 1 is PCMU.
    ASSERT_EQ(connection().fakeTransceivers.size(), 1);
    const QList<halyard::RTCRtpCodecCapability> preferences
        = connection().fakeTransceivers.first()->codecPreferences();
    ASSERT_EQ(preferences.size(), 2);
    EXPECT_EQ(preferences[0].mimeType, "audio/G722");
    EXPECT_EQ(preferences[1].mimeType, "audio/PCMU");

    // No frame may leave before gathering ends. Once finishGathering runs, the first and only
    // frame must be the INVITE carrying the full SDP.
    EXPECT_TRUE(gateway.frames.isEmpty()) << "the INVITE waits for the complete offer";
    finishGathering();
    ASSERT_TRUE(gateway.waitForFrames(1));
    const QJsonObject invite = lastFrame();
    EXPECT_EQ(invite["method"], "zuzida_rtc.invite");
    // "session-9" is the fixture's session id, and the same id is checked as sessId in the BYE
    // test.
    EXPECT_EQ(invite["params"]["sessionId"], "session-9");
    EXPECT_EQ(invite["params"]["dialogParams"]["destination_number"], "201");
    EXPECT_EQ(invite["params"]["dialogParams"]["callID"], "0b7d3c1e-5a2f-4e8b-9c6d-1f2e3a4b5c6d");
    EXPECT_TRUE(invite["params"]["sdp"].toString().startsWith("v=0"));
    // The client must see exactly NEW then CONNECTING, in that order, with no further state while
    // the INVITE is unanswered.
    EXPECT_EQ(client->states, (QList<CallState> {CallState::NEW(), CallState::CONNECTING()}));
}

TEST_F(CallOperationsFixture, HangingUpSendsTheCauseOfTheStateAndEndsTheCall)
{
    // Each case pairs the state forced before hangup with the BYE cause it must produce. States
    // before ACTIVE give USER_BUSY/17, while ACTIVE and every later state, DONE included, give
    // NORMAL_CLEARING/16.
    struct Case {
        CallState state;
        QString cause;
        int code;
    };
    const Case cases[] = {
        {CallState::NEW(), "USER_BUSY", 17},
        {CallState::CONNECTING(), "USER_BUSY", 17},
        {CallState::RINGING(), "USER_BUSY", 17},
        {CallState::ACTIVE(), "NORMAL_CLEARING", 16},
        {CallState::HELD(), "NORMAL_CLEARING", 16},
        {CallState::RECONNECTING(CallState::Reason::networkSwitch), "NORMAL_CLEARING", 16},
        {CallState::DROPPED(CallState::Reason::networkLost), "NORMAL_CLEARING", 16},
        {CallState::DONE(), "NORMAL_CLEARING", 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state.name().toStdString());
        // Each case uses a new call. It is answered first so a peer exists to be disposed, then
        // updateCallState overrides the state under test.
        std::shared_ptr<Call> call = makeCall();
        call->answer({}, false);
        call->updateCallState(c.state);
        // Frames sent before the hangup are counted, so the wait asks for exactly one more and
        // lastFrame is the BYE.
        const qsizetype sent = gateway.frames.size();
        call->hangup();

        ASSERT_TRUE(gateway.waitForFrames(sent + 1));
        const QJsonObject bye = lastFrame();
        EXPECT_EQ(bye["method"], "zuzida_rtc.bye");
        EXPECT_EQ(bye["params"]["cause"], c.cause);
        EXPECT_EQ(bye["params"]["causeCode"], c.code);
        EXPECT_EQ(bye["params"]["sessId"], "session-9");
        EXPECT_EQ(bye["params"]["dialogParams"]["callID"], "0b7d3c1e-5a2f-4e8b-9c6d-1f2e3a4b5c6d");

        // endedLocally is true only for a hangup from this side; a BYE from the gateway leaves it
        // false. The termination reason repeats the cause and code that went out in the BYE.
        EXPECT_TRUE(call->endedLocally());
        EXPECT_EQ(call->callState(), CallState::DONE());
        ASSERT_TRUE(call->callState().terminationReason());
        EXPECT_EQ(call->callState().terminationReason()->cause, c.cause);
        EXPECT_EQ(call->callState().terminationReason()->causeCode, c.code);
        // The peer is disposed but call->peer() still returns it, so the call holds on to the
        // object after hangup.
        EXPECT_TRUE(call->peer()->isDisposed()) << "disposed and kept";
    }
}

TEST_F(CallOperationsFixture, AHangUpWithoutASocketStillEndsTheCallHere)
{
    std::shared_ptr<Call> call = makeCall();
    // Releasing the socket leaves nothing to send through. The hangup must still end the call here
    // and put nothing on the gateway.
    socket.reset();
    call->hangup();
    EXPECT_TRUE(call->endedLocally());
    EXPECT_EQ(call->callState(), CallState::DONE());
    EXPECT_TRUE(gateway.frames.isEmpty());
}

TEST_F(CallOperationsFixture, ACallIsAnsweredOnce)
{
    std::shared_ptr<Call> call = makeCall();
    // Options are set before answering. record appends each completion flag, so outcomes lists the
    // answers in the order they finished.
    call->setCallOptions(halyard::TxCallOptions {});
    QList<bool> outcomes;
    const auto record = [&outcomes](bool answered) { outcomes.append(answered); };

    // This answer completes before the call returns: by the next line the one connection exists,
    // the remote offer was applied, and the callback has reported true.
    call->answer({{"X-Answered", "yes"}}, true, record);
    ASSERT_EQ(engine->connections.size(), 1);
    EXPECT_EQ(connection().remoteDescriptionsSet,
        (QList<halyard::RTCSessionDescription> {{halyard::RTCSdpType::Offer, kOffer}}));
    EXPECT_EQ(outcomes, QList<bool> {true});
    EXPECT_EQ(call->callState(), CallState::ACTIVE());
    EXPECT_EQ(call->answerCustomHeaders(), (halyard::CustomHeaders {{"X-Answered", "yes"}}));
    EXPECT_TRUE(call->peer()->isAnswering());

    // The call is now ACTIVE, so a second answer reports false, makes no second connection and
    // logs the duplicate. The logged call id is upper-cased.
    call->answer({}, false, record);
    EXPECT_EQ(outcomes, (QList<bool> {true, false}));
    EXPECT_EQ(engine->connections.size(), 1) << "no second peer";
    EXPECT_TRUE(
        loggedMessages(*capture.sink)
            .contains("Call:: Ignoring duplicate answer for callId: 0B7D3C1E-5A2F-4E8B-9C6D-1F2E3A4B5C6D"));

    // Only one ANSWER goes out, and only after gathering finishes. The refused second answer adds
    // no frame.
    finishGathering();
    ASSERT_TRUE(gateway.waitForFrames(1));
    EXPECT_EQ(lastFrame()["method"], "zuzida_rtc.answer");
}

TEST_F(CallOperationsFixture, TheAnswerGuardRefusesWhileAnAnswerIsMadeAndLetsAHeldCallThrough)
{
    // Manual completion holds each connection's asynchronous steps until completeAll, so the first
    // answer is still being made when the second one arrives.
    engine->onConnectionCreated
        = [](FakePeerConnection& created) { created.completion = FakePeerConnection::Completion::Manual; };
    std::shared_ptr<Call> call = makeCall();
    QList<bool> outcomes;
    const auto record = [&outcomes](bool answered) { outcomes.append(answered); };

    // The refusal reports first, so outcomes reads {false, true}: the second answer's false, then
    // the first answer's true once completeAll runs.
    call->answer({}, false, record);
    call->answer({}, false, record);
    EXPECT_EQ(outcomes, QList<bool> {false}) << "the second comes while the first is being made";
    connection().completeAll();
    EXPECT_EQ(outcomes, (QList<bool> {false, true}));

    // A HELD call passes the guard. Its answer completes with true once its own connection is
    // completed.
    std::shared_ptr<Call> held = makeCall();
    held->updateCallState(CallState::HELD());
    held->answer({}, false, record);
    connection().completeAll();
    EXPECT_EQ(outcomes.last(), true) << "only an ACTIVE call refuses";

    // With no remote SDP there is no offer to answer, so the callback reports false without any
    // completion step.
    std::shared_ptr<Call> withoutOffer = makeCall();
    withoutOffer->setRemoteSdp(std::nullopt);
    withoutOffer->answer({}, false, record);
    EXPECT_EQ(outcomes.last(), false);
}

// A local answer the engine cannot make, or one that rejected the audio (an offer of video alone is
// answered "m=video 0"), would leave the call up without media: the call ends with a BYE, whether it
// answers an INVITE or an ATTACH, and no ANSWER or ATTACH goes out.
TEST_F(CallOperationsFixture, AnAnswerThatCannotBeMadeOrHasNoAudioEndsTheCallWithABye)
{
    // script prepares the connection as it is created, and reason is the sipReason the BYE must
    // carry: the engine's message text in the first case, fixed text for the two audio-less
    // answers.
    struct Case {
        const char* name;
        std::function<void(FakePeerConnection&)> script;
        QString reason;
    };
    // The answer's only media line is video, so it holds no audio at all.
    const QString videoOnly = "v=0\r\no=- 8 1 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\na=group:BUNDLE\r\n"
                              "m=video 0 UDP/TLS/RTP/SAVPF 96\r\na=mid:video0\r\n";
    // Here an audio line is present but has port 0, which rejects it, so it counts the same as no
    // audio.
    const QString audioRejected = "v=0\r\no=- 8 1 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n"
                                  "m=audio 0 UDP/TLS/RTP/SAVPF 0\r\na=mid:audio0\r\n";
    const Case cases[] = {
        {"engine error",
            [](FakePeerConnection& created) {
                created.answerError = halyard::RTCError {"Engine", 3, "no answer"};
            },
            "The far end's offer could not be answered: no answer"},
        {"video only",
            [videoOnly](FakePeerConnection& created) {
                created.answerResult
                    = halyard::RTCSessionDescription {halyard::RTCSdpType::Answer, videoOnly};
            },
            "The far end's offer has no audio to answer"},
        {"audio rejected",
            [audioRejected](FakePeerConnection& created) {
                created.answerResult
                    = halyard::RTCSessionDescription {halyard::RTCSdpType::Answer, audioRejected};
            },
            "The far end's offer has no audio to answer"},
    };
    // Every case runs twice, once through answer and once through acceptReAttach. framesBefore is
    // taken per round so each round checks only its own frames.
    for (const bool attach : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(attach ? "attach, " : "answer, ") + c.name);
            // The script is installed before this round's call creates its connection, so only
            // that connection gets it.
            engine->onConnectionCreated = c.script;
            const qsizetype framesBefore = gateway.messages().size();
            std::shared_ptr<Call> call = makeCall(attach);
            call->setCallOptions(halyard::TxCallOptions {});
            std::optional<bool> outcome;
            const auto record = [&outcome](bool answered) { outcome = answered; };
            if (attach)
                call->acceptReAttach(nullptr, {}, false, record);
            else
                call->answer({}, false, record);
            // Each failure ends the call DONE with INCOMPATIBLE_DESTINATION/88, and the callback
            // reports false, whichever path was taken.
            EXPECT_EQ(outcome, false);
            ASSERT_EQ(call->callState(), CallState::DONE());
            const std::optional<halyard::CallTerminationReason> reason
                = call->callState().terminationReason();
            ASSERT_TRUE(reason);
            EXPECT_EQ(reason->cause, "INCOMPATIBLE_DESTINATION");
            EXPECT_EQ(reason->causeCode, 88);
            EXPECT_EQ(reason->sipReason, c.reason);
            EXPECT_TRUE(call->peer()->isDisposed());
            ASSERT_TRUE(gateway.waitForFrames(framesBefore + 1));
            const QList<QJsonObject> sent = gateway.messages().mid(framesBefore);
            ASSERT_EQ(sent.size(), 1) << "a BYE and nothing else";
            EXPECT_EQ(sent.first()["method"], "zuzida_rtc.bye");
            EXPECT_EQ(sent.first()["params"]["causeCode"], 88);
        }
    }
}

TEST_F(CallOperationsFixture, AReAttachedCallAnswersTheOfferOnAFreshPeerAndSendsAttach)
{
    // An attach call with options and caller info set. previous is a separate peer built on the
    // fixture's engine and timers, so the test can check that re-attaching disposes it.
    std::shared_ptr<Call> call = makeCall(true);
    call->setCallOptions(halyard::TxCallOptions {});
    call->setCallInfo(halyard::TxCallInfo {kCallId, "Ada", "+15550199"});
    halyard::MediaEnvironment environment;
    environment.engine = engine;
    environment.timers = timers;
    const std::shared_ptr<halyard::Peer> previous
        = halyard::Peer::create({}, false, false, false, false, {}, environment);

    bool attached = false;
    call->acceptReAttach(
        previous, {{"X-Back", "1"}}, false, [&attached](bool success) { attached = success; });
    // acceptReAttach disposes the earlier peer, answers the offer on a new peer marked as attach,
    // and reports success before gathering ends. The offer was applied once.
    EXPECT_TRUE(previous->isDisposed());
    EXPECT_TRUE(attached);
    ASSERT_TRUE(call->peer());
    EXPECT_TRUE(call->peer()->isAttach());
    EXPECT_EQ(connection().remoteDescriptionsSet.size(), 1);
    EXPECT_TRUE(client->states.isEmpty()) << "an attach call announces itself only once ACTIVE";

    // After gathering, the only frame is an ATTACH with the attach flag set. Its custom headers
    // become an array of name/value objects.
    finishGathering();
    ASSERT_TRUE(gateway.waitForFrames(1));
    const QJsonObject attach = lastFrame();
    EXPECT_EQ(attach["method"], "zuzida_rtc.attach");
    EXPECT_EQ(attach["params"]["dialogParams"]["attach"], true);
    EXPECT_EQ(attach["params"]["dialogParams"]["custom_headers"],
        QJsonArray({QJsonObject {{"name", "X-Back"}, {"value", "1"}}}));
    // ACTIVE is reported only after the ATTACH is sent, and it is the only state the client sees.
    EXPECT_EQ(client->states, QList<CallState> {CallState::ACTIVE()});

    std::shared_ptr<Call> withoutOffer = makeCall(true);
    withoutOffer->setRemoteSdp(std::nullopt);
    // attached starts true, so reading false afterwards proves the callback ran and reported
    // failure. With no offer, no peer is made.
    attached = true;
    withoutOffer->acceptReAttach(nullptr, {}, false, [&attached](bool success) { attached = success; });
    EXPECT_FALSE(attached);
    EXPECT_FALSE(withoutOffer->peer());
}

TEST_F(CallOperationsFixture, TheGatewaysByeEndsTheCallWithWhatItCarries)
{
    // reason is the termination reason expected after the BYE; nullopt means the call ends with
    // none at all.
    struct Case {
        const char* name;
        std::optional<QJsonObject> params;
        std::optional<halyard::CallTerminationReason> reason;
    };
    const Case cases[] = {
        {"no params", std::nullopt, std::nullopt},
        {"empty params", QJsonObject {}, std::nullopt},
        {"only a SIP code", QJsonObject {{"sipCode", 486}}, halyard::CallTerminationReason {{}, {}, 486}},
        {"everything",
            QJsonObject {{"cause", "CALL_REJECTED"}, {"causeCode", 21}, {"sipCode", 603},
                {"sipReason", "Decline"}, {"sip_call_id", "abc@pbx"}},
            halyard::CallTerminationReason {"CALL_REJECTED", 21, 603, "Decline", "abc@pbx"}},
        {"wrong types read as absent", QJsonObject {{"cause", 16}, {"causeCode", "16"}, {"sipCode", 486.5}},
            std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<Call> call = makeCall();
        // The switch is set before the BYE so the test can see the BYE clear it.
        client->fileLogSwitch = true;
        QJsonObject bye {{"jsonrpc", "2.0"}, {"id", 4}, {"method", "zuzida_rtc.bye"}};
        if (c.params)
            bye["params"] = *c.params;
        // The BYE is handled as a request from the gateway, since it carries a method and no
        // result.
        call->handleVertoMessage(received(bye), QString(), *client);

        EXPECT_EQ(call->callState(), CallState::DONE());
        // The far end ended this call, so endedLocally stays false even though the state is DONE.
        EXPECT_FALSE(call->endedLocally());
        EXPECT_FALSE(client->fileLogSwitch) << "the BYE after a push went to the file log";
        const std::optional<halyard::CallTerminationReason> reason = call->callState().terminationReason();
        ASSERT_EQ(reason.has_value(), c.reason.has_value());
        if (reason) {
            EXPECT_EQ(reason->cause, c.reason->cause);
            EXPECT_EQ(reason->causeCode, c.reason->causeCode);
            EXPECT_EQ(reason->sipCode, c.reason->sipCode);
            EXPECT_EQ(reason->sipReason, c.reason->sipReason);
            EXPECT_EQ(reason->sipCallId, c.reason->sipCallId);
        }
    }
}

TEST_F(CallOperationsFixture, OnlyTheMethodOfARequestRoutesIt)
{
    std::shared_ptr<Call> call = makeCall();
    // An answer to an ICE restart is never read as the method it names.
    call->handleVertoMessage(received({{"jsonrpc", "2.0"}, {"id", 5}, {"method", "zuzida_rtc.bye"},
                                 {"result", QJsonObject {{"action", "updateMedia"}}}}),
        QString(), *client);
    // The frame carries a result, so it is not routed as a BYE and the call stays NEW.
    EXPECT_EQ(call->callState(), CallState::NEW());

    // None of these methods is acted on by the call; invite, attach and info included. Each one
    // adds exactly one default-method log line and leaves the state at NEW.
    for (const char* method : {"zuzida_rtc.invite", "zuzida_rtc.attach", "zuzida_rtc.info", "made.up"}) {
        SCOPED_TRACE(method);
        const qsizetype before
            = loggedMessagesContaining(*capture.sink, "SocketDelegate Default method").size();
        call->handleVertoMessage(
            received({{"jsonrpc", "2.0"}, {"id", 6}, {"method", method}}), QString(), *client);
        EXPECT_EQ(
            loggedMessagesContaining(*capture.sink, "SocketDelegate Default method").size(), before + 1);
        EXPECT_EQ(call->callState(), CallState::NEW());
    }
}
