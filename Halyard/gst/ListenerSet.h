#pragma once

#include <functional>
#include <map>

namespace halyard {

// Callbacks registered under ids. Notifying calls each on a copy of the set, so that a callback may
// add or remove callbacks, itself included, while it runs.
template <typename... Args> class ListenerSet {
public:
    using Listener = std::function<void(Args...)>;

    int add(Listener listener)
    {
        const int id = m_nextId++;
        m_listeners.emplace(id, std::move(listener));
        return id;
    }
    void remove(int id) { m_listeners.erase(id); }

    void notify(Args... args) const
    {
        const std::map<int, Listener> copy = m_listeners;
        for (const auto& [id, listener] : copy)
            listener(args...);
    }

private:
    std::map<int, Listener> m_listeners;
    int m_nextId = 1;
};

} // namespace halyard
