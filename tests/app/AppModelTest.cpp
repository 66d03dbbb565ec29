// The root model: start-up, linking by a typed or an opened link, the question an opened link waits
// on, unlinking, and the texts of every failure, against corvane-sim and against a scripted server.
#include "FakeNotifier.h"
#include "FakeSystemCalls.h"
#include "FakeTransport.h"
#include "ShellFixture.h"

#include "Corvane/app/AppModel.h"
#include "Corvane/phone/SystemCalls.h"

#include "kit/KeychainError.h"
#include "kit/KeychainTokenStore.h"
#include "kit/MemoryTokenStore.h"
#include "kit/NetworkTransport.h"
#include "kit/TransportError.h"
#include "support/PrivateSecretService.h"
#include "support/QtPrinters.h"
#include "support/RunTask.h"

#include <QSignalSpy>
#include <QSysInfo>
#include <QTcpServer>
#include <QTest>

#include <gtest/gtest.h>

namespace corvane {

// gtest finds this by argument-dependent lookup in the model's namespace, so a failed comparison
// of states prints them. A linked state shows the server and the extension number, or "no profile"
// while the profile is unknown.
static void PrintTo(const AppModel::State& state, std::ostream* out)
{
    switch (state.kind) {
    case AppModel::State::Kind::linked:
        *out << "linked(" << state.server.toString().toStdString() << ", "
             << (state.me ? state.me->extension.number.toStdString() : "no profile") << ")";
        break;
    case AppModel::State::Kind::starting:
        *out << "starting";
        break;
    case AppModel::State::Kind::unlinked:
        *out << "unlinked";
        break;
    }
}

} // namespace corvane

using corvane::AppModel;
using State = corvane::AppModel::State;

namespace {

const QString notLinkedText = QStringLiteral("This device is no longer linked. Ask for a new link.");
// Tests expect this same text for a blank code as for a server that is not https.
const QString badServerText
    = QStringLiteral("That server address doesn't look right. It should start with https://");

std::shared_ptr<kit::CorvaneClient> clientWith(
    std::unique_ptr<kit::HTTPTransport> transport, std::unique_ptr<kit::TokenStore> store)
{
    return std::make_shared<kit::CorvaneClient>(
        std::move(transport), std::move(store), &QDateTime::currentDateTimeUtc);
}

// A store the keychain refuses to read.
class RefusingStore final : public kit::TokenStore {
public:
    std::optional<kit::LinkedDevice> load() override { throw kit::KeychainError(-25308); }
    void save(const kit::LinkedDevice&) override { throw kit::KeychainError(-25308); }
    void clear() override { }
};

// A port on 127.0.0.1 that refuses connections: it was free a moment ago.
quint16 closedPort()
{
    // Listening picks a free port on the loopback address, and the number is read before the probe
    // closes on return. Connecting to it afterwards finds no listener.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

class AppModelOnSimulator : public ShellOnSimulator { };

// A model whose client talks to a scripted server; `store` decides what link it starts with.
struct ScriptedModel {
    // The raw transport pointer is taken before ownership moves into the client; it stays usable
    // while the model holds that client. Every token refresh is scripted to succeed, so a refused
    // token costs one retry and never unlinks.
    explicit ScriptedModel(std::optional<kit::LinkedDevice> link = std::nullopt)
    {
        auto fake = std::make_unique<FakeTransport>();
        transport = fake.get();
        transport->on("POST", QStringLiteral("auth/token/refresh"), 200,
            R"({"access_token":"access-1","refresh_token":"refresh-1","expires_in":3600})");
        model = std::make_unique<AppModel>(
            clientWith(std::move(fake), std::make_unique<kit::MemoryTokenStore>(std::move(link))),
            std::make_shared<FakeNotifier>(), quietPhone());
    }

    FakeTransport* transport = nullptr;
    std::unique_ptr<AppModel> model;
};

const kit::LinkedDevice storedLink {
    QStringLiteral("https://pbx.example.com"), QStringLiteral("dev-1"), QStringLiteral("refresh-0")};

// The profile reply for GET me. The extension number goes in for %1, with "200" as the default.
QByteArray meBody(const QString& number = QStringLiteral("200"))
{
    return QStringLiteral(R"({"user":{"id":"u1","username":"alex","name":"Alex Morgan","role":"operator"},)"
                          R"("extension":{"id":"e1","number":"%1","display_name":"Alex Morgan"},)"
                          R"("device":{"id":"dev-1","kind":"macos","label":"desk"},"console":false})")
        .arg(number)
        .toUtf8();
}

} // namespace

TEST(AppModelTest, TheAppsPhoneHasNoSystemCallBridgeAndABridgedOneStartsTheModelForAPush)
{
    // As the app makes it: no system call provider, no push registry.
    AppModel app(clientWith(std::make_unique<FakeTransport>(), std::make_unique<kit::MemoryTokenStore>()),
        std::make_shared<FakeNotifier>());
    // Without an environment argument the phone has no system call bridge.
    EXPECT_FALSE(app.phone().system());

    // Given a bridge, a push to the phone that is not wanted runs the model's start; without a link the
    // phone stays unwanted and the pushed call is given up as failed.
    auto fakeProvider = std::make_unique<FakeCallProvider>();
    FakeCallProvider* provider = fakeProvider.get();
    auto fakeRegistry = std::make_unique<FakePushRegistry>();
    FakePushRegistry* registry = fakeRegistry.get();
    corvane::Phone::Environment phone = quietPhone();
    phone.system = corvane::SystemCalls::create(std::move(fakeProvider), std::move(fakeRegistry));
    AppModel model(clientWith(std::make_unique<FakeTransport>(), std::make_unique<kit::MemoryTokenStore>()),
        std::make_shared<FakeNotifier>(), phone);
    // With no link stored, the start the push triggers ends unlinked. The provider's last log line
    // then reports the pushed call ended, and a trailing " 1" is read as the failed reason.
    EXPECT_TRUE(registry->deliver(QJsonObject {{"corvane", QJsonObject {{"call", "p1"}}}}));
    ASSERT_TRUE(QTest::qWaitFor([&model]() { return model.state() == State::unlinked(); }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&provider]() { return provider->log.last().startsWith("ended "); }, 5000));
    EXPECT_TRUE(provider->log.last().endsWith(" 1")) << "failed";
    EXPECT_FALSE(model.phone().call());
}

