#pragma once

// The root model against corvane-sim: its PBX over HTTP and its voice gateway over a WebSocket on
// 127.0.0.1, the phone on the scriptable WebRTC engine in virtual time, and fakes of the desktop.

#include "OfficeCalls.h"
#include "PhoneFixture.h"

#include "Corvane/app/AppModel.h"

#include <memory>

// A phone that reaches nothing: the scriptable engine, virtual time, and a voice service on a closed
// port of 127.0.0.1. For models whose tests never get as far as the phone's line.
corvane::Phone::Environment quietPhone();

// A client whose link is kept in memory; not linked.
std::shared_ptr<kit::CorvaneClient> unlinkedClient();

class ShellOnSimulator : public PhoneFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    // The app as `make run` has it, before anything links: the model's phone on the real WebRTC engine
    // in real time (realEnvironment()), the far end answering the app's calls after 100 ms, and the
    // office counting a call with the far end as the user's own (so hold, park and transfer work).
    void useRealEngine();
    // Links the model with a fresh code; asserts that it ends linked with the profile.
    void linkByCode();
    // Links it and waits for the phone's line.
    void linkReady();
    // The calls of ringIn() and activeCall() ring on the model's phone.
    Phone& phoneUnderTest() override { return model->phone(); }
    // From now on the server reports the current call as `status`; waits until the phone's status watch
    // has seen it.
    void serverSays(const kit::CallStatus& status);

    PbxServer& pbx = sim.pbx;
    Office& office = sim.office;
    // Devices the simulator knew before the test: the one its own client enrolled.
    qsizetype devicesBefore = 0;
    std::unique_ptr<corvane::AppModel> model;
    // The office's view of the calls with the far end; there once useRealEngine() was called.
    std::unique_ptr<OfficeCalls> officeCalls;
};
