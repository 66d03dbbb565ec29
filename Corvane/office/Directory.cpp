#include "Corvane/office/Directory.h"

#include "Corvane/common/Notifying.h"

#include <QPointer>

namespace corvane {

Directory::Directory(
    std::shared_ptr<halyard::TimerFactory> timers, std::chrono::milliseconds period, QObject* parent)
    : QObject(parent)
    , m_loop(period, std::move(timers),
          {
              .fetch = [](kit::CorvaneClient& api) { return api.phonebook(); },
              .fetched = [this](kit::Phonebook phonebook) { setPhonebook(phonebook); },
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
    if (!m_api || !m_loop.isRunning())
        return;
    fetchOnce(m_api);
}

QCoro::Task<> Directory::fetchOnce(std::shared_ptr<kit::CorvaneClient> api)
{
    const QPointer<Directory> self(this);
    try {
        const kit::Phonebook phonebook = co_await api->phonebook();
        if (self)
            setPhonebook(phonebook);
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

void Directory::setPhonebook(const std::optional<kit::Phonebook>& phonebook)
{
    assignNotifying(this, m_phonebook, phonebook, &Directory::phonebookChanged);
}

} // namespace corvane
