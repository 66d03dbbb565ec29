// corvane-pbx-bench: figures of the PBX client on 127.0.0.1, printed as medians and maxima.
//
// How long the main thread (the window's) is held up while the app's phonebook model loads a new
// phonebook, for offices of growing size, against how long reading that phonebook would take on the
// main thread; the memory the process holds as the largest phonebook is reloaded; what a 300 MB reply
// to "GET calls/current" costs: the time to the client's refusal, the main thread's longest block and
// the memory it takes; and the same for playing a voicemail message of 64 MiB, streamed without a
// length, from the click to its sound. Name cases (phonebook, reloads, huge, voicemail) to run only them.
#include "BenchStatistics.h"
#include "CannedPbx.h"
#include "EventLoop.h"
#include "ProcessProbe.h"
#include "StallMeter.h"

#include "PcmWav.h"

#include "Corvane/office/Directory.h"
#include "Corvane/office/Mailbox.h"
#include "kit/CorvaneClient.h"
#include "kit/MemoryTokenStore.h"
#include "kit/NetworkTransport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QTextStream>
#include <QThread>
#include <QThreadPool>

#include <exception>
#include <memory>
#include <optional>

namespace {

constexpr int kRounds = 7;
const QList<int> kContactCounts {5000, 20000, 100000};
constexpr qint64 kHugeReply = 300LL * 1000 * 1000;
constexpr int kLoadTimeoutMs = 30000;
// How often the main thread's event loop is looked in on while a figure is measured.
constexpr int kTickMs = 1;

void print(const QString& line)
{
    static QTextStream out(stdout);
    out << line << Qt::endl;
}

// A figure's row, with the largest of the few rounds; the labels are longer than the shared name column.
QString roundsRow(const QString& label, const QList<double>& samples)
{
    return row(QStringLiteral("  %1").arg(label, -58), summarize(samples), 1, Spread::max);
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
    print(QStringLiteral("%1 %2 %3 %4")
              .arg(QStringLiteral("phonebook (ms)"), -60)
              .arg(QStringLiteral("median"), 9)
              .arg(QStringLiteral("max"), 9)
              .arg(QStringLiteral("samples"), 8));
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

        CannedPbx* pbx = CannedPbx::start({{QStringLiteral("GET phonebook"), {bodies, 0, false, {}}}});
        corvane::Directory directory;
        // When each new phonebook reached the model, in ns: the wait below looks in only now and then.
        QElapsedTimer clock;
        clock.start();
        QList<qint64> changedAt;
        QObject::connect(&directory, &corvane::Directory::phonebookChanged, &directory,
            [&changedAt, &clock]() { changedAt.append(clock.nsecsElapsed()); });
        directory.start(clientOf(*pbx));
        QList<double> toRecord;
        QList<double> waits;
        QList<double> works;
        bool loaded = runUntil([&changedAt]() { return changedAt.size() == 1; }, kLoadTimeoutMs);
        for (int round = 0; loaded && round < kRounds; ++round) {
            StallMeter meter(kTickMs);
            const qint64 asked = clock.nsecsElapsed();
            directory.refresh();
            loaded
                = runUntil([&changedAt, round]() { return changedAt.size() == round + 2; }, kLoadTimeoutMs);
            if (loaded)
                toRecord.append(double(changedAt.last() - asked) / 1e6);
            works.append(meter.longestWorkMs());
            waits.append(meter.longestGapMs());
        }
        directory.stop();
        CannedPbx::stop(pbx);
        if (!loaded) {
            print(QStringLiteral("  the phonebook did not load"));
            continue;
        }
        print(roundsRow(QStringLiteral("reading it, were it read on the main thread"), onMainThread));
        print(roundsRow(QStringLiteral("refresh to the model's new phonebook"), toRecord));
        print(roundsRow(QStringLiteral("main thread meanwhile: longest work between two ticks"), works));
        print(roundsRow(QStringLiteral("main thread meanwhile: longest wait between two ticks"), waits));
    }
}

