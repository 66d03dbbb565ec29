// corvane-pbx-bench: figures of the PBX client on 127.0.0.1, printed as medians and maxima.
//
// How long the main thread (the window's) is held up while the app's phonebook model loads a new
// phonebook, for offices of growing size, against how long reading that phonebook would take on the
// main thread; and what a 300 MB reply to "GET calls/current" costs: the time to the client's refusal,
// the main thread's longest block and the memory it takes.
#include "CannedPbx.h"

#include "Corvane/office/Directory.h"
#include "kit/CorvaneClient.h"
#include "kit/MemoryTokenStore.h"
#include "kit/NetworkTransport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <ctime>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace {

constexpr int kRounds = 7;
const QList<int> kContactCounts {5000, 20000, 100000};
constexpr qint64 kHugeReply = 300LL * 1000 * 1000;

void print(const QString& line)
{
    static QTextStream out(stdout);
    out << line << Qt::endl;
}

struct Summary {
    double median = 0;
    double max = 0;
};

Summary summarize(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? Summary {} : Summary {values.at(values.size() / 2), values.last()};
}

QString row(const QString& label, const Summary& summary)
{
    return QStringLiteral("  %1 %2 %3")
        .arg(label, -58)
        .arg(summary.median, 9, 'f', 1)
        .arg(summary.max, 9, 'f', 1);
}

// Runs `task` to its end in a local event loop; its value, or none when it threw (its error kept).
template <typename T> std::optional<T> finish(QCoro::Task<T> task, std::exception_ptr& error)
{
    struct State {
        std::optional<T> value;
        std::exception_ptr error;
        bool done = false;
        QEventLoop loop;
    };
    auto state = std::make_shared<State>();
    [](QCoro::Task<T> running, std::shared_ptr<State> into) -> QCoro::Task<> {
        try {
            into->value.emplace(co_await running);
        } catch (...) {
            into->error = std::current_exception();
        }
        into->done = true;
        into->loop.quit();
    }(std::move(task), state);
    if (!state->done)
        state->loop.exec();
    error = state->error;
    return std::move(state->value);
}

// Runs the event loop until `done` holds; false when that takes half a minute.
bool runUntil(const std::function<bool()>& done)
{
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() > 30000)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

// The main thread's CPU time now, in ms.
double mainThreadCpuMs()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Watches the main thread through a 1 ms timer while it lives: the longest time between two ticks
// (the longest the window would have waited), and the most CPU time the main thread used between two
// ticks (its longest piece of work; on a busy machine the first also counts time the thread waited
// for a core).
class MainThreadProbe {
public:
    MainThreadProbe()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this]() { tick(); });
        m_sinceTick.start();
        m_cpuAtTick = mainThreadCpuMs();
        m_timer.start();
    }

    // Both in ms, up to now.
    double longestWait()
    {
        tick();
        return m_longestWait;
    }
    double longestWork()
    {
        tick();
        return m_longestWork;
    }

private:
    void tick()
    {
        const double cpu = mainThreadCpuMs();
        m_longestWait = std::max(m_longestWait, double(m_sinceTick.nsecsElapsed()) / 1e6);
        m_longestWork = std::max(m_longestWork, cpu - m_cpuAtTick);
        m_sinceTick.restart();
        m_cpuAtTick = cpu;
    }

    QTimer m_timer;
    QElapsedTimer m_sinceTick;
    double m_cpuAtTick = 0;
    double m_longestWait = 0;
    double m_longestWork = 0;
};

// From /proc/self/status, in MB.
double statusMegabytes(const QByteArray& key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(key + ':'))
            return line.mid(key.size() + 1).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

// Starts the peak resident size (VmHWM) over from the present size.
void resetPeakMemory()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

std::shared_ptr<kit::CorvaneClient> clientOf(const CannedPbx& pbx)
{
    return std::make_shared<kit::CorvaneClient>(std::make_unique<kit::NetworkTransport>(),
        std::make_unique<kit::MemoryTokenStore>(kit::LinkedDevice {pbx.url(), QStringLiteral("dev-1"), "r"}),
        []() { return QDateTime::currentDateTimeUtc(); });
}

kit::Phonebook phonebookOf(int contacts)
{
    kit::Phonebook phonebook;
    for (int i = 0; i < contacts; ++i) {
        phonebook.contacts.append(
            {QStringLiteral("c-%1").arg(i), QStringLiteral("Contact %1 Lee-Marchetti").arg(i),
                QStringLiteral("+1555%1").arg(i, 7, 10, QLatin1Char('0')),
                QStringLiteral("Accounts payable, Acme Corporation")});
    }
    for (int i = 0; i < contacts / 10; ++i) {
        phonebook.staff.append({QStringLiteral("Staff member %1").arg(i), QString::number(1000 + i),
            QStringLiteral("+1666%1").arg(i, 7, 10, QLatin1Char('0'))});
    }
    return phonebook;
}

