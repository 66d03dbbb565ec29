/*
 * Keeps notices in memory. post drops any notice with the same identifier and appends the new one,
 * so a repost moves to the end. remove and removeAll drop notices and also log their calls, which
 * lets tests see withdrawals even when nothing matched.
 */
#pragma once

#include "Corvane/phone/Notifier.h"

// Notifications kept in memory, for models tested without a desktop.
class FakeNotifier final : public corvane::Notifier {
public:
    void post(const corvane::Notice& notice) override
    {
        m_shown.removeIf(
            [&notice](const corvane::Notice& shown) { return shown.identifier == notice.identifier; });
        m_shown.append(notice);
    }
    QList<corvane::Notice> delivered() const override { return m_shown; }
    void remove(const QStringList& identifiers) override
    {
        // The call is logged before filtering, so an empty list still counts as a call.
        m_removeCalls.append(identifiers);
        m_shown.removeIf([&identifiers](const corvane::Notice& notice) {
            return identifiers.contains(notice.identifier);
        });
    }
    void removeAll() override
    {
        ++m_removeAllCalls;
        m_shown.clear();
    }

    // Every remove() call, with the identifiers it named.
    const QList<QStringList>& removeCalls() const { return m_removeCalls; }
    int removeAllCalls() const { return m_removeAllCalls; }

private:
    QList<corvane::Notice> m_shown;
    QList<QStringList> m_removeCalls;
    int m_removeAllCalls = 0;
};