TEST(AppModelTest, FreshModelIsStartingAndAStartWithoutALinkSendsNothing)
{
    ScriptedModel scripted;
    AppModel& model = *scripted.model;
    EXPECT_EQ(model.state(), State::starting());
    EXPECT_EQ(model.problem(), std::nullopt);
    EXPECT_FALSE(model.busy());

    // A text from before the start stays on the link screen.
    model.open(QUrl(QStringLiteral("https://example.org/x")));
    QSignalSpy busyChanges(&model, &AppModel::busyChanged);
    support::run(model.start());
    EXPECT_EQ(model.state(), State::unlinked());
    EXPECT_EQ(model.problem(), AppModel::notUnderstoodText);
    EXPECT_FALSE(model.busy());
    // Two emissions: busy turning on for the start and turning off when it ends.
    EXPECT_EQ(busyChanges.size(), 2);
    EXPECT_TRUE(scripted.transport->requests().isEmpty());
}

TEST_F(AppModelOnSimulator, TypedLinkEnrolsFetchesTheProfileAndStartsTheOfficeModels)
{
    const struct {
        bool consoleOffered;
        bool consolePolled;
    } cases[] = {{true, true}, {false, false}};
    // The first pass links by code. The second, already linked, only starts again, so the changed
    // console offer is seen without a new device.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.consoleOffered);
        office.setConsoleOffered(c.consoleOffered);
        if (model->state().isLinked())
            support::run(model->start());
        else
            linkByCode();
        EXPECT_EQ(model->board().isPolling(), c.consolePolled);
        EXPECT_TRUE(model->mailbox().isPolling());
        EXPECT_TRUE(model->directory().isPolling());
        EXPECT_EQ(model->problem(), std::nullopt);
        EXPECT_FALSE(model->busy());
    }

    EXPECT_TRUE(model->phone().wanted());
    // Exactly one device was enrolled across both passes. Its record must carry the kind, the
    // label derived from the host name, the version text and the machine model.
    ASSERT_EQ(pbx.devices().size(), devicesBefore + 1);
    const PbxServer::Device device = *pbx.device(model->client()->currentLink()->deviceID);
    EXPECT_EQ(device.kind, QStringLiteral("macos"));
    EXPECT_EQ(device.label, AppModel::deviceLabel(QSysInfo::machineHostName()));
    EXPECT_EQ(device.appVersion, AppModel::versionString());
    EXPECT_EQ(device.model, AppModel::machineModel());
    EXPECT_EQ(model->state(),
        State::linked(pbx.url(), office.me(kit::Me::Device {device.id, device.kind, device.label})));
    // The inbox is never given the client.
    EXPECT_EQ(model->inbox().api(), nullptr);
}

