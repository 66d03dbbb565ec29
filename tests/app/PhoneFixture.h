#pragma once

// The phone engine against corvane-sim's PBX (over HTTP) and voice gateway (over a WebSocket) on
// 127.0.0.1, with the scriptable WebRTC engine, virtual time for every timer of the phone and its voice
// client, and fakes of the desktop: notifications, windows and microphones.

#include "FakeNotifier.h"
#include "FakeRTCEngine.h"
#include "ManualTimerFactory.h"
#include "OfficeServers.h"
#include "ScriptedNetworkPath.h"
#include "VoiceGateway.h"

#include "Corvane/phone/Phone.h"

#include "support/QtPrinters.h"

#include <Halyard/call/Call.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <gtest/gtest.h>

// The app's windows, in front or not, and how often they were asked to come forward.
class FakeWindows final : public corvane::AppWindows {
public:
    bool isActive() const override { return active; }
    void requestActivation() override { ++activations; }

    bool active = false;
    int activations = 0;
};

class FakeMicrophone final : public corvane::MicrophonePermission {
public:
    bool isGranted() const override { return granted; }

    bool granted = true;
};

namespace corvane {

inline void PrintTo(const Phone::Status& status, std::ostream* out)
{
    static const char* const names[] = {"off", "connecting", "ready", "problem"};
    *out << names[int(status.kind)];
    if (status.kind == Phone::Status::Case::problem)
        *out << " \"" << status.problem.toStdString() << '"';
}

inline void PrintTo(const Phone::CallInfo& call, std::ostream* out)
{
    static const char* const states[] = {"ringing", "connecting", "active", "held", "reconnecting"};
    *out << (call.incoming ? "incoming " : "outgoing ") << call.id.toString().toStdString() << " \""
         << call.name.toStdString() << "\" " << call.number.toStdString() << ' ' << states[int(call.state)]
         << (call.muted ? " muted" : "")
         << (call.since ? " since " + call.since->toString(Qt::ISODateWithMs).toStdString() : std::string());
}

} // namespace corvane

class PhoneFixture : public ::testing::Test {
protected:
    using Phone = corvane::Phone;
    using Status = Phone::Status;
    using CallInfo = Phone::CallInfo;

    PhoneFixture();

    void SetUp() override;
    void TearDown() override;

    // The phone's environment: the simulator's gateway, `engine`, `timers`, the fakes.
    Phone::Environment environment();
    // The same on the app's own WebRTC engine, restricted to 127.0.0.1, in real time; the engine plays
    // a test tone, which counts as the microphone.
    Phone::Environment realEnvironment();
    // A phone made with environment(); the fixture keeps it in `phone`.
    void makePhone();

    // Starts the phone with `api` (the simulator's client unless given) and waits until it is ready.
    void startReady(std::shared_ptr<kit::CorvaneClient> api = nullptr);
    // Has the scripted server hand out voice tokens that the gateway takes.
    void scriptVoiceTokens();

    // The gateway offers a call; waits until the phone shows it. Returns its id.
    // The phone that ringIn() and activeCall() call: `phone`, unless a fixture puts the phone elsewhere.
    virtual Phone& phoneUnderTest() { return *phone; }
    QUuid ringIn(
        const QString& name = QStringLiteral("Pat Lee"), const QString& number = QStringLiteral("201"));
    // The gateway ends `callId` with `params` (besides the call id) in its BYE.
    void byeFromGateway(const QUuid& callId, const QJsonObject& params = {});
    // An incoming call answered and active, with the server's record of it talking.
    QUuid activeCall();

    // Runs the event loop until `condition` holds; false after a few seconds.
    static bool waitFor(const std::function<bool()>& condition);
    // Runs what is queued on the event loop now (the relay's handlers among it).
    static void settle();
    static QString idText(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toLower(); }

    SimulatedOffice sim;
    ScriptedServer scripted;
    VoiceGateway gateway {sim.voiceTokens};
    std::shared_ptr<halyard::test::FakePeerConnectionFactory> engine
        = std::make_shared<halyard::test::FakePeerConnectionFactory>();
    std::shared_ptr<ManualTimerFactory> timers = std::make_shared<ManualTimerFactory>();
    std::shared_ptr<halyard::NetworkMonitor> monitor;
    // The monitor's readings, delivered when a test says (owned by the monitor).
    ScriptedNetworkPath* path = nullptr;
    std::shared_ptr<FakeNotifier> notifier = std::make_shared<FakeNotifier>();
    std::shared_ptr<FakeWindows> windows = std::make_shared<FakeWindows>();
    std::shared_ptr<FakeMicrophone> microphone = std::make_shared<FakeMicrophone>();
    std::unique_ptr<Phone> phone;
};
