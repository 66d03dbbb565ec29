/*
 * Builds an answered incoming call for tests. SetUp first connects a socket to the loopback
 * gateway. activeCall then wires that socket, the fake peer-connection factory and the manual
 * timers into the call's parameters, and answers the call. The call reports each state to
 * RecordingCallOwner, which appends it and always hands out the same RecordingRecoveryMonitor, so
 * a test can read afterwards, in order, what reached recovery. Log lines come back through the
 * capture sink.
 */
#pragma once

// A call on the scriptable engine and a loopback gateway, owned by a client that records its state
// reports and everything the call tells the client's recovery monitor.

#include "FakeRTCEngine.h"
#include "LoggedMessages.h"
#include "ManualTimerFactory.h"
#include "SignallingLoopback.h"

#include <Halyard/call/Call.h>
#include <Halyard/call/CallProtocol.h>
#include <Halyard/call/CallRecoveryMonitor.h>
#include <Halyard/call/Peer.h>

#include <gtest/gtest.h>

// What a call reports to the recovery, one line each: "iceFailed", "peer connected",
// "answerApplied", "restartFailed Call -3 <description>".
class RecordingRecoveryMonitor final : public halyard::CallRecoveryMonitor {
public:
    void iceFailed(const std::shared_ptr<halyard::Call>&) override
    {
        events.append(QStringLiteral("iceFailed"));
    }
    // The state goes in as its integer value, so the events hold lines such as "peer 2" rather
    // than a name, and tests match on those numbers.
    void peerConnectionStateChanged(
        const std::shared_ptr<halyard::Call>&, halyard::RTCPeerConnectionState state) override
    {
        events.append(QStringLiteral("peer %1").arg(int(state)));
    }
    void iceRestartAnswerApplied(const std::shared_ptr<halyard::Call>&) override
    {
        events.append(QStringLiteral("answerApplied"));
    }
    void iceRestartFailed(const std::shared_ptr<halyard::Call>&, const halyard::RTCError& error) override
    {
        // Fields are joined by single spaces with the description last, so a description that has
        // spaces of its own still reads whole at the end of the line.
        events.append(QStringLiteral("restartFailed %1 %2 %3")
                          .arg(error.domain)
                          .arg(error.code)
                          .arg(error.localizedDescription));
    }
    QStringList events;
};

class RecordingCallOwner final : public halyard::CallProtocol {
public:
    void callStateUpdated(const std::shared_ptr<halyard::Call>& call) override
    {
        // Reads the state at the moment of each report, so the list holds every report the call
        // made, in order, repeats included.
        states.append(call->callState());
    }
    std::shared_ptr<halyard::CallRecoveryMonitor> recoveryMonitor() override { return monitor; }
    QList<halyard::CallState> states;
    // recoveryMonitor() returns this one instance every time, so the events a call records stay
    // readable on the fixture after the call has used it.
    std::shared_ptr<RecordingRecoveryMonitor> monitor = std::make_shared<RecordingRecoveryMonitor>();
};

struct SupervisedCallFixture : ::testing::Test {
    void SetUp() override
    {
        // Runs before any activeCall, so every call is given an already connected socket; a failed
        // connect is a fatal failure here, and the test body does not run.
        socket = gateway.connectSocket();
        ASSERT_TRUE(socket);
    }

    // An incoming call answered here: ACTIVE, with its peer on a fake connection; `debug`: with its
    // statistics reporter.
    std::shared_ptr<halyard::Call> activeCall(
        const QString& sessionId = QStringLiteral("session-4"), bool debug = false)
    {
        halyard::Call::Parameters parameters;
        parameters.callId = kCallId;
        // A minimal audio-only offer that the call answers as its remote description.
        parameters.remoteSdp
            = QStringLiteral("v=0\r\no=- 7 1 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\nm=audio 9 RTP/AVP 9\r\n");
        parameters.sessionId = sessionId;
        parameters.socket = socket;
        parameters.delegate = owner;
        parameters.enableCallReports = false;
        parameters.debug = debug;
        parameters.environment.engine = engine;
        // One manual timer factory serves as both the timers and the clock, so a test advances
        // scheduled work and the current time together with one object.
        parameters.environment.timers = timers;
        parameters.environment.clock = timers;
        parameters.environment.toneOutput = halyard::AudioPlayer::Output::Discard;
        std::shared_ptr<halyard::Call> call = halyard::Call::create(parameters);
        // Options are set before answer(), and the check below expects answer() alone to bring the
        // call to ACTIVE at once.
        call->setCallOptions(halyard::TxCallOptions {});
        call->answer({}, false);
        EXPECT_EQ(call->callState(), halyard::CallState::ACTIVE());
        return call;
    }
    // Dereferences lastConnection() without a check, so it belongs after activeCall has made the
    // call create a connection.
    halyard::test::FakePeerConnection& connection() { return *engine->lastConnection(); }
    QStringList lines() const { return loggedMessages(*capture.sink); }
    QStringList linesContaining(const QString& fragment) const { return lines().filter(fragment); }

    // Every call this fixture creates shares this one id, including two activeCall in the same
    // test.
    inline static const QUuid kCallId
        = QUuid::fromString(QStringLiteral("{5E0C2A9B-31D4-4F6A-8B7C-2D1E0F9A8B7C}"));

    LogCapture capture;
    SignallingLoopback gateway;
    std::shared_ptr<halyard::Socket> socket;
    std::shared_ptr<halyard::test::FakePeerConnectionFactory> engine
        = std::make_shared<halyard::test::FakePeerConnectionFactory>();
    std::shared_ptr<ManualTimerFactory> timers = std::make_shared<ManualTimerFactory>();
    std::shared_ptr<RecordingCallOwner> owner = std::make_shared<RecordingCallOwner>();
};
