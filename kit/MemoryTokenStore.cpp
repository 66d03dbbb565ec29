/*
 * Holds the link in one optional guarded by a mutex. Every call takes the lock, so load returns a
 * copy made under it.
 */
#include "kit/MemoryTokenStore.h"

namespace kit {

MemoryTokenStore::MemoryTokenStore(std::optional<LinkedDevice> linked)
    : m_linked(std::move(linked))
{
}

std::optional<LinkedDevice> MemoryTokenStore::load()
{
    const std::lock_guard lock(m_lock);
    return m_linked;
}

void MemoryTokenStore::save(const LinkedDevice& link)
{
    const std::lock_guard lock(m_lock);
    m_linked = link;
}

void MemoryTokenStore::clear()
{
    const std::lock_guard lock(m_lock);
    m_linked.reset();
}

} // namespace kit
