#pragma once

#include <Halyard/call/NetworkMonitor.h>

#include <functional>

// Network path readings that a test hands over when it likes; none arrive by themselves.
class ScriptedNetworkPath final : public halyard::NetworkMonitor::PathSource {
public:
    void start(std::function<void(const halyard::NetworkMonitor::Path&)> update) override
    {
        m_update = std::move(update);
        ++starts;
    }
    void cancel() override { m_update = nullptr; }

    void deliver(const halyard::NetworkMonitor::Path& path)
    {
        if (m_update)
            m_update(path);
    }
    bool isRunning() const { return bool(m_update); }
    int starts = 0;

private:
    std::function<void(const halyard::NetworkMonitor::Path&)> m_update;
};
