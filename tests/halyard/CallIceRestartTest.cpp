// A call's ICE restart on the scriptable engine in virtual time: the refusals, the candidate wait that
// decides when the restart offer goes out, the one MODIFY "updateMedia", the gateway's reply and what
// reaches the recovery monitor.
#include "SupervisedCall.h"

#include <Halyard/rtc/RTCIceCandidate.h>
#include <Halyard/signalling/Message.h>

#include <QJsonDocument>
#include <QTest>

using halyard::Call;
using halyard::CallState;
using halyard::RTCError;
using halyard::RTCIceGatheringState;

namespace {

// Every completion of one restart request, as "true" or "false Call -2 <description>".
struct RestartOutcomes {
    // Returns a callback that appends one entry per call to `list`. It captures `this`, so the
    // RestartOutcomes must outlive any pending completion; each test declares it before the
    // restart and reads it afterwards. Example: failure with domain "Call", code -2 and
    // description "Call not in active state" gives "false Call -2 Call not in active state".
    Call::IceRestartCompletion completion()
    {
        return [this](bool success, std::optional<RTCError> error) {
            // A failure without an error still yields three fields: empty domain, 0 and empty
            // description, as "false  0 ".
            list.append(success ? QStringLiteral("true")
                                : QStringLiteral("false %1 %2 %3")
                                      .arg(error ? error->domain : QString())
                                      .arg(error ? error->code : 0)
                                      .arg(error ? error->localizedDescription : QString()));
        };
    }
    // Kept in arrival order. Tests compare it to a one-entry list, which checks that the
    // completion ran exactly once.
    QStringList list;
};

halyard::RTCIceCandidate hostCandidate(int port)
{
    halyard::RTCIceCandidate candidate;
    candidate.sdp = QStringLiteral("candidate:%1 1 UDP 2122252543 127.0.0.1 %1 typ host").arg(port);
    candidate.sdpMid = QStringLiteral("audio0");
    return candidate;
}

// Wraps `result` in a JSON-RPC 2.0 response with id "modify-1". It is serialized compactly and
// decoded the way the gateway's text would arrive. The decoded value is dereferenced directly, so
// this well-formed object must decode.
halyard::Message reply(const QJsonObject& result)
{
    const QJsonObject object {{"jsonrpc", "2.0"}, {"id", "modify-1"}, {"result", result}};
    return *halyard::Message::decode(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
}

// A minimal audio SDP used as the gateway's answer. Tests check that exactly this text reaches the
// engine as the remote Answer.
const QString kAnswer
    = QStringLiteral("v=0\r\no=- 9 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\nm=audio 9 RTP/AVP 9\r\n");

// Adds a filter over the gateway's frames, and a helper that brings a call to the point where its
// MODIFY is on the wire.
struct IceRestartFixture : SupervisedCallFixture {
    QList<QJsonObject> modifies() const
    {
        // Scans every frame the loopback gateway kept and keeps the "zuzida_rtc.modify" requests
        // in the order sent. Tests take the size before a restart and slice after it, so MODIFYs
        // from earlier loop cases are not counted.
        QList<QJsonObject> found;
        for (const QJsonObject& frame : gateway.messages()) {
            if (frame["method"] == "zuzida_rtc.modify")
                found.append(frame);
        }
        return found;
    }
    // An accepted restart whose offer went out: the MODIFY is on the wire.
    std::shared_ptr<Call> restartedCall(RestartOutcomes& outcomes)
    {
        std::shared_ptr<Call> call = activeCall();
        // Must be set before iceRestart. An engine without it refuses the restart, as the "an
        // engine that cannot restart ICE" case shows.
        connection().iceRestartSupported = true;
        call->iceRestart(outcomes.completion());
        // With gathering already complete, the offer is handed over without any timer advance (the
        // 0.0 s case in the timing test).
        connection().emitIceGatheringState(RTCIceGatheringState::Complete);
        // Guarantees the requester was told "true" exactly once before callers go on to script the
        // gateway's reply.
        EXPECT_EQ(outcomes.list, QStringList {"true"});
        return call;
    }
};

} // namespace

TEST_F(IceRestartFixture, ARestartIsRefusedOutsideALiveConnectedCall)
{
    struct Case {
        const char* name;
        std::function<std::shared_ptr<Call>(IceRestartFixture&)> call;
        QString outcome;
        QString line;
    };
    // Starts from an active call and overrides only its state. Each refused case therefore differs
    // from a working call in nothing but the state.
    const auto inState = [](CallState state) {
        return [state](IceRestartFixture& f) {
            std::shared_ptr<Call> call = f.activeCall();
            call->updateCallState(state);
            return call;
        };
    };
    const QString notActive = "false Call -2 Call not in active state";
    // Each case appends its state's name to this prefix to form the expected log line.
    const QString notActiveLine = "[ICE-RESTART] Call:: ICE restart skipped - call not in active state: ";
    const Case cases[] = {
        {"held", inState(CallState::HELD()), notActive, notActiveLine + "HELD"},
        {"ringing", inState(CallState::RINGING()), notActive, notActiveLine + "RINGING"},
        {"new", inState(CallState::NEW()), notActive, notActiveLine + "NEW"},
        {"reconnecting", inState(CallState::RECONNECTING(CallState::Reason::networkSwitch)), notActive,
            notActiveLine + "RECONNECTING"},
        {"dropped", inState(CallState::DROPPED(CallState::Reason::networkLost)), notActive,
            notActiveLine + "DROPPED"},
        {"done", inState(CallState::DONE()), notActive, notActiveLine + "DONE"},
        {"no session id, socket down too: the parameters come first",
            [](IceRestartFixture& f) {
                // An empty session id, with the socket also down. The expected code -1, rather
                // than -5, shows that the parameters are checked before the socket.
                std::shared_ptr<Call> call = f.activeCall(QString());
                f.socket->setConnected(false);
                return call;
            },
            "false Call -1 Missing required parameters for ICE restart",
            "[ICE-RESTART] Call:: ICE restart failed - missing peer, callId, or sessionId"},
        {"socket not connected",
            [](IceRestartFixture& f) {
                std::shared_ptr<Call> call = f.activeCall();
                f.socket->setConnected(false);
                return call;
            },
            "false Call -5 Signaling socket is not connected",
            "[ICE-RESTART] Call:: ICE restart skipped - signaling socket is not connected"},
        {"connecting: accepted", inState(CallState::CONNECTING()), "true", "[ICE-RESTART] Call:: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<Call> call = c.call(*this);
        // The engine is made fully capable, so refused cases fail on the call's own checks.
        // Accepted cases can then hand over without waiting.
        connection().iceRestartSupported = true;
        connection().emitIceGatheringState(RTCIceGatheringState::Complete);
        RestartOutcomes outcomes;
        call->iceRestart(outcomes.completion());
        // A case counts as accepted only when its expected outcome is exactly "true". For the
        // connecting case the expected line is then never checked.
        const bool accepted = c.outcome == "true";
        // The two flags move together: both are set on acceptance and neither on refusal.
        EXPECT_EQ(call->isIceRestarting(), accepted);
        EXPECT_EQ(call->shouldResetAudioAfterIceRestart(), accepted);
        if (accepted) {
            // Five virtual seconds let any pending candidate wait finish before the single "true"
            // is checked.
            timers->advance(5.0);
            EXPECT_EQ(outcomes.list, QStringList {"true"});
        } else {
            // A refusal completes synchronously, inside iceRestart, before any time passes.
            EXPECT_EQ(outcomes.list, QStringList {c.outcome}) << "at once";
            EXPECT_TRUE(lines().contains(c.line));
            // No offer was ever requested from the engine.
            EXPECT_EQ(connection().offerConstraints.size(), 0);
        }
        // Two cases disconnect the socket, so it is reconnected for the next case.
        socket->setConnected(true);
    }
}

TEST_F(IceRestartFixture, TheRestartOfferWaitsForItsCandidatesAndGoesOutInOneModify)
{
    struct Case {
        const char* name;
        // Run right after the restart offer is set locally; then time runs in 0.1 s steps.
        std::function<void(halyard::test::FakePeerConnection&)> gathering;
        // Zero means the handover happens synchronously, before the polling loop runs at all.
        double handedOverAt; // seconds after the local description was set
        // -1 marks a case where a new candidate arrives on every step; its SDP is then checked for
        // more than 40 candidates.
        int candidates;
    };
    const Case cases[] = {
        {"three candidates at once, then quiet: the fourth poll",
            [](halyard::test::FakePeerConnection& c) {
                for (int port : {50001, 50002, 50003})
                    c.emitCandidate(hostCandidate(port));
            },
            0.8, 3},
        {"gathering already complete: handed over by its own event",
            [](halyard::test::FakePeerConnection& c) {
                c.emitCandidate(hostCandidate(50001));
                c.emitIceGatheringState(RTCIceGatheringState::Complete);
            },
            0.0, 1},
        {"candidates keep coming: the wait ends after 5.0 s", [](halyard::test::FakePeerConnection&) {}, 5.0,
            -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<Call> call = activeCall();
        halyard::test::FakePeerConnection& media = connection();
        media.iceRestartSupported = true;
        // Gathering is put back to Gathering first. Otherwise the Complete state left by
        // activeCall could let the offer go out at once.
        media.emitIceGatheringState(RTCIceGatheringState::Gathering);
        const qsizetype before = modifies().size();
        RestartOutcomes outcomes;
        call->iceRestart(outcomes.completion());
        // Exactly one offer was requested, with IceRestart as its only mandatory constraint and no
        // optional ones.
        ASSERT_EQ(media.offerConstraints.size(), 1);
        EXPECT_EQ(media.offerConstraints.last().mandatory, (QMap<QString, QString> {{"IceRestart", "true"}}));
        EXPECT_TRUE(media.offerConstraints.last().optional.isEmpty());
        c.gathering(media);

        // Streamed candidates start at 51000, clear of the ports the cases use.
        int port = 51000;
        double elapsed = 0;
        // Stops at the first completion or at a 10 s cap. `elapsed` therefore measures the
        // handover time to within one 0.1 s step. Example: the three-candidate case leaves after
        // eight steps, 0.8 s.
        while (outcomes.list.isEmpty() && elapsed < 10) {
            if (c.candidates < 0)
                media.emitCandidate(hostCandidate(port++));
            timers->advance(0.1);
            elapsed += 0.1;
        }
        // The synchronous case is compared exactly, because the loop never ran. The others allow
        // 0.01 s of drift from the repeated 0.1 additions.
        if (c.handedOverAt == 0)
            EXPECT_EQ(elapsed, 0.0) << "before the first poll";
        else
            EXPECT_NEAR(elapsed, c.handedOverAt, 0.01);
        // The requester hears "true" at the handover, before the MODIFY is seen on the wire.
        EXPECT_EQ(outcomes.list, QStringList {"true"});
        timers->advance(6);
        // Frames reach the loopback gateway asynchronously, so the test waits up to 5 s of real
        // time. The extra 50 ms then gives a second MODIFY time to show up, so the size check
        // below catches duplicates.
        ASSERT_TRUE(QTest::qWaitFor([this, before]() { return modifies().size() > before; }, 5000));
        QTest::qWait(50);
        const QList<QJsonObject> sent = modifies().mid(before);
        ASSERT_EQ(sent.size(), 1) << "exactly one MODIFY";
        const QJsonObject params = sent.first()["params"].toObject();
        EXPECT_EQ(params["action"], "updateMedia");
        EXPECT_EQ(params["sessionId"], "session-4");
        EXPECT_EQ(params["dialogParams"].toObject(),
            (QJsonObject {{"callID", "5e0c2a9b-31d4-4f6a-8b7c-2d1e0f9a8b7c"}}));
        const QString sdp = params["sdp"].toString();
        EXPECT_TRUE(sdp.contains("a=ice-ufrag:fake2")) << "the restart's credentials";
        // The SDP carries the candidates emitted before the handover. In the streamed case one is
        // emitted per step for up to 50 steps, so the check keeps some slack.
        if (c.candidates >= 0)
            EXPECT_EQ(sdp.count("a=candidate:"), c.candidates);
        else
            EXPECT_GT(sdp.count("a=candidate:"), 40);
        // The peer's restart state ends with the MODIFY; the call's waits for the answer.
        EXPECT_FALSE(call->peer()->isIceRestarting());
        EXPECT_TRUE(call->peer()->negotiationEnded());
        EXPECT_TRUE(call->isIceRestarting());
        // The recovery monitor gets nothing until the gateway replies.
        EXPECT_TRUE(owner->monitor->events.isEmpty());
    }
}

TEST_F(IceRestartFixture, TheGatewaysReplyAppliesTheAnswerOrReportsTheFailure)
{
    struct Case {
        const char* name;
        QJsonObject result;
        std::optional<RTCError> applyError;
        QStringList monitor;
        int answersApplied;
        bool stillRestarting;
    };
    // A reply with another action is not taken as the restart's answer. Nothing is applied, the
    // monitor stays silent and the call remains restarting.
    const Case cases[] = {
        {"an answer", {{"action", "updateMedia"}, {"sdp", kAnswer}}, std::nullopt, {"answerApplied"}, 1,
            false},
        {"no sdp", {{"action", "updateMedia"}}, std::nullopt,
            {"restartFailed Call -3 ICE restart Modify response missing SDP"}, 0, false},
        {"an sdp that is not text", {{"action", "updateMedia"}, {"sdp", 12}}, std::nullopt,
            {"restartFailed Call -3 ICE restart Modify response missing SDP"}, 0, false},
        {"an answer the engine refuses", {{"action", "updateMedia"}, {"sdp", kAnswer}},
            RTCError {"RTCPeerConnection", 7, "bad answer"}, {"restartFailed RTCPeerConnection 7 bad answer"},
            0, false},
        {"another action", {{"action", "hold"}, {"sdp", kAnswer}}, std::nullopt, {}, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case makes a new restarted call. Clearing the monitor keeps the expected events per
        // case.
        owner->monitor->events.clear();
        RestartOutcomes outcomes;
        std::shared_ptr<Call> call = restartedCall(outcomes);
        const qsizetype remoteBefore = connection().remoteDescriptionsSet.size();
        // Makes the engine reject the answer in the refused case. nullopt lets it apply.
        connection().setRemoteError = c.applyError;

        call->handleVertoMessage(reply(c.result), QString(), *owner);
        EXPECT_EQ(owner->monitor->events, c.monitor);
        EXPECT_EQ(call->isIceRestarting(), c.stillRestarting);
        EXPECT_EQ(call->shouldResetAudioAfterIceRestart(), c.stillRestarting);
        // The reply's outcome reaches only the monitor. The completion already reported "true"
        // when the MODIFY went out and is not called again.
        EXPECT_EQ(outcomes.list, QStringList {"true"}) << "the requester was told of the MODIFY only";
        const QList<halyard::RTCSessionDescription> applied
            = connection().remoteDescriptionsSet.mid(remoteBefore);
        // A refused answer was still attempted, so it appears once as an Answer carrying kAnswer's
        // exact text.
        if (c.applyError || c.answersApplied) {
            ASSERT_EQ(applied.size(), 1);
            EXPECT_EQ(applied.first().type, halyard::RTCSdpType::Answer);
            EXPECT_EQ(applied.first().sdp, kAnswer);
        } else {
            EXPECT_TRUE(applied.isEmpty());
        }
        // One audio reset after an applied answer.
        EXPECT_EQ(linesContaining("[ICE-RESTART] Call:: Resetting audio to clear jitter buffers").size(),
            c.answersApplied);
        // Installs an empty sink as the shared custom logger, so the exact reset-line count above
        // stays per case rather than cumulative.
        capture.sink = std::make_shared<RecordingSink>();
        halyard::Logger::shared().setCustomLogger(capture.sink);
        // Ends this case's call before the next case builds another.
        call->updateCallState(CallState::DONE());
    }
}

TEST_F(IceRestartFixture, AReplyWithNoRestartWaitingForItIsIgnored)
{
    RestartOutcomes outcomes;
    std::shared_ptr<Call> call = restartedCall(outcomes);
    const QJsonObject answer {{"action", "updateMedia"}, {"sdp", kAnswer}};
    call->handleVertoMessage(reply(answer), QString(), *owner);
    // Baseline after the first reply applied its answer. The repeat must add nothing to it.
    const qsizetype applied = connection().remoteDescriptionsSet.size();

    // A repeated reply, and one to no restart at all, would renegotiate a working path.
    call->handleVertoMessage(reply(answer), QString(), *owner);
    EXPECT_EQ(connection().remoteDescriptionsSet.size(), applied);
    EXPECT_EQ(owner->monitor->events, QStringList {"answerApplied"});
    // Exactly one ignore line: only the second reply found no restart waiting.
    EXPECT_EQ(
        linesContaining("[ICE-RESTART] Call:: Ignoring ICE restart response - no ICE restart in progress")
            .size(),
        1);
}

TEST_F(IceRestartFixture, AnOfferThatCannotBeMadeOrSentFailsTheRequest)
{
    struct Case {
        const char* name;
        std::function<void(IceRestartFixture&, std::shared_ptr<Call>&)> script;
        QString outcome;
    };
    const Case cases[] = {
        {"an engine that cannot restart ICE",
            [](IceRestartFixture& f, std::shared_ptr<Call>&) { f.connection().iceRestartSupported = false; },
            "false RTCPeerConnection 2 ICE restart is not supported"},
        {"the engine gives no offer",
            [](IceRestartFixture& f, std::shared_ptr<Call>&) { f.connection().noDescription = true; },
            "false Peer -1 SDP is missing"},
        {"the local description is refused",
            [](IceRestartFixture& f, std::shared_ptr<Call>&) {
                f.connection().setLocalError = RTCError {"RTCPeerConnection", 3, "refused"};
            },
            "false RTCPeerConnection 3 refused"},
        {"the socket closes before the offer is ready",
            [](IceRestartFixture& f, std::shared_ptr<Call>&) {
                // Manual completion holds the engine's callbacks until completeAll. This lets the
                // test close the socket between the request and the offer.
                f.connection().completion = halyard::test::FakePeerConnection::Completion::Manual;
            },
            "false Call -5 Signaling socket is not connected"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<Call> call = activeCall();
        connection().iceRestartSupported = true;
        c.script(*this, call);
        const qsizetype before = modifies().size();
        RestartOutcomes outcomes;
        call->iceRestart(outcomes.completion());
        // Only the manual case runs this. It disconnects, releases the held offer, and finishes
        // gathering so the handover meets a closed socket, then reconnects for the next case.
        if (connection().completion == halyard::test::FakePeerConnection::Completion::Manual) {
            socket->setConnected(false);
            connection().completeAll();
            connection().emitIceGatheringState(RTCIceGatheringState::Complete);
            socket->setConnected(true);
        }
        // Six virtual seconds pass the 5 s candidate wait, so any pending handover resolves before
        // the outcome is read.
        timers->advance(6);
        EXPECT_EQ(outcomes.list, QStringList {c.outcome});
        EXPECT_FALSE(call->isIceRestarting());
        EXPECT_FALSE(call->shouldResetAudioAfterIceRestart());
        // A short real wait, so any MODIFY sent asynchronously would be counted.
        QTest::qWait(20);
        EXPECT_EQ(modifies().size(), before);
    }

    // A call released before its offer arrives.
    std::shared_ptr<Call> call = activeCall();
    connection().iceRestartSupported = true;
    connection().completion = halyard::test::FakePeerConnection::Completion::Manual;
    RestartOutcomes outcomes;
    call->iceRestart(outcomes.completion());
    // The test keeps the peer alive, so the held offer can still complete after the call's
    // test-held reference is dropped. The call then reports code -3.
    const std::shared_ptr<halyard::Peer> peer = call->peer();
    call.reset();
    connection().completeAll();
    connection().emitIceGatheringState(RTCIceGatheringState::Complete);
    EXPECT_EQ(outcomes.list, QStringList {"false Call -3 Call instance deallocated"});
}
