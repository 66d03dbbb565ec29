// The alerts screen against the real inbox (given a client, which the app never does): progress, the
// empty text, the marks of new and emergency alerts, looking and leaving, and deleting a row.
#include "FakeNotifier.h"
#include "ManualTimerFactory.h"
#include "OfficeServers.h"
#include "Screens.h"

#include "Corvane/office/Inbox.h"
#include "Corvane/ui/AlertsView.h"
#include "Corvane/ui/Badge.h"
#include "Corvane/ui/Spinner.h"

#include "support/QtPrinters.h"
#include "support/RunTask.h"

#include <QAction>
#include <QJsonDocument>
#include <QTest>

#include <gtest/gtest.h>

using corvane::Inbox;
using corvane::ui::AlertsView;
using corvane::ui::Hue;
using kit::AlertList;

namespace {

// Only the id, kind, title and seen flag vary between the alerts built here, since the marks and
// texts under test depend on just these; the detail text, the time and the fifth field are the
// same for every alert.
AlertList::Item alert(const char* id, const char* kind, const char* title, bool seen)
{
    return {QString::fromLatin1(id), QString::fromLatin1(kind), QString::fromLatin1(title),
        QStringLiteral("Details follow."), false,
        QDateTime::fromString(QStringLiteral("2025-01-31T09:41:00Z"), Qt::ISODate), seen};
}

// Compact JSON of the list: the body the scripted server returns for GET alerts in load.
QByteArray bodyOf(const AlertList& list)
{
    return QJsonDocument(list.toJson()).toJson(QJsonDocument::Compact);
}

// The alerts screen on an inbox fed by a scripted server.
struct ScriptedScreen {
    // Members are built in declaration order, so the notifier exists before the inbox that takes
    // it, and the inbox before the view that shows it.
    std::shared_ptr<FakeNotifier> notifier = std::make_shared<FakeNotifier>();
    Inbox inbox {notifier};
    ScriptedServer server;
    AlertsView view {inbox};

    // The answer is set before setApi, so the refresh finds it. support::run takes the refresh to
    // its end, so the view has the list by the time load returns.
    void load(const AlertList& list)
    {
        server.answer("GET", QStringLiteral("alerts"), Reply::ok(bodyOf(list)));
        inbox.setApi(server.client);
        support::run(inbox.refresh());
    }
};

// isVisibleTo is used because a ScriptedScreen's view is never shown: it tells whether a spinner
// would be visible once the view is, and isVisible would be false for every spinner.
bool spinnerShown(const QWidget& view)
{
    const QList<corvane::ui::Spinner*> spinners = view.findChildren<corvane::ui::Spinner*>();
    return std::any_of(spinners.cbegin(), spinners.cend(),
        [&view](const corvane::ui::Spinner* spinner) { return spinner->isVisibleTo(&view); });
}

// Before any list arrives, only the title and the spinner show. An empty list takes the spinner
// away and puts the empty text in its place.
TEST(AlertsScreen, AProgressIndicatorStandsInUntilTheFirstListThenTheEmptyText)
{
    ScriptedScreen screen;
    EXPECT_EQ(screens::visibleTexts(screen.view), QStringList {"Alerts"});
    EXPECT_TRUE(spinnerShown(screen.view));

    screen.load(AlertList());
    EXPECT_FALSE(spinnerShown(screen.view));
    EXPECT_EQ(screens::visibleTexts(screen.view),
        QStringList({"Alerts",
            "No alerts. An alert appears here when something needs attention, such as a 911 call from the "
            "office."}));
}

TEST(AlertsScreen, EmergenciesHaveTheRedTriangleAndNewAlertsTheBadge)
{
    // markOf matches the kind exactly. Only "emergency" in lower case with no spaces gets the red
    // triangle. Another case, a trailing space, another kind and the empty kind all get the orange
    // bell.
    const struct {
        const char* kind;
        AlertsView::Mark mark;
    } kinds[] = {
        {"emergency", {"exclamationmark.triangle.fill", Hue::red}},
        {"Emergency", {"bell.fill", Hue::orange}},
        {"emergency ", {"bell.fill", Hue::orange}},
        {"outage", {"bell.fill", Hue::orange}},
        {"", {"bell.fill", Hue::orange}},
    };
    for (const auto& c : kinds) {
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(AlertsView::markOf(QString::fromLatin1(c.kind)), c.mark);
    }

    ScriptedScreen screen;
    // One alert is unseen and two are seen, and the third title carries markup.
    screen.load({{alert("unseen", "outage", "Trunk 2 is down", false),
                     alert("fresh", "notice", "New hold music", true),
                     alert("seen", "notice", "Office closed <b>Friday</b>", true)},
        1});
    // A row is new when its alert is unseen or fresh. "Trunk 2 is down" is new by being unseen,
    // "New hold music" by being fresh though seen, and the third is neither.
    screen.inbox.setFresh({QStringLiteral("fresh")});
    const struct {
        const char* title;
        bool isNew;
    } rows[] = {{"Trunk 2 is down", true}, {"New hold music", true}, {"Office closed <b>Friday</b>", false}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.title);
        const QLabel* title = screens::labelWithText(screen.view, QString::fromLatin1(r.title));
        ASSERT_NE(title, nullptr);
        // Plain text, so the third title shows its <b> tags as written and Friday is not bolded.
        EXPECT_EQ(title->textFormat(), Qt::PlainText);
        EXPECT_EQ(title->font().weight(), r.isNew ? QFont::Bold : QFont::DemiBold);
    }
    const QStringList texts = screens::visibleTexts(screen.view);
    // One "New" badge for each of the two new rows. In visibleTexts a badge comes right after its
    // row's title.
    EXPECT_EQ(texts.count(QStringLiteral("New")), 2);
    EXPECT_EQ(texts.at(texts.indexOf(QStringLiteral("Trunk 2 is down")) + 1), QStringLiteral("New"));
}

