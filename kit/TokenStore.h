#pragma once

#include "kit/LinkedDevice.h"

#include <optional>

namespace kit {

// Keeps the one device link. All three calls are synchronous and may throw the store's own error.
class TokenStore {
public:
    virtual ~TokenStore() = default;

    // None when this device has no link (an unreadable link counts as none).
    virtual std::optional<LinkedDevice> load() = 0;
    // Replaces any stored link.
    virtual void save(const LinkedDevice& link) = 0;
    // Afterwards `load` answers none; clearing an empty store succeeds.
    virtual void clear() = 0;
};

} // namespace kit