// The app's phonebook model refreshed `kRounds` times over, each time with a phonebook that differs
// from the one it holds (one contact's note), as the phonebook sheet asks when it opens.
void phonebooks()
{
    print(
        QStringLiteral("%1 %2 %3").arg(QStringLiteral("phonebook (ms)"), -60).arg("median", 9).arg("max", 9));
    for (int contacts : kContactCounts) {
        QList<QByteArray> bodies;
        for (int variant = 0; variant < 2; ++variant) {
            kit::Phonebook phonebook = phonebookOf(contacts);
            phonebook.contacts.first().note += QString::number(variant);
            bodies.append(QJsonDocument(phonebook.toJson()).toJson(QJsonDocument::Compact));
        }
        print(QStringLiteral("%1 contacts and %2 staff, %3 MB")
                  .arg(contacts)
                  .arg(contacts / 10)
                  .arg(double(bodies.first().size()) / 1e6, 0, 'f', 1));

        QList<double> onMainThread;
        for (int round = 0; round < kRounds; ++round) {
            QElapsedTimer reading;
            reading.start();
            const kit::Phonebook read = kit::json::decode<kit::Phonebook>(bodies.first());
            onMainThread.append(double(reading.nsecsElapsed()) / 1e6);
        }

        CannedPbx* pbx = CannedPbx::start({{QStringLiteral("GET phonebook"), {bodies}}});
        corvane::Directory directory;
        int changes = 0;
        QObject::connect(
            &directory, &corvane::Directory::phonebookChanged, &directory, [&changes]() { ++changes; });
        directory.start(clientOf(*pbx));
        QList<double> toRecord;
        QList<double> waits;
        QList<double> works;
        bool loaded = runUntil([&changes]() { return changes == 1; });
        for (int round = 0; loaded && round < kRounds; ++round) {
            MainThreadProbe probe;
            QElapsedTimer fetching;
            fetching.start();
            directory.refresh();
            loaded = runUntil([&changes, round]() { return changes == round + 2; });
            toRecord.append(double(fetching.nsecsElapsed()) / 1e6);
            works.append(probe.longestWork());
            waits.append(probe.longestWait());
        }
        directory.stop();
        CannedPbx::stop(pbx);
        if (!loaded) {
            print(QStringLiteral("  the phonebook did not load"));
            continue;
        }
        print(row(QStringLiteral("reading it, were it read on the main thread"), summarize(onMainThread)));
        print(row(QStringLiteral("refresh to the model's new phonebook"), summarize(toRecord)));
        print(row(QStringLiteral("main thread meanwhile: longest work between two ticks"), summarize(works)));
        print(row(QStringLiteral("main thread meanwhile: longest wait between two ticks"), summarize(waits)));
    }
}

// A reply of 300 MB to the current call, as a broken or hostile PBX might send.
void hugeReplies()
{
    print(QString());
    print(QStringLiteral("a 300 MB reply to GET calls/current"));
    for (const bool announced : {true, false}) {
        CannedPbx* pbx
            = CannedPbx::start({{QStringLiteral("GET calls/current"), {{}, kHugeReply, announced}}});
        const std::shared_ptr<kit::CorvaneClient> client = clientOf(*pbx);
        // The token refresh and the connection first, so that only the reply is measured.
        std::exception_ptr error;
        finish(client->voiceToken(), error);
        QList<double> refused;
        QList<double> works;
        QList<double> waits;
        QList<double> peaks;
        bool allRefused = true;
        for (int round = 0; round < kRounds; ++round) {
            const double before = statusMegabytes("VmRSS");
            resetPeakMemory();
            MainThreadProbe probe;
            QElapsedTimer fetching;
            fetching.start();
            finish(client->currentCall(), error);
            refused.append(double(fetching.nsecsElapsed()) / 1e6);
            works.append(probe.longestWork());
            waits.append(probe.longestWait());
            peaks.append(statusMegabytes("VmHWM") - before);
            try {
                if (error)
                    std::rethrow_exception(error);
                allRefused = false;
            } catch (const kit::CorvaneError& refusal) {
                allRefused = allRefused && refusal == kit::CorvaneError::badReply();
            } catch (...) {
                allRefused = false;
            }
        }
        CannedPbx::stop(pbx);
        print(announced ? QStringLiteral("with its length announced")
                        : QStringLiteral("without a length, streamed"));
        print(row(QStringLiteral("time to the refusal (ms)"), summarize(refused)));
        print(row(QStringLiteral("main thread: longest work between two ticks (ms)"), summarize(works)));
        print(row(QStringLiteral("main thread: longest wait between two ticks (ms)"), summarize(waits)));
        print(row(QStringLiteral("peak resident memory above the start (MB)"), summarize(peaks)));
        if (!allRefused)
            print(QStringLiteral("  some replies were not refused as bad replies"));
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    print(QStringLiteral("corvane-pbx-bench: the PBX client against a PBX on 127.0.0.1; %1 rounds each")
              .arg(kRounds));
    print(QStringLiteral("replies may hold: a record %1 MiB, a list %2 MiB, a message's audio %3 MiB")
              .arg(kit::ReplyLimit::record >> 20)
              .arg(kit::ReplyLimit::list >> 20)
              .arg(kit::ReplyLimit::audio >> 20));
    print(QString());
    phonebooks();
    hugeReplies();
    return 0;
}