TEST_F(AppModelOnSimulator, EnrolmentFailuresShowTheirTextAndLeaveTheStateAlone)
{
    // Scripted to fail once with a detail containing markup. The model must show that text as
    // sent, not stripped.
    pbx.failures().fail(QStringLiteral("POST"), QStringLiteral("devices/enroll"),
        {400, R"({"code":"bad_code","detail":"That code is <b>not</b> valid."})", 1});
    const QString code = pbx.issueEnrollmentCode();
    const struct {
        QString server;
        QString problem;
    } cases[] = {
        {pbx.url().toString(), QStringLiteral("That code is <b>not</b> valid.")},
        {QStringLiteral("http://127.0.0.1:%1").arg(closedPort()), AppModel::unreachableText},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.server.toStdString());
        support::run(model->start());
        support::run(model->link(c.server, code));
        EXPECT_EQ(model->problem(), c.problem);
        EXPECT_EQ(model->state(), State::unlinked());
        EXPECT_FALSE(model->busy());
    }
    // Neither attempt left a device on the server.
    EXPECT_EQ(pbx.devices().size(), devicesBefore);
}

TEST_F(AppModelOnSimulator, SecondLinkWhileTheFirstRunsIsIgnored)
{
    const QString first = pbx.issueEnrollmentCode();
    const QString second = pbx.issueEnrollmentCode();
    // Held unfinished so that the model is still busy when the second link arrives.
    auto firstLink = model->link(pbx.url().toString(), first);
    ASSERT_TRUE(model->busy());
    // Ignored while busy: no enrolment is sent and the first one still runs.
    support::run(model->link(pbx.url().toString(), second));
    EXPECT_TRUE(model->busy());
    // Texts of refused input still show while busy.
    support::run(model->link(QUrl(QStringLiteral("https://example.org/x"))));
    EXPECT_EQ(model->problem(), AppModel::notUnderstoodText);

    support::run(std::move(firstLink));
    EXPECT_EQ(pbx.devices().size(), devicesBefore + 1);
    EXPECT_TRUE(model->state().isLinked());
    // The second code was never spent.
    support::run(model->unlink());
    // Enrolling with the second code now succeeds, which shows the ignored attempt never used it.
    support::run(model->link(pbx.url().toString(), second));
    EXPECT_TRUE(model->state().isLinked());
}

