/*
 * Builds the quiet phone environment and the unlinked client used across the shell tests, and
 * drives the ShellOnSimulator fixture. SetUp builds the root model on an in-memory client with the
 * base fixture's environment. linkByCode and linkReady link that model against the simulator's
 * PBX. serverSays scripts the PBX's calls/current reply and steps virtual time until the phone's
 * status watch reports it. TearDown closes every top-level window and flushes deferred deletions
 * before the model is dropped.
 */
#include "ShellFixture.h"

#include "kit/MemoryTokenStore.h"
#include "kit/NetworkTransport.h"
#include "support/RunTask.h"

#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

corvane::Phone::Environment quietPhone()
{
    // One manual timer factory serves as the media timers, the network monitor's timers and the
    // clock, so a single advance moves all three together.
    auto timers = std::make_shared<ManualTimerFactory>();
    corvane::Phone::Environment environment;
    environment.voice.media.engine = std::make_shared<halyard::test::FakePeerConnectionFactory>();
    environment.voice.media.timers = timers;
    environment.voice.media.toneOutput = halyard::AudioPlayer::Output::Discard;
    environment.voice.networkMonitor = std::make_shared<halyard::NetworkMonitor>(
        std::make_unique<ScriptedNetworkPath>(), QUrl(QStringLiteral("http://127.0.0.1:9/")), timers);
    environment.server = halyard::TxServerConfiguration(
        QUrl(QStringLiteral("ws://127.0.0.1:9")), QList<halyard::IceServer> {});
    environment.clock = timers;
    environment.notifier = std::make_shared<FakeNotifier>();
    environment.windows = std::make_shared<FakeWindows>();
    environment.microphone = std::make_shared<FakeMicrophone>();
    return environment;
}

std::shared_ptr<kit::CorvaneClient> unlinkedClient()
{
    return std::make_shared<kit::CorvaneClient>(std::make_unique<kit::NetworkTransport>(),
        std::make_unique<kit::MemoryTokenStore>(), &QDateTime::currentDateTimeUtc);
}

void ShellOnSimulator::SetUp()
{
    PhoneFixture::SetUp();
    // Counted before the model exists, so a test can tell the devices its own linking enrolled
    // from those already there.
    devicesBefore = pbx.devices().size();
    model = std::make_unique<corvane::AppModel>(unlinkedClient(), notifier, environment());
}

void ShellOnSimulator::TearDown()
{
    for (QWidget* window : QApplication::topLevelWidgets())
        window->close();
    // Closing only posts the deletions; flushing DeferredDelete here makes the windows go before
    // model.reset() below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    model.reset();
}

void ShellOnSimulator::useRealEngine()
{
    // Replaces the model SetUp built. The notifier is the same; only the environment differs.
    model = std::make_unique<corvane::AppModel>(unlinkedClient(), notifier, realEnvironment());
    officeCalls = std::make_unique<OfficeCalls>(gateway, office);
    gateway.farEnd().ringMs = 100;
}

void ShellOnSimulator::linkByCode()
{
    // support::run waits for the link task to finish before the assertions read the state.
    support::run(model->link(pbx.url().toString(), pbx.issueEnrollmentCode()));
    ASSERT_TRUE(model->state().isLinked());
    ASSERT_TRUE(model->state().me.has_value());
}

void ShellOnSimulator::linkReady()
{
    linkByCode();
    ASSERT_TRUE(waitFor([this]() { return model->phone().status() == Status::ready(); }))
        << "the line never got ready";
}

void ShellOnSimulator::serverSays(const kit::CallStatus& status)
{
    // From here on every GET of calls/current answers 200 with a compact {"call": status} body.
    pbx.failures().fail(QStringLiteral("GET"), QStringLiteral("calls/current"),
        {200,
            QJsonDocument(QJsonObject {{QStringLiteral("call"), status.toJson()}})
                .toJson(QJsonDocument::Compact),
            -1});
    // One watch period at a time, each given the real time its request takes: virtual time that ran on
    // while the reply was on its way would wake the voice client's own watch of a quiet gateway.
    bool seen = false;
    // There are at most three periods. Each advances virtual time by one watch period and then
    // gives the real request up to 2 s, stopping at the first that shows status.
    for (int period = 0; period < 3 && !seen; ++period) {
        timers->advance(Phone::watchPeriod.count());
        seen = QTest::qWaitFor([this, &status]() { return model->phone().server() == status; }, 2000);
    }
    EXPECT_TRUE(seen) << "the phone never saw the server's word";
}