// The phonebook of the largest office reloaded by the app's phonebook model, each time a new one, with
// the memory the process holds as it is (the allocator's free memory included): the freed phonebooks
// must be reused, not piled up.
void phonebookReloads()
{
    constexpr int contacts = 100000;
    constexpr int reloads = 10;
    print(QString());
    print(QStringLiteral("a phonebook of %1 contacts reloaded %2 times").arg(contacts).arg(reloads));
    QList<QByteArray> bodies;
    for (int variant = 0; variant < 2; ++variant) {
        kit::Phonebook phonebook = phonebookOf(contacts);
        phonebook.contacts.first().note += QString::number(variant);
        bodies.append(QJsonDocument(phonebook.toJson()).toJson(QJsonDocument::Compact));
    }
    CannedPbx* pbx = CannedPbx::start({{QStringLiteral("GET phonebook"), {bodies, 0, false, {}}}});
    // Without what making the bodies left free.
    const double start = process::residentMegabytes();
    QList<double> resident;
    {
        corvane::Directory directory;
        int changes = 0;
        QObject::connect(
            &directory, &corvane::Directory::phonebookChanged, &directory, [&changes]() { ++changes; });
        directory.start(clientOf(*pbx));
        for (int load = 0; load <= reloads; ++load) {
            if (load > 0) {
                // The process's shared pool has some of its threads busy at any time (the app's other
                // models use it too): here a different number at each reload, so that work put on that
                // pool lands on a different thread each time.
                for (int busy = 0; busy < load % QThreadPool::globalInstance()->maxThreadCount(); ++busy)
                    QThreadPool::globalInstance()->start([]() { QThread::msleep(150); });
                directory.refresh();
            }
            if (!runUntil([&changes, load]() { return changes == load + 1; }, kLoadTimeoutMs)) {
                print(QStringLiteral("  the phonebook did not load"));
                break;
            }
            // The phonebook it replaced is freed on a worker: a moment for it.
            runFor(300);
            resident.append(process::residentMegabytesAsIs());
        }
        directory.stop();
    }
    CannedPbx::stop(pbx);
    if (resident.size() != reloads + 1)
        return;
    const auto figure = [](const QString& label, double value) {
        return row(QStringLiteral("  %1").arg(label, -58), value);
    };
    print(figure(QStringLiteral("resident memory before (MB)"), start));
    print(figure(QStringLiteral("resident memory after the first load (MB)"), resident.first()));
    print(figure(QStringLiteral("resident memory after %1 reloads (MB)").arg(reloads), resident.last()));
    print(figure(QStringLiteral("after %1 reloads / after the first").arg(reloads),
        resident.last() / resident.first()));
    QStringList each;
    for (const double megabytes : resident)
        each.append(QString::number(megabytes, 'f', 0));
    print(QStringLiteral("  after each load (MB): ") + each.join(QLatin1Char(' ')));
}

// A reply of 300 MB to the current call, as a broken or hostile PBX might send.
void hugeReplies()
{
    print(QString());
    print(QStringLiteral("a 300 MB reply to GET calls/current"));
    for (const bool announced : {true, false}) {
        CannedPbx* pbx
            = CannedPbx::start({{QStringLiteral("GET calls/current"), {{}, kHugeReply, announced, {}}}});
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
            // The start as the allocator leaves it, with the free memory it keeps for the reply to reuse.
            process::resetPeakResident();
            const double before = process::peakResidentMegabytes();
            StallMeter meter(kTickMs);
            QElapsedTimer fetching;
            fetching.start();
            finish(client->currentCall(), error);
            refused.append(double(fetching.nsecsElapsed()) / 1e6);
            works.append(meter.longestWorkMs());
            waits.append(meter.longestGapMs());
            peaks.append(process::peakResidentMegabytes() - before);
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
        print(roundsRow(QStringLiteral("time to the refusal (ms)"), refused));
        print(roundsRow(QStringLiteral("main thread: longest work between two ticks (ms)"), works));
        print(roundsRow(QStringLiteral("main thread: longest wait between two ticks (ms)"), waits));
        print(roundsRow(QStringLiteral("peak resident memory above the start (MB)"), peaks));
        if (!allRefused)
            print(QStringLiteral("  some replies were not refused as bad replies"));
    }
}