TEST_F(AppModelOnSimulator, LinkingAnewLeavesTheOldLinkFirstWhateverItsServerSays)
{
    const struct {
        // Each case lets a later step fail and states whether the old device is deleted, whether
        // the model ends linked, and the problem it shows.
        const char* name;
        // Failures of the simulator for this case: method, route, status, times.
        std::optional<std::tuple<const char*, const char*, int, int>> failure;
        bool oldDeviceDeleted;
        bool linkedAfter;
        std::optional<QString> problem;
    } cases[] = {
        {"the old server lets the device go", std::nullopt, true, true, std::nullopt},
        // The refusal the old link meets while it is left is no link lost: nothing turns unlinked.
        {"the old server refuses the device", std::tuple("DELETE", "devices/*", 401, 2), false, true,
            std::nullopt},
        // The old link is gone all the same: unlinked, with the enrolment's text.
        {"the new enrolment fails", std::tuple("POST", "devices/enroll", 503, 1), true, false,
            QStringLiteral("The server couldn't do that (error 503).")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        linkByCode();
        const QString oldDevice = model->client()->currentLink()->deviceID;
        if (c.failure) {
            const auto& [method, route, status, times] = *c.failure;
            pbx.failures().fail(QString::fromLatin1(method), QString::fromLatin1(route), {status, {}, times});
        }
        int unlinkedTurns = 0;
        int notLinkedTexts = 0;
        // The connections below end when this object is destroyed at the end of each pass. Without
        // that, their lambdas, which capture this pass's counters by reference, would fire in
        // later passes.
        QObject counting;
        QObject::connect(model.get(), &AppModel::stateChanged, &counting,
            [this, &unlinkedTurns]() { unlinkedTurns += model->state() == State::unlinked() ? 1 : 0; });
        QObject::connect(model.get(), &AppModel::problemChanged, &counting,
            [this, &notLinkedTexts]() { notLinkedTexts += model->problem() == notLinkedText ? 1 : 0; });

        support::run(model->link(pbx.url().toString(), pbx.issueEnrollmentCode()));
        settle();
        EXPECT_EQ(pbx.device(oldDevice).has_value(), !c.oldDeviceDeleted);
        EXPECT_EQ(model->state().isLinked(), c.linkedAfter);
        EXPECT_EQ(model->state().me.has_value(), c.linkedAfter);
        EXPECT_EQ(model->problem(), c.problem);
        EXPECT_EQ(unlinkedTurns, c.linkedAfter ? 0 : 1);
        // Leaving the old link never shows the not-linked text, whichever step fails.
        EXPECT_EQ(notLinkedTexts, 0);
        EXPECT_EQ(model->phone().wanted(), c.linkedAfter);
        EXPECT_EQ(model->mailbox().isPolling(), c.linkedAfter);
        if (c.linkedAfter) {
            EXPECT_NE(model->client()->currentLink()->deviceID, oldDevice);
        }
        EXPECT_FALSE(model->busy());
        // Back to unlinked so that the next pass links from the same starting point.
        if (model->state().isLinked())
            support::run(model->unlink());
    }
}

// The old office learns that the phone is off before the device goes: once it is deleted, the server
// refuses its token, and an "off" sent after that would leave the office showing the phone ready.
TEST_F(AppModelOnSimulator, LeavingALinkTellsTheOldOfficeThePhoneIsOffBeforeTheDeviceGoes)
{
    const struct {
        const char* name;
        bool relink;
        // The old server refuses the token the "off" first comes with: it takes a fresh token and a
        // second try.
        bool tokenRefusedOnce;
    } cases[] = {
        {"linking anew", true, false},
        {"linking anew, the token refused once", true, true},
        {"unlinking", false, false},
        {"unlinking, the token refused once", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        linkReady();
        const QString oldDevice = model->client()->currentLink()->deviceID;
        // Reads the old office's record of the device. It is false once the office has no such
        // device.
        const auto phoneReady = [this, &oldDevice]() {
            const Office::Device* device = office.device(oldDevice);
            return device && device->phoneReady;
        };
        ASSERT_TRUE(waitFor(phoneReady)) << "the office never showed the phone ready";
        // Counted before leaving, so the check after it shows that at least one more presence
        // report, the "off", was sent.
        const int presenceReports
            = pbx.requestCount(QStringLiteral("POST"), QStringLiteral("devices/*/presence"));
        if (c.tokenRefusedOnce)
            pbx.failures().fail(QStringLiteral("POST"), QStringLiteral("devices/*/presence"), {401, {}, 1});

        if (c.relink)
            support::run(model->link(pbx.url().toString(), pbx.issueEnrollmentCode()));
        else
            support::run(model->unlink());
        EXPECT_FALSE(pbx.device(oldDevice).has_value()) << "the old device was not deleted";
        EXPECT_FALSE(phoneReady()) << "the old office shows the phone ready";
        EXPECT_GT(
            pbx.requestCount(QStringLiteral("POST"), QStringLiteral("devices/*/presence")), presenceReports);
        EXPECT_EQ(model->state().isLinked(), c.relink);
        EXPECT_EQ(model->problem(), std::nullopt);
        // Any unused scripted failure is dropped so that it cannot reach the next case.
        pbx.failures().clear();
        if (model->state().isLinked())
            support::run(model->unlink());
    }
}

TEST_F(AppModelOnSimulator, NotLinkedAtStartStopsEverythingInOrderThenUnlinks)
{
    linkByCode();
    ASSERT_TRUE(QTest::qWaitFor([this]() {
        return model->board().console() && model->mailbox().voicemail() && model->directory().phonebook();
    }));

    ASSERT_TRUE(model->phone().wanted());
    // Records the order of every change the lost link causes.
    QStringList order;
    QObject::connect(&model->phone(), &corvane::Phone::wantedChanged, [&order]() { order << "phone"; });
    QObject::connect(&model->board(), &corvane::Board::consoleChanged, [&order]() { order << "console"; });
    QObject::connect(
        &model->mailbox(), &corvane::Mailbox::voicemailChanged, [&order]() { order << "voicemail"; });
    QObject::connect(
        &model->directory(), &corvane::Directory::phonebookChanged, [&order]() { order << "phonebook"; });
    QObject::connect(model.get(), &AppModel::stateChanged, [&order]() { order << "state"; });
    QObject::connect(model.get(), &AppModel::problemChanged, [&order]() { order << "problem"; });

    // The server no longer knows the device: "me" refused, and so is the token refresh it leads to.
    pbx.failures().fail(QStringLiteral("GET"), QStringLiteral("me"), {401, {}, -1});
    pbx.failures().fail(QStringLiteral("POST"), QStringLiteral("auth/token/refresh"), {401, {}, -1});
    support::run(model->start());

    // Expected order: the phone first, then the three polling models, then the state, and the
    // problem last.
    EXPECT_EQ(order, QStringList({"phone", "console", "voicemail", "phonebook", "state", "problem"}));
    // Delivered notifications are cleared exactly once.
    EXPECT_EQ(notifier->removeAllCalls(), 1);
    EXPECT_EQ(model->state(), State::unlinked());
    EXPECT_EQ(model->problem(), notLinkedText);
    EXPECT_FALSE(model->phone().wanted());
    EXPECT_FALSE(model->board().isPolling());
    EXPECT_FALSE(model->mailbox().isPolling());
    EXPECT_FALSE(model->directory().isPolling());
    EXPECT_FALSE(model->busy());
}

TEST_F(AppModelOnSimulator, AnotherStartKeepsTheKnownProfileWhileFetchingIt)
{
    linkByCode();
    // A restart that fetches the profile again must not emit a state change while the known
    // profile stays in place.
    QSignalSpy stateChanges(model.get(), &AppModel::stateChanged);
    support::run(model->start());
    EXPECT_EQ(stateChanges.size(), 0);

    // A failed fetch leaves the state and the models as they were.
    pbx.failures().fail(QStringLiteral("GET"), QStringLiteral("me"), {503, {}, 1});
    support::run(model->start());
    EXPECT_EQ(stateChanges.size(), 0);
    EXPECT_TRUE(model->mailbox().isPolling());
    EXPECT_EQ(model->problem(), QStringLiteral("The server couldn't do that (error 503)."));

    support::run(model->start());
    EXPECT_EQ(model->problem(), std::nullopt);
}

TEST(AppModelTest, StartFailuresShowTheErrorsText)
{
    struct Case {
        const char* name;
        std::function<void(FakeTransport&)> script;
        State after;
        QString problem;
    };
    // With a stored link, a failed start still ends linked to that server, only with no profile.
    const State linkedNoProfile = State::linked(QUrl(storedLink.server));
    const Case cases[] = {
        {"no network",
            [](FakeTransport& t) {
                t.on("GET", QStringLiteral("me"), [](const kit::HTTPRequest&) -> kit::HTTPReply {
                    throw kit::TransportError(QNetworkReply::HostNotFoundError, QStringLiteral("no host"));
                });
            },
            linkedNoProfile, AppModel::unreachableText},
        {"server refusal",
            [](FakeTransport& t) {
                t.on("GET", QStringLiteral("me"), 500, R"({"code":"down","detail":"Back soon."})");
            },
            linkedNoProfile, QStringLiteral("Back soon.")},
        {"bad reply", [](FakeTransport& t) { t.on("GET", QStringLiteral("me"), 200, "[]"); }, linkedNoProfile,
            QStringLiteral("The server sent a reply this app doesn't understand.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedModel scripted(storedLink);
        c.script(*scripted.transport);
        support::run(scripted.model->start());
        EXPECT_EQ(scripted.model->state(), c.after);
        EXPECT_EQ(scripted.model->problem(), c.problem);
        EXPECT_FALSE(scripted.model->busy());
        // The mailbox starts polling only once a profile has arrived.
        EXPECT_FALSE(scripted.model->mailbox().isPolling());
    }
}

TEST(AppModelTest, UnreadableKeychainAtTheFirstStartUnlinksWithItsText)
{
    AppModel model(clientWith(std::make_unique<FakeTransport>(), std::make_unique<RefusingStore>()),
        std::make_shared<FakeNotifier>(), quietPhone());
    support::run(model.start());
    EXPECT_EQ(model.state(), State::unlinked());
    EXPECT_EQ(model.problem(), kit::KeychainError(-25308).message());

    // Woken while starting: a start that ends unlinked with a problem goes back to starting.
    AppModel woken(clientWith(std::make_unique<FakeTransport>(), std::make_unique<RefusingStore>()),
        std::make_shared<FakeNotifier>(), quietPhone());
    // The refused read ends this start unlinked with a problem, so resume returns the model to
    // starting with no text.
    support::run(woken.resume());
    EXPECT_EQ(woken.state(), State::starting());
    EXPECT_EQ(woken.problem(), std::nullopt);
    // In any other state it only starts.
    support::run(model.resume());
    EXPECT_EQ(model.state(), State::unlinked());
    EXPECT_EQ(model.problem(), kit::KeychainError(-25308).message());
}

TEST(AppModelTest, RefusedInputShowsItsTextAndSendsNothing)
{
    const struct {
        const char* name;
        std::function<QCoro::Task<>(AppModel&)> attempt;
        QString problem;
    } cases[] = {
        {"ftp server",
            [](AppModel& m) { return m.link(QStringLiteral("ftp://x"), QStringLiteral("AB12-CD34")); },
            badServerText},
        {"blank code",
            [](AppModel& m) {
                return m.link(QStringLiteral("https://pbx.example.com"), QStringLiteral("   "));
            },
            badServerText},
        {"opened web page", [](AppModel& m) { return m.link(QUrl(QStringLiteral("https://example.org/x"))); },
            AppModel::notUnderstoodText},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each refused input is tried both unlinked and linked. The linked start is scripted to
        // fetch the profile, so the state compared afterwards is a full linked one.
        for (const bool linked : {false, true}) {
            ScriptedModel scripted(linked ? std::optional(storedLink) : std::nullopt);
            scripted.transport->on("GET", QStringLiteral("me"), 200, meBody());
            support::run(scripted.model->start());
            const State before = scripted.model->state();
            // Requests already sent by the start are set aside; the attempt must add none.
            const qsizetype sent = scripted.transport->requests().size();
            support::run(c.attempt(*scripted.model));
            EXPECT_EQ(scripted.model->problem(), c.problem);
            EXPECT_EQ(scripted.model->state(), before);
            EXPECT_FALSE(scripted.model->busy());
            EXPECT_EQ(scripted.transport->requests().size(), sent);
        }
    }
}

TEST_F(AppModelOnSimulator, OpenedEnrolmentLinkWaitsForTheUsersAgreement)
{
    support::run(model->start());
    const QUrl opened = pbx.enrollmentLink(pbx.issueEnrollmentToken());

    // Not an enrolment link: its text, and nothing to ask.
    model->open(QUrl(QStringLiteral("https://example.org/x")));
    EXPECT_EQ(model->problem(), AppModel::notUnderstoodText);
    EXPECT_EQ(model->pendingLink(), std::nullopt);
    EXPECT_EQ(model->linkQuestion().has_value(), false);

    // Counts setting and clearing the pending link: the open below and the decline give two.
    QSignalSpy pendingChanges(model.get(), &AppModel::pendingLinkChanged);
    model->open(opened);
    EXPECT_EQ(model->pendingLink(), opened);
    ASSERT_TRUE(model->linkQuestion());
    // The question names the link's host, not its full address.
    EXPECT_EQ(model->linkQuestion()->title, QStringLiteral("Link this computer to 127.0.0.1?"));
    EXPECT_EQ(model->linkQuestion()->detail, QStringLiteral("Link only if you opened this link yourself."));

    // Declining changes nothing and sends nothing.
    support::run(model->answerLink(false));
    EXPECT_EQ(model->pendingLink(), std::nullopt);
    EXPECT_EQ(pendingChanges.size(), 2);
    EXPECT_EQ(model->state(), State::unlinked());
    EXPECT_EQ(pbx.devices().size(), devicesBefore);

    model->open(opened);
    support::run(model->answerLink(true));
    EXPECT_EQ(model->pendingLink(), std::nullopt);
    EXPECT_TRUE(model->state().isLinked());
    EXPECT_EQ(pbx.devices().size(), devicesBefore + 1);
    EXPECT_EQ(model->problem(), std::nullopt);

    // While linked, the question says the link will be replaced.
    model->open(pbx.enrollmentLink(pbx.issueEnrollmentToken()));
    ASSERT_TRUE(model->linkQuestion());
    // When already linked, the question warns that the current link will be replaced.
    EXPECT_EQ(model->linkQuestion()->detail,
        QStringLiteral("It is linked to 127.0.0.1 now. That link will be replaced, and this computer will "
                       "stop working with its current extension."));
}

class AppModelKeychainTest : public support::SecretServiceTest { };

TEST_F(AppModelKeychainTest, UnlinkWithTheServerDownStillForgetsTheLink)
{
    const QString service = serviceOfThisTest(QStringLiteral("com.vorrel.corvane.test"));
    const QString account = QStringLiteral("linked-device");
    const kit::LinkedDevice unreachable {QStringLiteral("http://127.0.0.1:%1").arg(closedPort()),
        QStringLiteral("dev-1"), QStringLiteral("r")};
    // The encoded link is placed in the keychain directly. The model's keychain store then reads
    // it at start, and the real network transport meets the closed port.
    support::PrivateSecretService::putItem(service, account, unreachable.encode());

    AppModel model(clientWith(std::make_unique<kit::NetworkTransport>(),
                       std::make_unique<kit::KeychainTokenStore>(service)),
        std::make_shared<FakeNotifier>(), quietPhone());
    support::run(model.start());
    ASSERT_EQ(model.state(), State::linked(QUrl(unreachable.server)));
    EXPECT_EQ(model.problem(), AppModel::unreachableText);

    support::run(model.unlink());
    EXPECT_EQ(model.state(), State::unlinked());
    // The link is forgotten locally even though the server could not be told. That is shown as its
    // own text, and the keychain item is gone.
    EXPECT_EQ(model.problem(), AppModel::unlinkUntoldText);
    EXPECT_FALSE(model.busy());
    EXPECT_EQ(support::PrivateSecretService::itemCount(service, account), 0);

    // Nothing left to tell: unlinked without a text.
    support::run(model.unlink());
    EXPECT_EQ(model.state(), State::unlinked());
    EXPECT_EQ(model.problem(), std::nullopt);
}

TEST(AppModelTest, VersionLabelAndMachineTexts)
{
    const struct {
        QString version;
        QString build;
        QString text;
    } versions[] = {
        {"2.3", "41", "2.3 (41)"},
        {"2.3", "", "2.3"},
        {"", "41", " (41)"},
    };
    // The version and build join as "version (build)". The parentheses go when the build is empty,
    // and an empty version leaves the leading space.
    for (const auto& v : versions)
        EXPECT_EQ(AppModel::versionString(v.version, v.build), v.text);

    const struct {
        QString host;
        QString label;
    } labels[] = {
        {"desk.local", "desk"},
        {"desk", "desk"},
        {"desk.local.local", "desk.local"},
        {"desk.LOCAL", "desk.LOCAL"},
        {".local", ""},
    };
    // Exactly one trailing ".local" is removed, and only in lower case. A host that is only
    // ".local" gives an empty label.
    for (const auto& l : labels)
        EXPECT_EQ(AppModel::deviceLabel(l.host), l.label);

    EXPECT_FALSE(AppModel::machineModel().isEmpty());
    // The environment variable overrides the detected model and is returned exactly, trailing
    // space included. It is unset afterwards so that later tests see the real value.
    qputenv("SIMULATOR_MODEL_IDENTIFIER", "Mac14,2 ");
    EXPECT_EQ(AppModel::machineModel(), QStringLiteral("Mac14,2 "));
    qunsetenv("SIMULATOR_MODEL_IDENTIFIER");
}
