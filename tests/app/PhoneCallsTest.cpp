// The phone's calls: what it shows and when it signals, dialling, the call operations and the note left
// when a call ends.
#include "PhoneFixture.h"

#include <Halyard/signalling/Socket.h>

#include <QSignalSpy>

using halyard::CallState;

namespace {

using Status = corvane::Phone::Status;
using CallInfo = corvane::Phone::CallInfo;

TEST_F(PhoneFixture, ANewPhoneIsOffWithNothingToShow)
{
    // A phone that was never started shows nothing and offers no control.
    EXPECT_EQ(phone->status(), Status::off());
    EXPECT_FALSE(phone->call());
    EXPECT_FALSE(phone->current());
    EXPECT_FALSE(phone->server());
    EXPECT_FALSE(phone->note());
    EXPECT_FALSE(phone->wanted());
    EXPECT_FALSE(phone->canControl());
}

TEST_F(PhoneFixture, PropertiesSignalOnlyWhenTheirValueChanges)
{
    startReady();
    QSignalSpy status(phone.get(), &Phone::statusChanged);
    // Two failures of the client in a row store the same problem twice.
    for (int failure = 0; failure < 2; ++failure)
        ASSERT_TRUE(gateway.sendToClient(VoiceGateway::errorReply("x", -32000, "Gateway trouble")));
    ASSERT_TRUE(waitFor([this]() { return phone->status().kind == Status::Case::problem; }));
    settle();
    // The same failure twice changes the status once. It shows the phone's fixed text rather than
    // "Gateway trouble", and the spy counts a single signal.
    EXPECT_EQ(phone->status(), Status::failed(Phone::notConnectingText))
        << "the error's own text is not shown";
    EXPECT_EQ(status.count(), 1);

    // A fresh phone, so the call spy sees none of the earlier phone's history.
    makePhone();
    startReady();
    QSignalSpy call(phone.get(), &Phone::callChanged);
    phone->dial(QStringLiteral("201"), QStringLiteral("Sam"));
    settle();
    // The voice client's NEW and CONNECTING reports leave the shown call as it was.
    EXPECT_EQ(call.count(), 1);
    const CallInfo before = *phone->call();
    phone->toggleMute();
    // Muting emits callChanged once more.
    EXPECT_EQ(call.count(), 2);
    CallInfo muted = before;
    muted.muted = true;
    EXPECT_EQ(*phone->call(), muted) << "only `muted` changed";
}

TEST_F(PhoneFixture, DiallingPlacesOneCallWithTheDigitsTheCallerAndTheCodecs)
{
    startReady();
    QSignalSpy note(phone.get(), &Phone::noteChanged);
    // The formatted number goes out as digits only, "5551234567", while the name given to dial is
    // what the phone shows.
    phone->dial(QStringLiteral("(555) 123-4567"), QStringLiteral("Pat Lee"));
    settle();

    const std::shared_ptr<halyard::Call> call = phone->current();
    ASSERT_TRUE(call);
    EXPECT_EQ(call->callOptions()->destinationNumber, "5551234567");
    // The caller name comes from the phone's own user, not from the name passed to dial.
    EXPECT_EQ(call->callInfo()->callerName, "Alex Morgan");
    EXPECT_EQ(call->callInfo()->callerNumber, "200") << "the SIP user of the voice token";
    // G722 is preferred ahead of PCMU, both listed at 8000.
    EXPECT_EQ(call->callOptions()->preferredCodecs,
        (QList<halyard::TxCodecCapability> {{"audio/G722", 8000}, {"audio/PCMU", 8000}}));
    ASSERT_TRUE(phone->call());
    // The shown call takes its id from the voice call, the name and digits given to dial, and the
    // connecting state.
    EXPECT_EQ(*phone->call(),
        (CallInfo {call->callInfo()->callId, false, "Pat Lee", "5551234567", CallInfo::State::connecting,
            false, std::nullopt}));
    // A dial with the microphone granted leaves no note.
    EXPECT_EQ(note.count(), 0);
}

TEST_F(PhoneFixture, DialReturnsAtOnceAndPlacesOneCallOnALaterTurn)
{
    startReady();
    microphone->granted = false;
    // With the microphone refused, the dial ends in the microphone note instead of a call.
    phone->dial(QStringLiteral("201"), {});
    settle();
    ASSERT_EQ(phone->note(), Phone::microphoneText);

    // The screen that dials finishes its own work before the call is shown; the old note goes at once.
    microphone->granted = true;
    QSignalSpy call(phone.get(), &Phone::callChanged);
    phone->dial(QStringLiteral("201"), QStringLiteral("Sam"));
    // Nothing is placed in the dial's own turn.
    EXPECT_FALSE(phone->call());
    EXPECT_EQ(call.count(), 0);
    EXPECT_FALSE(phone->note());
    // A second dial in the same turn finds the first call placed when its turn comes.
    phone->dial(QStringLiteral("202"), {});
    settle();
    ASSERT_TRUE(phone->call());
    EXPECT_EQ(phone->call()->number, QStringLiteral("201"));
    // Only one voice call exists: when the second dial's turn came, it found a call already there
    // and placed nothing.
    EXPECT_EQ(phone->client()->calls().size(), 1);
}

// The phone stopped (unlinked, the link lost) in the turn of a dial places nothing when the turn comes.
TEST_F(PhoneFixture, ADialBeforeAStopPlacesNothing)
{
    startReady();
    phone->dial(QStringLiteral("201"), {});
    // Stopping in the same turn as the dial.
    phone->stop();
    settle();
    EXPECT_FALSE(phone->call());
    EXPECT_FALSE(phone->note());
    // No INVITE reached the gateway.
    EXPECT_EQ(gateway.requestsFromClients("zuzida_rtc.invite").size(), 0);
}

TEST_F(PhoneFixture, ANoteGoesAfterAWhileOrWithTheNextCall)
{
    startReady();
    const auto endBusy = [this]() {
        const QUuid callId = ringIn();
        // A sipCode of 486 makes the ended call leave "Busy.".
        byeFromGateway(callId, {{"sipCode", 486}});
        ASSERT_TRUE(waitFor([this]() { return !phone->call(); }));
        settle();
    };
    endBusy();
    ASSERT_EQ(phone->note(), QStringLiteral("Busy."));
    // One second short of the lifetime keeps the note; the next second removes it.
    timers->advance(double(Phone::noteLifetime.count()) - 1);
    EXPECT_EQ(phone->note(), QStringLiteral("Busy.")) << "still news";
    timers->advance(1);
    EXPECT_FALSE(phone->note());

    endBusy();
    timers->advance(double(Phone::noteLifetime.count()) - 1);
    phone->dial(QStringLiteral("201"), {});
    // The dial clears the note at once, before its own turn comes.
    EXPECT_FALSE(phone->note()) << "the next call takes it away";
    settle();
    phone->hangUp();
    // The note of that call is shown for its own while, whatever the earlier one's.
    endBusy();
    timers->advance(double(Phone::noteLifetime.count()) - 1);
    EXPECT_EQ(phone->note(), QStringLiteral("Busy."));
}

TEST_F(PhoneFixture, DiallingDoesNothingWithoutDigitsAReadyLineOrWhileACallExists)
{
    const auto callsPlaced = [this]() { return phone->client()->calls().size(); };

    // Right after start the status is connecting, before the link is up.
    phone->start(QStringLiteral("Alex Morgan"), sim.client);
    ASSERT_EQ(phone->status(), Status::connecting());
    phone->dial(QStringLiteral("201"), {});
    settle();
    EXPECT_EQ(callsPlaced(), 0) << "while connecting";

    ASSERT_TRUE(waitFor([this]() { return phone->status() == Status::ready(); }));
    // A gateway error puts the phone in a problem state, where dial does nothing.
    ASSERT_TRUE(gateway.sendToClient(VoiceGateway::errorReply("x", -32000, "Gateway trouble")));
    ASSERT_TRUE(waitFor([this]() { return phone->status().kind == Status::Case::problem; }));
    phone->dial(QStringLiteral("201"), {});
    settle();
    EXPECT_EQ(callsPlaced(), 0) << "with a problem";

    // A fresh phone, to leave the problem state behind.
    makePhone();
    startReady();
    microphone->granted = false;
    phone->dial(QStringLiteral("201"), {});
    settle();
    EXPECT_EQ(phone->note(), Phone::microphoneText);
    // "call me" has no digits, so nothing is tried and the microphone note from before stays.
    phone->dial(QStringLiteral("call me"), {});
    settle();
    EXPECT_EQ(phone->note(), Phone::microphoneText) << "letters only leave the note as it was";
    EXPECT_EQ(callsPlaced(), 0);

    microphone->granted = true;
    // A ringing incoming call counts as the shown call that blocks dialling.
    const QUuid ringing = ringIn();
    phone->dial(QStringLiteral("201"), {});
    settle();
    EXPECT_EQ(phone->call()->id, ringing) << "while a call is shown";
    EXPECT_EQ(callsPlaced(), 1) << "the incoming call only";
}

TEST_F(PhoneFixture, ACallTheVoiceClientRefusesLeavesANote)
{
    startReady();
    // With its socket disconnected, the voice client refuses to place the call.
    phone->client()->socket()->setConnected(false);
    phone->dial(QStringLiteral("201"), {});
    settle();
    EXPECT_EQ(phone->note(), Phone::callNotPlacedText);
    EXPECT_FALSE(phone->call());
    EXPECT_FALSE(phone->current());
}

TEST_F(PhoneFixture, TheEndOfACallLeavesTheNoteOfItsSipCode)
{
    startReady();
    // 408 and 480 both give "No answer.", and 486 and 600 both give "Busy.". 503 gives the general
    // text with its code, and 399 or no code leaves no note.
    const struct {
        std::optional<int> sipCode;
        std::optional<QString> note;
    } cases[] = {
        {403, "That call isn't allowed."},
        {404, "That number doesn't exist."},
        {408, "No answer."},
        {480, "No answer."},
        {486, "Busy."},
        {600, "Busy."},
        {503, "The call failed (503)."},
        {399, std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.sipCode.value_or(0));
        const QUuid callId = ringIn();
        // The sipCode is put in the BYE only when the case has one.
        byeFromGateway(callId, each.sipCode ? QJsonObject {{"sipCode", *each.sipCode}} : QJsonObject {});
        ASSERT_TRUE(waitFor([this]() { return !phone->call(); }));
        // The voice client reports the end twice (state DONE, then the end itself): the second finds
        // nothing to end and leaves the note.
        settle();
        // Hanging up with no call shown leaves the note as it was.
        phone->hangUp();
        EXPECT_EQ(phone->note(), each.note);
        EXPECT_FALSE(phone->current());
    }
}

// A call that could not be put through leaves the note of a call the voice client refused: its INVITE
// could not be sent, or the far end's answer could not be applied or rejected the audio.
TEST_F(PhoneFixture, ACallThatCouldNotBePutThroughLeavesANote)
{
    startReady();
    // A minimal SDP head; each case adds its own audio line, and port 0 in an audio line rejects
    // that stream.
    const QString answer = QStringLiteral("v=0\r\no=- 9 1 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n");
    const struct {
        const char* name;
        std::function<void(halyard::Call&)> fail;
    } cases[] = {
        {"the answer is refused",
            [this, &answer](halyard::Call& call) {
                // The engine's last connection is set to fail when the remote answer is applied,
                // though its audio line on port 9 is acceptable.
                engine->lastConnection()->setRemoteError = halyard::RTCError {"Engine", 1, "no common codec"};
                call.answered(answer + "m=audio 9 RTP/AVP 9\r\n", {});
            }},
        {"the answer rejects the audio",
            [&answer](halyard::Call& call) { call.answered(answer + "m=audio 0 RTP/AVP 9\r\n", {}); }},
        {"the INVITE cannot be sent",
            [this](halyard::Call&) {
                phone->client()->socket()->setConnected(false);
                // Ending ICE gathering lets the INVITE go out, which the disconnected socket then
                // fails to send.
                engine->lastConnection()->emitIceGatheringState(halyard::RTCIceGatheringState::Complete);
            }},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        phone->dial(QStringLiteral("201"), {});
        settle();
        ASSERT_TRUE(phone->current());
        each.fail(*phone->current());
        ASSERT_TRUE(waitFor([this]() { return !phone->call(); }));
        settle();
        EXPECT_EQ(phone->note(), Phone::callNotPlacedText);
        EXPECT_FALSE(phone->current());
    }
}

TEST_F(PhoneFixture, ADroppedCallIsLost)
{
    startReady();
    ringIn();
    // A drop for a lost network ends the call with the lost-call note, not a SIP note.
    phone->current()->updateCallState(CallState::DROPPED(CallState::Reason::networkLost));
    ASSERT_TRUE(waitFor([this]() { return !phone->call(); }));
    EXPECT_EQ(phone->note(), Phone::callLostText);
    EXPECT_FALSE(phone->current());
}

TEST_F(PhoneFixture, TheShownCallFollowsTheVoiceCall)
{
    startReady();
    phone->dial(QStringLiteral("201"), {});
    settle();
    const std::shared_ptr<halyard::Call> call = phone->current();
    const auto shownState = [this]() { return phone->call()->state; };
    const struct {
        CallState state;
        CallInfo::State shown;
    } steps[] = {
        {CallState::RINGING(), CallInfo::State::ringing},
        {CallState::CONNECTING(), CallInfo::State::connecting},
        {CallState::ACTIVE(), CallInfo::State::active},
        {CallState::HELD(), CallInfo::State::held},
        {CallState::RECONNECTING(CallState::Reason::networkSwitch), CallInfo::State::reconnecting},
        {CallState::ACTIVE(), CallInfo::State::active},
    };
    std::optional<QDateTime> since;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.state.name().toStdString());
        // Half a second passes before each step, so the first ACTIVE has its own wall time to
        // compare since against.
        timers->advance(0.5);
        call->updateCallState(step.state);
        settle();
        EXPECT_EQ(shownState(), step.shown);
        // since is taken at the first active step only; returning from reconnecting must keep it
        // unchanged.
        if (step.shown == CallInfo::State::active && !since)
            since = timers->wallNow();
        EXPECT_EQ(phone->call()->since, since) << "set by the first ACTIVE, kept after";
    }

    // Digits go out only while the call is active.
    const qsizetype infos = gateway.requestsFromClients("zuzida_rtc.info").size();
    phone->sendDigits(QStringLiteral("1#"));
    ASSERT_TRUE(
        waitFor([this, infos]() { return gateway.requestsFromClients("zuzida_rtc.info").size() > infos; }));
    // The digits go out in one INFO, with "1#" as its dtmf.
    EXPECT_EQ(gateway.requestsFromClients("zuzida_rtc.info").last()["params"].toObject()["dtmf"], "1#");
    call->updateCallState(CallState::HELD());
    settle();
    phone->sendDigits(QStringLiteral("2"));
    settle();
    // While held, "2" sends nothing: the count stays one above the baseline.
    EXPECT_EQ(gateway.requestsFromClients("zuzida_rtc.info").size(), infos + 1);
}