// The start of a WAV file of 16-bit mono PCM at 8 kHz, `size` bytes long in all.
QByteArray wavHead(qint64 size)
{
    const std::vector<unsigned char> empty = pcmWav({}, 8000);
    QByteArray head(reinterpret_cast<const char*>(empty.data()), qsizetype(empty.size()));
    const auto put = [&head](int at, quint32 value) {
        for (int i = 0; i < 4; ++i)
            head[at + i] = char((value >> (8 * i)) & 0xff);
    };
    put(4, quint32(size - 8));
    put(40, quint32(size - head.size()));
    return head;
}

// A message as long as a message's audio may be, streamed without its length, played through the app's
// voicemail model (into a silent output): from the click to its sound.
void voicemailAudio()
{
    print(QString());
    print(QStringLiteral("a voicemail message of %1 MiB, streamed without a length, played")
              .arg(kit::ReplyLimit::audio >> 20));
    const qint64 size = kit::ReplyLimit::audio;
    CannedPbx* pbx = CannedPbx::start(
        {{QStringLiteral("GET voicemail/messages/m-1/audio"), {{}, size, false, wavHead(size)}}});
    corvane::Mailbox mailbox(
        halyard::TimerFactory::system(), corvane::Mailbox::period, halyard::AudioPlayer::Output::Discard);
    mailbox.start(clientOf(*pbx));
    kit::Voicemail::Message message;
    message.id = QStringLiteral("m-1");
    QList<double> toSound;
    QList<double> works;
    QList<double> waits;
    QList<double> peaks;
    bool played = true;
    for (int round = 0; played && round < kRounds; ++round) {
        process::resetPeakResident();
        const double before = process::peakResidentMegabytes();
        StallMeter meter(kTickMs);
        QElapsedTimer clicked;
        clicked.start();
        mailbox.play(message);
        played = runUntil([&mailbox]() { return mailbox.hasPlayer() || !mailbox.playing(); }, kLoadTimeoutMs)
            && mailbox.hasPlayer();
        toSound.append(double(clicked.nsecsElapsed()) / 1e6);
        works.append(meter.longestWorkMs());
        waits.append(meter.longestGapMs());
        peaks.append(process::peakResidentMegabytes() - before);
        mailbox.stopPlayback();
        // What the round let go is freed, on whatever thread, before the next one is measured.
        runFor(200);
    }
    mailbox.stop();
    CannedPbx::stop(pbx);
    if (!played) {
        print(QStringLiteral("  the message did not play: ") + mailbox.problem().value_or(QString()));
        return;
    }
    print(roundsRow(QStringLiteral("click to sound (ms)"), toSound));
    print(roundsRow(QStringLiteral("main thread: longest work between two ticks (ms)"), works));
    print(roundsRow(QStringLiteral("main thread: longest wait between two ticks (ms)"), waits));
    print(roundsRow(QStringLiteral("peak resident memory above the start (MB)"), peaks));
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
    // Cases named on the command line run alone; none named, all run.
    const QStringList named = app.arguments().mid(1);
    const auto wanted = [&named](const QString& name) { return named.isEmpty() || named.contains(name); };
    if (wanted(QStringLiteral("phonebook")))
        phonebooks();
    if (wanted(QStringLiteral("reloads")))
        phonebookReloads();
    if (wanted(QStringLiteral("huge")))
        hugeReplies();
    if (wanted(QStringLiteral("voicemail")))
        voicemailAudio();
    return 0;
}
