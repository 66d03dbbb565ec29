// corvane-screen-bench: the office console screen for an office of 20, 100 and 300 staff, printed as
// medians and 95th percentiles in milliseconds: how long it takes to come on screen, and how long it
// takes to follow one change (one colleague's presence, a call that starts ringing, the phone taking a
// call) until its layout has settled. Offscreen, with the console served from memory.
#include "BenchStatistics.h"
#include "ConsoleFeed.h"

#include "Corvane/office/Board.h"
#include "Corvane/ui/ConsoleView.h"
#include "Corvane/ui/PhoneControls.h"

#include "kit/CorvaneClient.h"
#include "kit/MemoryTokenStore.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollArea>
#include <QTextStream>
#include <QVBoxLayout>

namespace {

constexpr int kChanges = 40;
constexpr int kShows = 8;
const QList<int> kStaff {20, 100, 300};

void print(const QString& line)
{
    static QTextStream out(stdout);
    out << line << Qt::endl;
}

// A phone that is ready, and takes a call when the benchmark says so.
class ReadyPhone final : public corvane::ui::PhoneControls {
public:
    bool isReady() const override { return true; }
    std::optional<ShownCall> call() const override { return m_call; }
    bool hasVoiceCall() const override { return m_call.has_value(); }
    bool canControl() const override { return m_call.has_value(); }
    void expectCallUntil(const QDateTime&) override { }
    void dial(const QString&, const QString&) override { }
    void transfer(const QString&, bool) override { }

    void setInCall(bool inCall)
    {
        m_call = inCall ? std::optional(ShownCall {QUuid::createUuid(), false, false, {}, {}, {}})
                        : std::nullopt;
        Q_EMIT changed();
    }

private:
    std::optional<ShownCall> m_call;
};

kit::Console::Call call(const QString& id, const QString& caller, const QString& forWhom, int ago)
{
    kit::Console::Call call;
    call.id = id;
    call.caller = caller;
    call.number = QStringLiteral("+1555010%1").arg(id.size());
    call.forWhom = forWhom;
    call.since = QDateTime::currentDateTimeUtc().addSecs(-ago);
    return call;
}

// An office of `staff` people with a few calls ringing, on a call and parked.
kit::Console office(int staff)
{
    static const char* const kinds[] = {"available", "oncall", "held", "ringing", "dnd", "offline"};
    kit::Console console;
    console.mine = {QStringLiteral("200"), QStringLiteral("Alex Morgan"), true};
    console.ringing
        = {call(QStringLiteral("c1"), QStringLiteral("Harbour Freight"), QStringLiteral("Reception"), 12),
            call(QStringLiteral("c2"), QStringLiteral("Jordan Reyes"), QStringLiteral("Sales queue"), 40)};
    console.talking
        = {call(QStringLiteral("c3"), QStringLiteral("Pat Lee"), QStringLiteral("Blair Chen"), 95)};
    kit::Console::Call parked
        = call(QStringLiteral("c4"), QStringLiteral("Sam Ortiz"), QStringLiteral("Blair Chen"), 300);
    parked.slot = QStringLiteral("701");
    parked.recallAt = QDateTime::currentDateTimeUtc().addSecs(60);
    console.parked = {parked};
    for (int i = 0; i < staff; ++i) {
        kit::Console::Person person;
        person.number = QString::number(200 + i);
        person.name = QStringLiteral("Colleague %1").arg(i);
        person.kind = QString::fromLatin1(kinds[i % 6]);
        person.detail = i % 3 ? QStringLiteral("On a call with a customer about an order") : QString();
        person.newMessages = i % 4;
        person.me = i == 0;
        person.app = i % 2 == 0;
        console.people.append(person);
        console.targets.append({person.number, person.name});
    }
    return console;
}

// The console screen as the linked screen shows it: in a scrolling column of a window.
struct Screen {
    Screen(corvane::Board& board, ReadyPhone& phone)
    {
        area.setWidgetResizable(true);
        auto* inner = new QWidget;
        auto* column = new QVBoxLayout(inner);
        column->setContentsMargins(24, 24, 24, 24);
        view = new corvane::ui::ConsoleView(board, phone, {}, inner);
        column->addWidget(view);
        column->addStretch(1);
        area.setWidget(inner);
        area.resize(1000, 700);
    }
    QScrollArea area;
    corvane::ui::ConsoleView* view;
};

// Lets layouts and deferred deletes run, as the event loop does before the next paint.
void settle()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::sendPostedEvents();
}

