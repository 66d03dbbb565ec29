/*
 * Keeps the office phonebook fresh through a PollingLoop, plus one-off fetches on request, and
 * turns a console's people into phonebook rows. Failed fetches are ignored everywhere, so the last
 * phonebook stays in place. Each replacement frees the outgoing copy on the global thread pool,
 * not on the main thread.
 */
#include "Corvane/office/Directory.h"

#include <QPointer>
#include <QThreadPool>

#include <utility>

namespace corvane {

Directory::Directory(
    std::shared_ptr<halyard::TimerFactory> timers, std::chrono::milliseconds period, QObject* parent)
    : QObject(parent)
    , m_loop(period, std::move(timers),
          {
              .fetch = [](kit::CorvaneClient& api) { return api.phonebook(); },
              .fetched = [this](kit::Phonebook phonebook) { setPhonebook(std::move(phonebook)); },
              .ended = [this]() { setPhonebook(std::nullopt); },
              .failed = [](const std::exception_ptr&) {},
          })
{
}

void Directory::start(std::shared_ptr<kit::CorvaneClient> api)
{
    m_api = api;
    m_loop.start(std::move(api));
}

void Directory::refresh()
{
    // Skipped when never started or not polling, so no new refresh begins after stop().
    if (!m_api || !m_loop.isRunning())
        return;
    fetchOnce(m_api);
}

QCoro::Task<> Directory::fetchOnce(std::shared_ptr<kit::CorvaneClient> api)
{
    const QPointer<Directory> self(this);
    try {
        kit::Phonebook phonebook = co_await api->phonebook();
        // Only the object's survival is checked: a reply that arrives after stop() is still
        // stored.
        if (self)
            setPhonebook(std::move(phonebook));
    } catch (...) {
        // The loop's next fetch tries again.
    }
}

void Directory::stop()
{
    m_loop.stop();
    setPhonebook(std::nullopt);
}

QList<kit::Phonebook::Entry> Directory::entries(const kit::Console& console)
{
    QList<kit::Phonebook::Entry> entries;
    for (const kit::Console::Person& person : console.people) {
        if (!person.me) {
            entries.append(kit::Phonebook::Entry(kit::Phonebook::Entry::Kind::extension, person.name,
                QStringLiteral("Extension"), person.number));
        }
    }
    return entries;
}

void Directory::setPhonebook(std::optional<kit::Phonebook> phonebook)
{
    // Compared before swapping. On a change, the old value ends up in `phonebook`; when the two
    // are equal, the fresh copy stays there and is the one freed.
    const bool changed = m_phonebook != phonebook;
    if (changed)
        std::swap(m_phonebook, phonebook);
    // The phonebook that goes (the old one, or a fresh one equal to it) is freed on a worker thread: a
    // large office's rows take tens of milliseconds to free.
    if (phonebook)
        QThreadPool::globalInstance()->start([doomed = std::move(phonebook)]() {});
    if (changed)
        Q_EMIT phonebookChanged();
}

} // namespace corvane
