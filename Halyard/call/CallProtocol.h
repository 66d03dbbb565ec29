#pragma once

#include <memory>

namespace halyard {

class Call;

// The owner of a call (the voice client), told of each of the call's state changes. A call holds
// it weakly.
class CallProtocol {
public:
    virtual ~CallProtocol() = default;

    // After the call's own work for its new state. A call that is being created reports NEW before
    // its creator has it in hand.
    virtual void callStateUpdated(const std::shared_ptr<Call>& call) = 0;
};

} // namespace halyard
