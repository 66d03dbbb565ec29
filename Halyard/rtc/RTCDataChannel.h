#pragma once

#include <QString>

namespace halyard {

// A data channel opened by the far end. Calls carry audio only, so the engine never opens one;
// the type exists for the delegate's data-channel event.
class RTCDataChannel {
public:
    virtual ~RTCDataChannel() = default;

    virtual QString label() const = 0;
};

} // namespace halyard
