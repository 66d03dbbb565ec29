#pragma once

#include <memory>

namespace halyard {

class Call;
class CallRecoveryMonitor;

// The owner of a call (the voice client), told of each of the call's state changes. A call holds
// it weakly.
class CallProtocol {
public:
    virtual ~CallProtocol() = default;

    // After the call's own work for its new state. A call that is being created reports NEW before
    // its creator has it in hand.
    virtual void callStateUpdated(const std::shared_ptr<Call>& call) = 0;

    // The switch that sends the next BYE a call receives to the file log (set when an INVITE follows a
    // push); the call turns it off once it has written that BYE.
    virtual bool sendFileLogs() const { return false; }
    virtual void setSendFileLogs(bool) { }

    // Where the call reports its media path's failures and its ICE restart's outcome; none when the
    // owner does not watch its calls.
    virtual std::shared_ptr<CallRecoveryMonitor> recoveryMonitor() { return nullptr; }

    // Whether the loudspeaker is on: a call that has handled a message then has it put back, in case
    // its audio set-up took it away.
    virtual bool isSpeakerEnabled() const { return false; }
    virtual void restoreSpeakerAfterReconnect() { }
};

} // namespace halyard
