#pragma once

#include <Halyard/client/SystemCallAction.h>

#include <memory>

// An action of the system's call service, as a test makes it: it remembers how it was settled and how
// often.
class FakeSystemCallAction final : public halyard::SystemCallAction {
public:
    enum class Outcome { open, fulfilled, failed };

    FakeSystemCallAction(const QUuid& callId, const QDateTime& timeout)
        : m_callId(callId)
        , m_timeout(timeout)
    {
    }
    static std::shared_ptr<FakeSystemCallAction> make(const QUuid& callId, const QDateTime& timeout)
    {
        return std::make_shared<FakeSystemCallAction>(callId, timeout);
    }

    QUuid callUUID() const override { return m_callId; }
    bool isComplete() const override { return outcome != Outcome::open; }
    QDateTime timeoutDate() const override { return m_timeout; }
    void fulfill() override { settle(Outcome::fulfilled); }
    void fail() override { settle(Outcome::failed); }

    Outcome outcome = Outcome::open;
    int settlements = 0;

private:
    void settle(Outcome settled)
    {
        outcome = settled;
        ++settlements;
    }

    QUuid m_callId;
    QDateTime m_timeout;
};
