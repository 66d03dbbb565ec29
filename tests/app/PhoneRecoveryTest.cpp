// The phone across losses of its connection, in virtual time on the scriptable engine: the call it shows
// after a re-attach, a call lost with the network, a gateway that stays away, and one that comes back
// after the call it took down has ended.
#include "PhoneFixture.h"

#include <Halyard/call/Peer.h>
#include <Halyard/client/SignalingHealthMonitor.h>
#include <Halyard/client/TxClient.h>

namespace {

const halyard::NetworkMonitor::Path kWifi {true, true, false};
const halyard::NetworkMonitor::Path kCellular {true, false, true};
const halyard::NetworkMonitor::Path kNoNetwork {false, false, false};

class PhoneRecovery : public PhoneFixture {
protected:
    void advance(double seconds)
    {
        timers->advance(seconds);
        settle();
    }
    int voiceTokens() const { return sim.pbx.requestCount("POST", "devices/*/voice-token"); }
    // The client's old socket is closed: the new one logs in a second later.
    void reconnect()
    {
        const qsizetype logins = gateway.requestsFromClients("login").size();
        ASSERT_TRUE(waitFor([this]() { return !phone->client()->isConnected(); }));
        settle();
        advance(1.0);
        ASSERT_TRUE(waitFor([this, logins]() { return gateway.requestsFromClients("login").size() > logins; }));
        ASSERT_TRUE(waitFor([this]() { return phone->client()->isRegistered(); }));
    }
    // The gateway re-attaches `callId` after the new login, in place of `replaced`; the new call's answer
    // is complete.
    std::shared_ptr<halyard::Call> reattach(const QUuid& callId, const std::shared_ptr<halyard::Call>& replaced)
    {
        EXPECT_TRUE(gateway.sendToClient(VoiceGateway::request(QStringLiteral("zuzida_rtc.attach"),
            {{"callID", idText(callId)}, {"sdp", halyard::test::kAudioOffer}, {"caller_id_number", "201"}})));
        EXPECT_TRUE(waitFor([this, &callId, &replaced]() {
            const std::shared_ptr<halyard::Call> live = phone->client()->getCall(callId);
            return live && live != replaced && live->peer();
        }));
        engine->lastConnection()->emitIceGatheringState(halyard::RTCIceGatheringState::Complete);
        settle();
        return phone->client()->getCall(callId);
    }
    QList<QJsonObject> byes() const { return gateway.requestsFromClients("zuzida_rtc.bye"); }
};

} // namespace

TEST_F(PhoneRecovery, AfterAReattachMuteAndHangUpActOnTheLiveCall)
{
    path->deliver(kWifi);
    startReady();
    const QUuid callId = activeCall();
    const std::shared_ptr<halyard::Call> replaced = phone->current();
    const std::shared_ptr<halyard::test::FakeAudioTrack> oldTrack = engine->tracks.last();

    path->deliver(kCellular);
    ASSERT_TRUE(waitFor([this]() { return phone->call()->state == CallInfo::State::reconnecting; }));
    reconnect();
    const std::shared_ptr<halyard::Call> live = reattach(callId, replaced);
    ASSERT_TRUE(live);
    ASSERT_NE(live, replaced);
    ASSERT_TRUE(waitFor([this]() { return phone->call()->state == CallInfo::State::active; }));
    EXPECT_EQ(phone->current(), live) << "the phone shows the live call";
    EXPECT_EQ(phone->call()->id, callId);

    // Mute reaches the live call's microphone, not the disposed one.
    const std::shared_ptr<halyard::test::FakeAudioTrack> newTrack = engine->tracks.last();
    const qsizetype oldChanges = oldTrack->enabledHistory.size();
    phone->toggleMute();
    EXPECT_TRUE(phone->call()->muted);
    EXPECT_FALSE(newTrack->isEnabled());
    EXPECT_TRUE(live->isMuted());
    EXPECT_EQ(oldTrack->enabledHistory.size(), oldChanges);

    // The BYE goes out for the live call, at once.
    phone->hangUp();
    ASSERT_TRUE(waitFor([this]() { return !byes().isEmpty(); }));
    EXPECT_EQ(byes().last()["params"].toObject()["dialogParams"].toObject()["callID"], idText(callId));
    EXPECT_TRUE(phone->client()->calls().isEmpty());
    EXPECT_FALSE(phone->call());
}

