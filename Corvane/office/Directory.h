#pragma once

#include "Corvane/office/PollingLoop.h"

#include "kit/Console.h"
#include "kit/CorvaneClient.h"
#include "kit/Phonebook.h"

#include <Halyard/time/TimerFactory.h>

#include <QObject>

#include <chrono>
#include <memory>
#include <optional>

namespace corvane {

// The office phonebook (contacts and the staff's mobiles), refreshed every five minutes while started,
// and the console's people as phonebook rows. It shows nothing and keeps no error: a failed fetch
// leaves the last phonebook in place. Main thread only.
class Directory final : public QObject {
    Q_OBJECT
    Q_PROPERTY(std::optional<kit::Phonebook> phonebook READ phonebook NOTIFY phonebookChanged)
public:
    static constexpr std::chrono::milliseconds period = std::chrono::minutes(5);

    explicit Directory(std::shared_ptr<halyard::TimerFactory> timers = halyard::TimerFactory::system(),
        std::chrono::milliseconds period = Directory::period, QObject* parent = nullptr);

    // The last phonebook fetched; none before the first, after stop() and once the server ended the loop.
    std::optional<kit::Phonebook> phonebook() const { return m_phonebook; }
    // The client of the last start(); never cleared.
    std::shared_ptr<kit::CorvaneClient> api() const { return m_api; }
    bool isPolling() const { return m_loop.isRunning(); }

    // Keeps `api` and starts polling with it unless a loop runs (which keeps its own client).
    void start(std::shared_ptr<kit::CorvaneClient> api);
    // One extra fetch, only while polling; its failures are ignored. The phonebook sheet asks for it
    // each time it opens.
    void refresh();
    // Ends polling and clears the phonebook. A refresh under way still stores its reply.
    void stop();

    // The console's people other than the user, in order, as extension rows (detail "Extension").
    static QList<kit::Phonebook::Entry> entries(const kit::Console& console);

Q_SIGNALS:
    void phonebookChanged();

private:
    QCoro::Task<> fetchOnce(std::shared_ptr<kit::CorvaneClient> api);
    void setPhonebook(std::optional<kit::Phonebook> phonebook);

    std::optional<kit::Phonebook> m_phonebook;
    std::shared_ptr<kit::CorvaneClient> m_api;
    PollingLoop<kit::Phonebook> m_loop;
};

} // namespace corvane