TEST_F(PhoneFixture, AnsweringTakesOnlyARingingIncomingCall)
{
    startReady();
    phone->dial(QStringLiteral("201"), {});
    settle();
    // Even ringing, an outgoing call is one that answer ignores.
    phone->current()->updateCallState(CallState::RINGING());
    settle();
    ASSERT_EQ(phone->call()->state, CallInfo::State::ringing);
    phone->answer();
    EXPECT_EQ(phone->call()->state, CallInfo::State::ringing) << "an outgoing call is not answered";
    phone->hangUp();

    ringIn();
    microphone->granted = false;
    phone->answer();
    EXPECT_EQ(phone->call()->state, CallInfo::State::ringing) << "no microphone: it keeps ringing";
    EXPECT_EQ(phone->note(), Phone::microphoneText);

    microphone->granted = true;
    phone->answer();
    ASSERT_TRUE(waitFor([this]() { return phone->call()->state == CallInfo::State::active; }));
    EXPECT_TRUE(phone->call()->since);
}

TEST_F(PhoneFixture, TheCallsSoundFlowsFromItsPlacingOrAnsweringUntilItEnds)
{
    startReady();
    const auto soundOn = [this]() { return phone->client()->isAudioDeviceEnabled(); };
    ASSERT_FALSE(soundOn()) << "no call, no sound";

    // A placed call is heard from the start: ringback and early media come through it.
    phone->dial(QStringLiteral("201"), {});
    settle();
    EXPECT_TRUE(soundOn()) << "on as the call is placed";
    // Whatever switched the sound off meanwhile, the answered call brings it back.
    phone->client()->disableAudioSession();
    phone->current()->updateCallState(CallState::ACTIVE());
    ASSERT_TRUE(waitFor([this]() { return phone->call()->state == CallInfo::State::active; }));
    EXPECT_TRUE(soundOn()) << "on when the call becomes active";
    phone->hangUp();
    // hangUp switches the sound off at once, with no wait.
    EXPECT_FALSE(soundOn()) << "off when the call is hung up";

    // An incoming call stays silent while it rings and until it is active.
    const QUuid callId = ringIn();
    EXPECT_FALSE(soundOn()) << "a ringing call";
    phone->answer();
    // Answering alone does not bring the sound; only the active state does.
    EXPECT_FALSE(soundOn()) << "answered, not active yet";
    ASSERT_TRUE(waitFor([this]() { return phone->call()->state == CallInfo::State::active; }));
    EXPECT_TRUE(soundOn()) << "on when the answered call is active";
    byeFromGateway(callId);
    ASSERT_TRUE(waitFor([this]() { return !phone->call(); }));
    EXPECT_FALSE(soundOn()) << "off when the far end ends the call";
}

TEST_F(PhoneFixture, HangingUpEndsTheCallAtOnce)
{
    startReady();
    const QUuid callId = ringIn();
    // hangUp clears both the shown call and the voice call at once, before the BYE reaches the
    // gateway.
    phone->hangUp();
    EXPECT_FALSE(phone->call());
    EXPECT_FALSE(phone->current());
    ASSERT_TRUE(waitFor([this]() { return !gateway.requestsFromClients("zuzida_rtc.bye").isEmpty(); }));
    const QJsonObject bye = gateway.requestsFromClients("zuzida_rtc.bye").last();
    // The BYE names the call by the idText form of its id.
    EXPECT_EQ(bye["params"]["dialogParams"]["callID"], idText(callId));
    EXPECT_EQ(bye["params"]["cause"], "USER_BUSY") << "declined while ringing";
}

} // namespace
