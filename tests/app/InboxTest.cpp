// The alerts inbox: local changes first and the server second, marking seen, what stop clears, and the
// notifications it withdraws.
#include "FakeNotificationService.h"
#include "FakeNotifier.h"
#include "OfficeServers.h"

#include "Corvane/office/Inbox.h"
#include "Corvane/phone/DesktopNotifier.h"

#include "support/PrivateSecretService.h"
#include "support/PrivateSessionBus.h"
#include "support/QtPrinters.h"
#include "support/RecordTesting.h"
#include "support/RunTask.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using corvane::Inbox;
using corvane::Notice;
using kit::AlertList;
using support::run;

namespace {

// The list must hold a value, since it is dereferenced without a check.
QStringList idsOf(const std::optional<AlertList>& list)
{
    QStringList ids;
    for (const AlertList::Item& item : list->alerts)
        ids.append(item.id);
    return ids;
}

QStringList identifiersOf(const QList<Notice>& notices)
{
    QStringList identifiers;
    for (const Notice& notice : notices)
        identifiers.append(notice.identifier);
    return identifiers;
}

// An alert's notification carries the inbox's key; the phone's incoming call carries none.
const Notice alertNotice {
    "alert-a1", "Trunk 2 is down", "", Notice::Urgency::critical, std::nullopt, {{"corvane", "a1"}}};
// Its hint key is not the inbox's, so the inbox never withdraws it.
const Notice otherKeyNotice {"other", "Other", "", Notice::Urgency::normal, std::nullopt, {{"other", "x"}}};
const Notice callNotice {
    "incoming-call", "Incoming call", "Open Corvane to answer.", Notice::Urgency::critical, std::nullopt, {}};

// Each test starts with three notices in the fake notifier. The inbox has no client until load()
// or setApi().
class InboxOnSimulator : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sim.isReady());
        for (const Notice& notice : {alertNotice, otherKeyNotice, callNotice})
            notifier->post(notice);
    }

    // The inbox with a client and the server's list loaded.
    void load()
    {
        inbox.setApi(sim.client);
        run(inbox.refresh());
        ASSERT_TRUE(inbox.list());
    }

    SimulatedOffice sim;
    std::shared_ptr<FakeNotifier> notifier = std::make_shared<FakeNotifier>();
    Inbox inbox {notifier};
};

// With no client, check() and dismiss() change neither the list nor the server's three alerts.
// look() still sets looking, clears wanted and withdraws only the notice that carries the inbox's
// key.
TEST_F(InboxOnSimulator, WithoutAClientNothingIsRequestedAndLookingOnlyTidiesNotifications)
{
    run(inbox.check());
    EXPECT_EQ(inbox.list(), std::nullopt);
    EXPECT_FALSE(inbox.wanted());
    inbox.dismiss("a1");
    EXPECT_EQ(inbox.list(), std::nullopt);
    EXPECT_EQ(sim.office.alerts().alerts.size(), 3);

    inbox.setWanted(true);
    inbox.look();
    EXPECT_TRUE(inbox.looking());
    EXPECT_FALSE(inbox.wanted());
    EXPECT_EQ(notifier->removeCalls(), QList<QStringList> {{"alert-a1"}});
    EXPECT_EQ(identifiersOf(notifier->delivered()), (QStringList {"other", "incoming-call"}));
    EXPECT_TRUE(inbox.fresh().isEmpty());
}

// wanted turns true when a check finds unseen alerts and stays false when none are unseen. A check
// never turns it back to false.
TEST_F(InboxOnSimulator, ACheckWantsAttentionOnlyForUnseenAlerts)
{
    inbox.setApi(sim.client);
    run(inbox.check());
    EXPECT_EQ(inbox.list(), sim.office.alerts());
    EXPECT_TRUE(inbox.wanted());

    inbox.setWanted(false);
    sim.office.markAlertsSeen();
    run(inbox.check());
    EXPECT_EQ(inbox.list()->unseen, 0);
    EXPECT_FALSE(inbox.wanted());
    inbox.setWanted(true);
    run(inbox.check());
    EXPECT_TRUE(inbox.wanted()) << "a check never clears it";
}

// look() adds the unseen ids a1 and a2 to fresh synchronously, then marks everything seen on the
// server. fresh keeps them afterwards, and freshChanged fires once.
TEST_F(InboxOnSimulator, LookingMarksEverythingSeenAndKeepsWhatWasNew)
{
    load();
    QSignalSpy freshChanges(&inbox, &Inbox::freshChanged);
    inbox.look();
    EXPECT_EQ(inbox.fresh(), (QSet<QString> {"a1", "a2"})) << "added before the request";
    ASSERT_TRUE(QTest::qWaitFor([this]() { return inbox.list()->unseen == 0; }, 5000));
    const AlertList marked = *inbox.list();
    for (const AlertList::Item& item : marked.alerts)
        EXPECT_TRUE(item.seen) << item.id.toStdString();
    EXPECT_EQ(sim.office.alerts().unseen, 0);
    EXPECT_EQ(notifier->removeCalls(), QList<QStringList> {{"alert-a1"}});
    EXPECT_EQ(inbox.fresh(), (QSet<QString> {"a1", "a2"}));
    EXPECT_EQ(freshChanges.size(), 1);

    // Looking again with nothing unseen asks nothing, adds nothing, and still tidies.
    inbox.look();
    // The second look calls remove with an empty identifier list: the notifier is called, with
    // nothing to remove.
    EXPECT_EQ(notifier->removeCalls().size(), 2);
    EXPECT_EQ(notifier->removeCalls().last(), QStringList {}) << "called even with no identifiers";
    EXPECT_EQ(freshChanges.size(), 1);
}

