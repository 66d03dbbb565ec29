#pragma once

#include "kit/TokenStore.h"

#include <mutex>

namespace kit {

// A link kept in memory only; safe to share between threads. Never throws.
class MemoryTokenStore final : public TokenStore {
public:
    explicit MemoryTokenStore(std::optional<LinkedDevice> linked = std::nullopt);

    std::optional<LinkedDevice> load() override;
    void save(const LinkedDevice& link) override;
    void clear() override;

private:
    std::mutex m_lock;
    std::optional<LinkedDevice> m_linked;
};

} // namespace kit
