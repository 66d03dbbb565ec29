// The desktop notifier against a notification service on a private session bus.
#include "FakeNotificationService.h"

#include "Corvane/phone/DesktopNotifier.h"

#include "support/PrivateSessionBus.h"
#include "support/QtPrinters.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QTest>

#include <gtest/gtest.h>

using corvane::DesktopNotifier;
using corvane::Notice;

namespace {

// Keeps the order of the list, so tests check the order of posting as well as membership.
QStringList identifiersOf(const QList<Notice>& notices)
{
    QStringList identifiers;
    for (const Notice& notice : notices)
        identifiers.append(notice.identifier);
    return identifiers;
}

// A notice titled after its identifier, with a fixed body, no timeout and empty user info; only
// the urgency varies.
Notice notice(const char* identifier, Notice::Urgency urgency = Notice::Urgency::normal)
{
    return {QString::fromLatin1(identifier), QStringLiteral("Title of %1").arg(identifier),
        QStringLiteral("Body"), urgency, std::nullopt, {}};
}

// Each test registers a fake service on a private session bus and gives the notifier its own named
// connection. TearDown drops that connection so the next test, using the same name, gets a new
// one.
class DesktopNotifierTest : public ::testing::Test {
protected:
    // Without the service registered, every wait below would time out.
    void SetUp() override { ASSERT_TRUE(service.isRegistered()); }
    void TearDown() override { QDBusConnection::disconnectFromBus(connectionName); }

    // Counts calls the service has received, not answers the notifier has handled; the ids the
    // service returned may still be in flight.
    bool waitForNotifies(int count)
    {
        return QTest::qWaitFor([this, count]() { return service.notified().size() >= count; }, 5000);
    }
    // Waits until the notifier has had every answer the service sent so far: answers on one
    // connection arrive in order, so a probe's answer comes after them.
    void roundTrip()
    {
        const QDBusPendingCall probe
            = QDBusConnection(connectionName)
                  .asyncCall(QDBusMessage::createMethodCall("org.freedesktop.Notifications",
                      "/org/freedesktop/Notifications", "org.freedesktop.Notifications", "GetCapabilities"));
        ASSERT_TRUE(QTest::qWaitFor([&probe]() { return probe.isFinished(); }, 5000));
        // Lets the notifier's reply handlers run for the answers that have now arrived.
        QCoreApplication::processEvents();
    }
    bool waitForCloses(int count)
    {
        return QTest::qWaitFor([this, count]() { return service.closeRequests().size() >= count; }, 5000);
    }

    FakeNotificationService service;
    const QString connectionName = QStringLiteral("notifier-under-test");
    // Declared after the service and the name, so both exist when member initialisation opens the
    // notifier's connection.
    DesktopNotifier notifier {
        QDBusConnection::connectToBus(support::PrivateSessionBus::ensureRunning(), connectionName)};
};

TEST_F(DesktopNotifierTest, PostsWithTheAppsNameUrgencyAndTimeout)
{
    // Critical and with no timeout, unlike the second notice.
    Notice call {"incoming-call", "Incoming call", "Open Corvane to answer.", Notice::Urgency::critical,
        std::nullopt, {}};
    notifier.post(call);
    Notice alert = notice("alert-a1", Notice::Urgency::low);
    alert.timeout = std::chrono::seconds(8);
    alert.userInfo = {{"corvane", "a1"}};
    notifier.post(alert);
    ASSERT_TRUE(waitForNotifies(2));

    const FakeNotificationService::Shown& shown = service.notified().at(0);
    EXPECT_EQ(shown.appName, "Corvane");
    EXPECT_EQ(shown.replacesId, 0u);
    EXPECT_EQ(shown.summary, "Incoming call");
    EXPECT_EQ(shown.body, "Open Corvane to answer.");
    // Critical arrives as urgency 2 and low as 0; no timeout is sent as -1, and eight seconds as
    // 8000 milliseconds.
    EXPECT_EQ(shown.hints.value("urgency").toInt(), 2);
    EXPECT_EQ(shown.timeout, -1);
    EXPECT_EQ(service.notified().at(1).hints.value("urgency").toInt(), 0);
    EXPECT_EQ(service.notified().at(1).timeout, 8000);
    EXPECT_FALSE(service.notified().at(1).hints.contains("corvane")) << "user info stays in the app";
    EXPECT_EQ(identifiersOf(notifier.delivered()), (QStringList {"incoming-call", "alert-a1"}));
    // The user info is kept in the notifier's own record of what it delivered.
    EXPECT_EQ(notifier.delivered().at(1).userInfo.value("corvane"), "a1");
}

TEST_F(DesktopNotifierTest, ABodyIsShownAsTextWhetherOrNotTheServiceReadsMarkup)
{
    const QString body
        = QStringLiteral("Office closed <b>Friday</b> & <a href=\"https://example.org\">more</a>");
    // With only the body capability the text goes unchanged. With body-markup, every markup
    // character (<, >, &, quote) is escaped so the service shows it literally.
    const struct {
        const char* what;
        QStringList capabilities;
        QString sent;
    } cases[] = {
        {"plain service", {"body"}, body},
        {"markup service", {"body", "body-markup"},
            "Office closed &lt;b&gt;Friday&lt;/b&gt; &amp; &lt;a "
            "href=&quot;https://example.org&quot;&gt;more&lt;/a&gt;"},
    };
    int connection = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        service.setCapabilities(c.capabilities);
        // Each case needs a new notifier on a new connection, because it asks about capabilities
        // when created, and the service's capabilities must be set before that.
        const QString name = QStringLiteral("notifier-%1").arg(++connection);
        {
            DesktopNotifier fresh(
                QDBusConnection::connectToBus(support::PrivateSessionBus::ensureRunning(), name));
            // Its question about the capabilities has been answered once a later call is.
            const QDBusPendingCall probe = QDBusConnection(name).asyncCall(
                QDBusMessage::createMethodCall("org.freedesktop.Notifications",
                    "/org/freedesktop/Notifications", "org.freedesktop.Notifications", "GetCapabilities"));
            ASSERT_TRUE(QTest::qWaitFor([&probe]() { return probe.isFinished(); }, 5000));
            QCoreApplication::processEvents();
            const qsizetype before = service.notified().size();
            Notice alert = notice("alert-a1");
            alert.body = body;
            fresh.post(alert);
            ASSERT_TRUE(waitForNotifies(int(before) + 1));
            EXPECT_EQ(service.notified().last().body, c.sent);
            // The title is plain text by definition of the service.
            EXPECT_EQ(service.notified().last().summary, alert.title);
        }
        // Dropped after the notifier is destroyed at the end of the block.
        QDBusConnection::disconnectFromBus(name);
    }
}

