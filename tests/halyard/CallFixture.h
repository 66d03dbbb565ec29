#pragma once

#include "FakeRTCEngine.h"
#include "LoggedMessages.h"
#include "ManualTimerFactory.h"
#include "SignallingLoopback.h"

#include <Halyard/call/Call.h>
#include <Halyard/call/CallProtocol.h>
#include <Halyard/signalling/Message.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace halyard::test {

inline const QUuid kCallId = QUuid::fromString(QStringLiteral("{0B7D3C1E-5A2F-4E8B-9C6D-1F2E3A4B5C6D}"));
inline const QString kOffer = kAudioOffer;

// The voice client's side of a call: the states it was told of, the file-log switch, the loudspeaker.
class RecordingClient final : public CallProtocol {
public:
    void callStateUpdated(const std::shared_ptr<Call>& call) override { states.append(call->callState()); }
    bool sendFileLogs() const override { return fileLogSwitch; }
    void setSendFileLogs(bool send) override { fileLogSwitch = send; }
    bool isSpeakerEnabled() const override { return speakerEnabled; }
    void restoreSpeakerAfterReconnect() override { ++speakerRestorations; }

    QList<CallState> states;
    bool fileLogSwitch = false;
    bool speakerEnabled = false;
    int speakerRestorations = 0;
};

// A call on the scriptable engine, virtual time and a loopback gateway that keeps every frame.
struct CallFixture : ::testing::Test {
    void SetUp() override
    {
        socket = gateway.connectSocket();
        ASSERT_TRUE(socket);
    }

    // With `tones`, the call has a ringtone and a ringback tone (played to no device).
    std::shared_ptr<Call> makeCall(
        bool isAttach = false, const QString& remoteSdp = kOffer, bool trickle = false, bool tones = false)
    {
        Call::Parameters p;
        if (tones)
            p.ringtone = p.ringbackTone = QStringLiteral("ring.wav");
        p.callId = kCallId;
        p.remoteSdp = remoteSdp;
        p.sessionId = QStringLiteral("session-9");
        p.socket = socket;
        p.delegate = client;
        p.isAttach = isAttach;
        p.useTrickleIce = trickle;
        p.environment.engine = engine;
        p.environment.timers = timers;
        p.environment.toneOutput = AudioPlayer::Output::Discard;
        return Call::create(p);
    }
    FakePeerConnection& connection() { return *engine->lastConnection(); }

    // The call's description is complete: gathering ends without a candidate from a server.
    void finishGathering() { connection().emitIceGatheringState(RTCIceGatheringState::Complete); }

    QJsonObject lastFrame()
    {
        EXPECT_FALSE(gateway.frames.isEmpty());
        return gateway.messages().isEmpty() ? QJsonObject() : gateway.messages().last();
    }

    LogCapture capture;
    SignallingLoopback gateway;
    std::shared_ptr<Socket> socket;
    std::shared_ptr<FakePeerConnectionFactory> engine = std::make_shared<FakePeerConnectionFactory>();
    std::shared_ptr<ManualTimerFactory> timers = std::make_shared<ManualTimerFactory>();
    std::shared_ptr<RecordingClient> client = std::make_shared<RecordingClient>();
};

// A message as the gateway sends it.
inline Message received(const QJsonObject& object)
{
    return *Message::decode(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
}

} // namespace halyard::test