class Bench {
public:
    explicit Bench(int staff)
        : m_staff(staff)
        , m_snapshot(std::make_shared<ConsoleFeed::Snapshot>(ConsoleFeed::Snapshot {office(staff)}))
        , m_client(std::make_shared<kit::CorvaneClient>(std::make_unique<ConsoleFeed>(m_snapshot),
              std::make_unique<kit::MemoryTokenStore>(
                  kit::LinkedDevice {QStringLiteral("https://pbx.example.com"), QStringLiteral("dev-1"),
                      QStringLiteral("refresh-0")}),
              &QDateTime::currentDateTimeUtc))
        , m_board(halyard::TimerFactory::system(), std::chrono::milliseconds(5))
    {
        m_board.start(m_client);
        waitUntil([this]() { return m_board.console().has_value(); });
    }

    QList<double> shows()
    {
        QList<double> samples;
        for (int i = 0; i < kShows; ++i) {
            QElapsedTimer clock;
            clock.start();
            Screen screen(m_board, m_phone);
            screen.area.show();
            settle();
            samples.append(double(clock.nsecsElapsed()) / 1e6);
        }
        return samples;
    }

    // One colleague after another changes presence.
    QList<double> presenceChanges()
    {
        return changes([this](int i) {
            kit::Console::Person& person = m_snapshot->console.people[1 + i % (m_staff - 1)];
            person.kind = person.kind == QLatin1String("available") ? QStringLiteral("oncall")
                                                                    : QStringLiteral("available");
        });
    }

    // A call starts ringing, then stops again.
    QList<double> ringingChanges()
    {
        return changes([this](int i) {
            QList<kit::Console::Call>& ringing = m_snapshot->console.ringing;
            if (i % 2 == 0)
                ringing.append(call(QStringLiteral("r%1").arg(i), QStringLiteral("Caller %1").arg(i),
                    QStringLiteral("Reception"), 0));
            else
                ringing.removeLast();
        });
    }

    // The phone takes a call and ends it: every colleague's call button turns to a transfer menu and back.
    QList<double> phoneChanges()
    {
        Screen screen(m_board, m_phone);
        screen.area.show();
        settle();
        QList<double> samples;
        for (int i = 0; i < kChanges; ++i) {
            QElapsedTimer clock;
            clock.start();
            m_phone.setInCall(i % 2 == 0);
            settle();
            samples.append(double(clock.nsecsElapsed()) / 1e6);
        }
        m_phone.setInCall(false);
        return samples;
    }

private:
    static void waitUntil(const std::function<bool()>& done)
    {
        while (!done())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }

    // Applies `change` to the served console, waits for the board to fetch it, and times the screen
    // from the board's signal until it has settled.
    QList<double> changes(const std::function<void(int)>& change)
    {
        QElapsedTimer clock;
        // Connected before the screen is made: runs before the screen's own handlers.
        const QMetaObject::Connection started
            = QObject::connect(&m_board, &corvane::Board::consoleChanged, [&clock]() { clock.start(); });
        Screen screen(m_board, m_phone);
        screen.area.show();
        settle();
        bool handled = false;
        const QMetaObject::Connection ended
            = QObject::connect(&m_board, &corvane::Board::consoleChanged, [&handled]() { handled = true; });
        QList<double> samples;
        for (int i = 0; i < kChanges; ++i) {
            handled = false;
            change(i);
            waitUntil([&handled]() { return handled; });
            settle();
            samples.append(double(clock.nsecsElapsed()) / 1e6);
        }
        QObject::disconnect(started);
        QObject::disconnect(ended);
        return samples;
    }

    int m_staff;
    std::shared_ptr<ConsoleFeed::Snapshot> m_snapshot;
    std::shared_ptr<kit::CorvaneClient> m_client;
    corvane::Board m_board;
    ReadyPhone m_phone;
};

} // namespace

int main(int argc, char** argv)
{
    // Drawn into memory: the figures do not depend on a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    print(QStringLiteral("%1 %2 %3 %4")
              .arg(QStringLiteral("console screen (ms)"), -46)
              .arg(QStringLiteral("median"), 9)
              .arg(QStringLiteral("p95"), 9)
              .arg(QStringLiteral("samples"), 8));
    for (const int staff : kStaff) {
        Bench bench(staff);
        const QString office = QStringLiteral("%1 staff: ").arg(staff);
        print(row(office + QStringLiteral("comes on screen"), summarize(bench.shows()), 2));
        print(
            row(office + QStringLiteral("one colleague's presence"), summarize(bench.presenceChanges()), 2));
        print(row(office + QStringLiteral("a call rings or stops"), summarize(bench.ringingChanges()), 2));
        print(row(office + QStringLiteral("the phone takes a call"), summarize(bench.phoneChanges()), 2));
    }
    return 0;
}