TEST_F(DesktopNotifierTest, AnIdentifierPostedAgainReplacesItsNotification)
{
    notifier.post(notice("incoming-call"));
    ASSERT_TRUE(waitForNotifies(1));
    // Makes sure the notifier holds the first notification's id before posting again, so the
    // second post can name it in replacesId.
    roundTrip();
    notifier.post(notice("incoming-call"));
    ASSERT_TRUE(waitForNotifies(2));
    EXPECT_EQ(service.notified().at(1).replacesId, service.notified().at(0).id);
    EXPECT_EQ(service.open().size(), 1);
    EXPECT_EQ(identifiersOf(notifier.delivered()), QStringList {"incoming-call"});

    // The close names the id of the first notification, the one the replacement was sent for.
    notifier.remove({"incoming-call"});
    ASSERT_TRUE(waitForCloses(1));
    EXPECT_EQ(service.closeRequests(), QList<uint> {service.notified().at(0).id});
    EXPECT_TRUE(notifier.delivered().isEmpty());
}

TEST_F(DesktopNotifierTest, RemovingAllClosesEverythingPostedIncludingWhatIsStillOnItsWay)
{
    notifier.post(notice("incoming-call", Notice::Urgency::critical));
    notifier.post(notice("alert-a1"));
    ASSERT_TRUE(waitForNotifies(2));
    // Ensures the first two ids have reached the notifier before the third post.
    roundTrip();
    // Withdrawn before the service has answered with its id: closed once it does.
    notifier.post(notice("alert-a2"));
    // removeAll empties delivered at once. The third notice is closed only after its id arrives,
    // for three closes in total.
    notifier.removeAll();
    EXPECT_TRUE(notifier.delivered().isEmpty());
    ASSERT_TRUE(waitForCloses(3));
    EXPECT_TRUE(service.open().isEmpty());
}

TEST_F(DesktopNotifierTest, ANotificationTheUserClosedIsForgotten)
{
    notifier.post(notice("alert-a1"));
    notifier.post(notice("alert-a2"));
    ASSERT_TRUE(waitForNotifies(2));
    roundTrip();
    // The service reports the first as closed by the user; the notifier drops it from delivered
    // asynchronously, hence the wait.
    service.dismiss(service.notified().at(0).id);
    ASSERT_TRUE(QTest::qWaitFor([this]() { return notifier.delivered().size() == 1; }, 5000));
    EXPECT_EQ(identifiersOf(notifier.delivered()), QStringList {"alert-a2"});
    // Closes only the one left, so the dismissed id is not closed again.
    notifier.removeAll();
    ASSERT_TRUE(waitForCloses(1));
    EXPECT_EQ(service.closeRequests(), QList<uint> {service.notified().at(1).id});
}

TEST(DesktopNotifier, WithoutANotificationServiceNothingIsShownAndNothingBreaks)
{
    // Uses no fixture, so this test registers no notification service on the bus.
    const QString name = QStringLiteral("notifier-without-service");
    {
        DesktopNotifier notifier {
            QDBusConnection::connectToBus(support::PrivateSessionBus::ensureRunning(), name)};
        notifier.post(notice("incoming-call"));
        // The post gets no id back, so delivered must end up empty.
        EXPECT_TRUE(QTest::qWaitFor([&notifier]() { return notifier.delivered().isEmpty(); }, 5000));
        // Removing with nothing on the service must not fail.
        notifier.removeAll();
    }
    QDBusConnection::disconnectFromBus(name);
}

} // namespace