// With POST alerts/seen answering 500, the list is as before, the unseen ids still go to fresh,
// and no notification is withdrawn.
TEST_F(InboxOnSimulator, AFailedMarkKeepsTheListAndTheNotifications)
{
    load();
    sim.pbx.failures().fail("POST", "alerts/seen", {500, {}, -1});
    const std::optional<AlertList> before = inbox.list();
    run(inbox.markSeen());
    EXPECT_EQ(inbox.list(), before);
    EXPECT_EQ(inbox.fresh(), (QSet<QString> {"a1", "a2"}));
    EXPECT_TRUE(notifier->removeCalls().isEmpty());
}

// dismiss() edits the local list before the delete is answered. a1 goes, unseen is recounted to 1
// (for a2), and a1 leaves fresh.
TEST_F(InboxOnSimulator, DismissingChangesTheListAtOnceAndReloadsOnlyWhenTheServerRefuses)
{
    load();
    inbox.setFresh({"a1", "a2"});
    inbox.dismiss("a1");
    EXPECT_EQ(idsOf(inbox.list()), (QStringList {"a2", "a3"}));
    EXPECT_EQ(inbox.list()->unseen, 1) << "counted afresh";
    EXPECT_EQ(inbox.fresh(), QSet<QString> {"a2"});
    ASSERT_TRUE(QTest::qWaitFor([this]() { return sim.office.alerts().alerts.size() == 2; }, 5000));

    // The server still has a2 but the inbox forgot it meanwhile: no reload after a successful delete.
    sim.office.markAlertsSeen();
    inbox.dismiss("a3");
    ASSERT_TRUE(QTest::qWaitFor([this]() { return sim.office.alerts().alerts.size() == 1; }, 5000));
    EXPECT_EQ(inbox.list()->unseen, 1);

    // An id the server does not know: the delete fails, and the list shows the server's again.
    inbox.dismiss("a9");
    EXPECT_EQ(idsOf(inbox.list()), QStringList {"a2"});
    EXPECT_TRUE(QTest::qWaitFor([this]() { return inbox.list()->unseen == 0; }, 5000));
    EXPECT_EQ(inbox.list(), sim.office.alerts());
}

// While looking is set, a reload is followed by marking seen, which brings the server's unseen
// count to 0.
TEST_F(InboxOnSimulator, WhileLookingAReloadMarksTheNewAlertsSeen)
{
    load();
    inbox.setLooking(true);
    run(inbox.refresh());
    ASSERT_TRUE(QTest::qWaitFor([this]() { return inbox.list()->unseen == 0; }, 5000));
    EXPECT_EQ(sim.office.alerts().unseen, 0);
}

// A real DesktopNotifier on its own connection to the private bus talks to the fake service. SetUp
// waits until both notices have reached it.
class InboxOnTheDesktop : public support::SecretServiceTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(service.isRegistered());
        for (const Notice& notice : {alertNotice, callNotice})
            desktop->post(notice);
        ASSERT_TRUE(QTest::qWaitFor([this]() { return service.notified().size() == 2; }, 5000));
    }
    // Closes the named connection that desktop was built on.
    void TearDown() override { QDBusConnection::disconnectFromBus(connectionName); }

    const QString connectionName = QStringLiteral("inbox-notifier");
    // Declared before desktop, so the service is built and registered first.
    FakeNotificationService service;
    std::shared_ptr<corvane::DesktopNotifier> desktop = std::make_shared<corvane::DesktopNotifier>(
        QDBusConnection::connectToBus(support::PrivateSessionBus::ensureRunning(), connectionName));
    Inbox inbox {desktop};
};

TEST_F(InboxOnTheDesktop, StopDeletesTheAlertKeyAndClosesEveryNotificationOfTheApp)
{
    // Both passes share one fixture. The first stops with a stored key and the second with none,
    // and both must leave no key item behind.
    for (const bool keyStored : {true, false}) {
        SCOPED_TRACE(keyStored ? "with a key" : "without a key");
        if (keyStored) {
            ASSERT_TRUE(inbox.keys().key());
        }
        inbox.setLooking(true);
        inbox.setWanted(true);
        inbox.setFresh({"a1"});
        inbox.stop();
        EXPECT_EQ(support::PrivateSecretService::itemCount("com.vorrel.corvane.alerts", "alert-key"), 0);
        EXPECT_EQ(inbox.list(), std::nullopt);
        EXPECT_TRUE(inbox.fresh().isEmpty());
        EXPECT_FALSE(inbox.wanted());
        // stop() clears list, fresh and wanted but leaves looking set.
        EXPECT_TRUE(inbox.looking()) << "left as it was";
        EXPECT_TRUE(QTest::qWaitFor([this]() { return service.open().isEmpty(); }, 5000));
        EXPECT_TRUE(desktop->delivered().isEmpty());
    }
    // Two close requests, one per notice posted in SetUp. After the first stop nothing is open, so
    // the second stop asks for none.
    EXPECT_EQ(service.closeRequests().size(), 2);
}

} // namespace