TEST_F(PhoneRecovery, ACallLostWithTheNetworkIsEndedAndNeverComesBackUnseen)
{
    path->deliver(kWifi);
    startReady();
    const QUuid callId = activeCall();

    path->deliver(kNoNetwork);
    ASSERT_TRUE(waitFor([this]() { return !phone->call(); }));
    EXPECT_EQ(phone->note(), Phone::callLostText);
    EXPECT_TRUE(phone->client()->calls().isEmpty()) << "ended, with its BYE owed";

    // The network comes back: the client reconnects to deliver the BYE, and a re-offer of the call is
    // refused with another.
    path->deliver(kWifi);
    reconnect();
    ASSERT_TRUE(waitFor([this]() { return byes().size() == 1; }));
    EXPECT_EQ(byes().last()["params"].toObject()["dialogParams"].toObject()["callID"], idText(callId));
    ASSERT_TRUE(gateway.sendToClient(VoiceGateway::request(QStringLiteral("zuzida_rtc.attach"),
        {{"callID", idText(callId)}, {"sdp", halyard::test::kAudioOffer}})));
    ASSERT_TRUE(waitFor([this]() { return byes().size() == 2; }));
    EXPECT_TRUE(phone->client()->calls().isEmpty());
    EXPECT_FALSE(phone->call());
}

TEST_F(PhoneRecovery, AGatewayThatStaysAwayEndsTheCallAfterAMinuteAndTheLineKeepsTrying)
{
    path->deliver(kWifi);
    startReady();
    activeCall();
    const int tokens = voiceTokens();

    gateway.setRefusing(true);
    gateway.dropConnections();
    ASSERT_TRUE(waitFor([this]() { return phone->status() == Status::connecting(); }));
    // The health check notices the lost socket; the recovery's connect is refused.
    advance(3.0);
    ASSERT_TRUE(waitFor([this]() { return phone->call() && phone->call()->state == CallInfo::State::reconnecting; }));
    advance(8.0);
    EXPECT_EQ(voiceTokens(), tokens) << "no new line while the call is being recovered";

    // A minute after the recovery began (at the health check's tick, within the first 3 s).
    advance(48.9);
    EXPECT_TRUE(phone->call());
    advance(3.2);
    ASSERT_TRUE(waitFor([this]() { return !phone->call(); }));
    EXPECT_EQ(phone->status(), Status::failed(Phone::notConnectingText));
    EXPECT_EQ(phone->note(), Phone::callLostText) << "the dial screen says what became of the call";

    // The line goes on trying, and gets ready once the gateway takes connections again.
    advance(15.0);
    ASSERT_TRUE(waitFor([this, tokens]() { return voiceTokens() > tokens; }));
    gateway.setRefusing(false);
    for (int attempt = 0; attempt < 4 && phone->status() != Status::ready(); ++attempt)
        advance(15.0);
    ASSERT_TRUE(waitFor([this]() { return phone->status() == Status::ready(); }));
}

// The gateway takes the phone back during a call but does not register it: the call is re-attached
// while the line shows its problem. The line's attempts fall due during the call and leave it alone, and
// the first one after the call brings the line back.
TEST_F(PhoneRecovery, AnAttemptThatFindsACallComesAgainAndBringsTheLineBackOnceTheCallIsOver)
{
    path->deliver(kWifi);
    startReady();
    const QUuid callId = activeCall();
    const std::shared_ptr<halyard::Call> replaced = phone->current();
    const int tokens = voiceTokens();
    const qsizetype logins = gateway.requestsFromClients("login").size();

    gateway.setRegistrationState(QStringLiteral("UNREGED"));
    gateway.dropConnections();
    ASSERT_TRUE(waitFor([this]() { return phone->status() == Status::connecting(); }));
    advance(3.0);
    ASSERT_TRUE(waitFor([this, logins]() { return gateway.requestsFromClients("login").size() > logins; }));
    ASSERT_TRUE(reattach(callId, replaced));
    ASSERT_TRUE(waitFor([this]() { return phone->call()->state == CallInfo::State::active; }));
    // Three registration checks, 3 s apart, and the client gives up on the registration.
    for (int check = 0; check < 3; ++check)
        advance(3.0);
    ASSERT_TRUE(waitFor([this]() { return phone->status() == Status::failed(Phone::notConnectingText); }));

    // Two attempts fall due during the call: neither takes the call's connection down.
    for (int second = 0; second < 2 * Phone::retryAfterFailure.count(); ++second)
        advance(1.0);
    EXPECT_EQ(voiceTokens(), tokens);
    ASSERT_TRUE(phone->call());
    EXPECT_EQ(phone->call()->state, CallInfo::State::active);

    gateway.setRegistrationState(QStringLiteral("REGED"));
    phone->hangUp();
    ASSERT_FALSE(phone->call());
    EXPECT_EQ(phone->status(), Status::failed(Phone::notConnectingText));
    advance(double(Phone::retryAfterFailure.count()));
    ASSERT_TRUE(waitFor([this]() { return phone->status() == Status::ready(); }));
    EXPECT_EQ(voiceTokens(), tokens + 1) << "one attempt, after the call";
}