// Each test starts from the simulated office's list, which SetUp has already loaded into the
// inbox.
class AlertsOnSimulator : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sim.isReady());
        inbox.setApi(sim.client);
        support::run(inbox.refresh());
        ASSERT_TRUE(inbox.list());
    }

    // Reads the simulated office's alerts directly, not the inbox's, so the waits below see what
    // the server itself holds.
    QStringList idsOnServer() const
    {
        QStringList ids;
        for (const AlertList::Item& item : sim.office.alerts().alerts)
            ids.append(item.id);
        return ids;
    }

    std::shared_ptr<ManualTimerFactory> clock = std::make_shared<ManualTimerFactory>();
    // The init-capture copies the clock's shared_ptr into the lambda, so the simulator keeps the
    // clock alive. The clock is declared first, so it is built before the simulator.
    SimulatedOffice sim {[clock = clock]() { return clock->wallNow(); }};
    std::shared_ptr<FakeNotifier> notifier = std::make_shared<FakeNotifier>();
    Inbox inbox {notifier};
};

TEST_F(AlertsOnSimulator, ComingOnScreenMarksTheAlertsSeenAndKeepsThemNewUntilTheScreenGoes)
{
    // Wanted is set before the view is shown. Coming on screen turns looking on and wanted off,
    // and the server's unseen count then drops to 0 within 5 s.
    inbox.setWanted(true);
    AlertsView view {inbox};
    view.show();
    EXPECT_TRUE(inbox.looking());
    EXPECT_FALSE(inbox.wanted());
    ASSERT_TRUE(QTest::qWaitFor([this]() { return inbox.list()->unseen == 0; }, 5000));
    // Unseen when the user looked: still new on screen.
    EXPECT_EQ(screens::visibleTexts(view).count(QStringLiteral("New")), 2);

    // Hiding ends looking and empties the fresh set, so nothing stays new for the next look.
    view.hide();
    EXPECT_FALSE(inbox.looking());
    EXPECT_TRUE(inbox.fresh().isEmpty());
    // Back on screen, the alerts seen before are no longer new.
    view.show();
    EXPECT_TRUE(inbox.looking());
    EXPECT_EQ(screens::visibleTexts(view).count(QStringLiteral("New")), 0);
    EXPECT_NE(screens::labelWithText(view, QStringLiteral("Trunk 2 is down")), nullptr);
}

TEST_F(AlertsOnSimulator, DeleteTakesTheRowOffAtOnceAndDeletesItOnTheServer)
{
    AlertsView view {inbox};
    view.show();
    ASSERT_NE(screens::labelWithText(view, QStringLiteral("New hold music")), nullptr);

    // The Delete key on the row that has the focus.
    QWidget* row = screens::labelWithText(view, QStringLiteral("New hold music"))->parentWidget();
    // The row goes at once, before the server has answered. The wait then gives the server up to 5
    // s to drop a2, the id the office holds for that alert.
    QTest::keyClick(row, Qt::Key_Delete);
    EXPECT_EQ(screens::labelWithText(view, QStringLiteral("New hold music")), nullptr);
    EXPECT_TRUE(QTest::qWaitFor([this]() { return !idsOnServer().contains(QStringLiteral("a2")); }, 5000));

    // The context menu's "Delete".
    row = screens::labelWithText(view, QStringLiteral("Trunk 2 is down"))->parentWidget();
    // The row's one action backs its context menu, and triggering it does what choosing Delete
    // from the menu would.
    ASSERT_EQ(row->actions().size(), 1);
    EXPECT_EQ(row->actions().first()->text(), QStringLiteral("Delete"));
    row->actions().first()->trigger();
    EXPECT_EQ(screens::labelWithText(view, QStringLiteral("Trunk 2 is down")), nullptr);
    // After both deletes, only a3 is left on the server.
    EXPECT_TRUE(QTest::qWaitFor([this]() { return idsOnServer() == QStringList {"a3"}; }, 5000));
}

TEST_F(AlertsOnSimulator, GrabsInALightAndADarkPalette)
{
    // A new view for each palette, both on the same inbox. The locale is set to US English so the
    // grabbed texts do not depend on the machine's locale.
    for (const auto& [palette, name] : {std::pair(screens::lightPalette(), "alerts-light"),
             std::pair(screens::darkPalette(), "alerts-dark")}) {
        auto* shown = new AlertsView(inbox);
        shown->setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
        EXPECT_TRUE(screens::grabShowsSomething(shown, palette, QSize(440, 380), QString::fromLatin1(name)));
    }
}

} // namespace
