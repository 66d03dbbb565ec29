// The console screen against the real console model: sections and their texts, what each button
// offers and when, the actions it starts, and its running times.
#include "FakePhone.h"
#include "ManualTimerFactory.h"
#include "OfficeServers.h"
#include "Screens.h"

#include "Corvane/office/Board.h"
#include "Corvane/ui/ConsoleView.h"
#include "Corvane/ui/Look.h"
#include "Corvane/ui/MinutesSeconds.h"
#include "Corvane/ui/RunningTime.h"
#include "Corvane/ui/TeamGrid.h"

#include "support/QtPrinters.h"
#include "support/RunTask.h"

#include <QApplication>
#include <QJsonDocument>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using corvane::Board;
using corvane::ui::ConsoleView;
using corvane::ui::Hue;
using corvane::ui::RunningTime;

namespace {

// Serializes a snapshot as compact JSON, the body that the scripted server sends back for GET
// console, both in the first show and in each later poll.
QByteArray bodyOf(const kit::Console& console)
{
    return QJsonDocument(console.toJson()).toJson(QJsonDocument::Compact);
}

// One ringing call, one parked call, the user and one colleague; the targets name the user too.
kit::Console smallOffice(const QDateTime& now)
{
    // Every field a test later looks for is set here, so the tests change a copy of this snapshot
    // instead of building a new one.
    kit::Console console;
    // The user is extension 200. Later tests expect no Call or Transfer button on that card, and
    // they expect 200 to be left out of Send to.
    console.mine = {QStringLiteral("200"), QStringLiteral("Alex Morgan"), true};
    kit::Console::Call ringing;
    ringing.id = QStringLiteral("r1");
    ringing.caller = QStringLiteral("Jordan Reyes");
    ringing.number = QStringLiteral("+15550104");
    ringing.forWhom = QStringLiteral("Sales queue");
    // The call has been ringing for 40 seconds. Because ringingMe is false, the ready phone is
    // offered Answer on it, as the first row of the button table shows.
    ringing.since = now.addSecs(-40);
    ringing.ringingMe = false;
    kit::Console::Call parked;
    parked.id = QStringLiteral("p1");
    parked.caller = QStringLiteral("Sam Ortiz");
    parked.forWhom = QStringLiteral("Blair Chen");
    // The call was parked five minutes ago and is due back in one minute, so both directions of
    // running time show up on screen.
    parked.since = now.addSecs(-300);
    parked.slot = QStringLiteral("701");
    parked.recallAt = now.addSecs(60);
    console.ringing = {ringing};
    console.parked = {parked};
    // Dana's entry carries the detail "back at 2" and the count 5, which appears as the "5 new"
    // label. The user's own card has a count of 0, so it shows no such label.
    console.people = {
        {QStringLiteral("200"), QStringLiteral("Alex Morgan"), QStringLiteral("available"), QString(), 0,
            true, true},
        {QStringLiteral("203"), QStringLiteral("Dana Okafor"), QStringLiteral("dnd"),
            QStringLiteral("back at 2"), 5, false, false},
    };
    // The targets include the user's own 200, which Send to must drop. They also include "R&D
    // queue", whose ampersand checks how menu labels are escaped.
    console.targets = {{QStringLiteral("200"), QStringLiteral("Alex Morgan")},
        {QStringLiteral("203"), QStringLiteral("Dana Okafor")},
        {QStringLiteral("600"), QStringLiteral("R&D queue")}};
    return console;
}

// The console screen on a console model fed by a scripted server, on a virtual clock.
struct ScriptedScreen {
    // The members are built in the order they are declared, so the clock must come before the
    // board and the view that take it, and the board and the phone must come before the view that
    // refers to them.
    std::shared_ptr<ManualTimerFactory> clock = std::make_shared<ManualTimerFactory>();
    Board board {clock};
    FakePhone phone;
    ScriptedServer server;
    ConsoleView view {board, phone, {clock, clock}};

    // Shows `console` as the model's first snapshot, on screen: the team's cards are made as they
    // come on screen.
    bool show(const kit::Console& console)
    {
        // The view is sized and shown before the first snapshot arrives, because team cards are
        // only made for the part of the team that is on screen.
        view.resize(780, 740);
        view.show();
        // The reply is scripted before the board starts, so the board's first GET console receives
        // this snapshot. The wait returns once that single request has been answered.
        server.answer("GET", QStringLiteral("console"), Reply::ok(bodyOf(console)));
        board.start(server.client);
        return server.waitForAnswers("GET", QStringLiteral("console"), 1);
    }
};

// This returns null both when the button is missing and when there are duplicates, so a non-null
// result shows that exactly one button of that name exists.
QAbstractButton* onlyButton(const QWidget& root, const QString& name)
{
    const QList<QAbstractButton*> found = screens::buttonsNamed(root, name);
    return found.size() == 1 ? found.first() : nullptr;
}

// It collects the action texts in menu order, exactly as they are stored, so an escaped "&&" stays
// visible to the assertions.
QStringList itemsOf(const QAbstractButton* button)
{
    QStringList items;
    for (const QAction* action : screens::menuOf(button)->actions())
        items.append(action->text());
    return items;
}

QAction* itemNamed(const QAbstractButton* button, const QString& text)
{
    return screens::menuItem(*screens::menuOf(button), text);
}

// With nothing to show, each call section prints its empty-state text and no count. The Team
// heading stands alone.
TEST(ConsoleScreen, AnEmptyConsoleShowsEachSectionWithItsEmptyTextAndNoCounts)
{
    ScriptedScreen screen;
    ASSERT_TRUE(screen.show(kit::Console()));
    EXPECT_EQ(screens::visibleTexts(screen.view),
        QStringList({"Ringing", "No calls ringing.", "On a call", "Nobody is on a call.", "Parked",
            "No parked calls.", "Team"}));
}

TEST(ConsoleScreen, SectionsCountTheirCallsAndTheTeamIsNeverCounted)
{
    ScriptedScreen screen;
    ASSERT_TRUE(screen.show(smallOffice(screen.clock->wallNow())));
    const QStringList texts = screens::visibleTexts(screen.view);
    // A section with calls puts its count straight after its heading, so here one ringing call
    // gives "1".
    EXPECT_EQ(texts.mid(0, 2), QStringList({"Ringing", "1"}));
    EXPECT_TRUE(texts.contains(QStringLiteral("For Sales queue")));
    // An empty section goes straight from its heading to its empty text, with no "0" in between.
    EXPECT_EQ(texts.mid(texts.indexOf(QStringLiteral("On a call")), 3),
        QStringList({"On a call", "Nobody is on a call.", "Parked"}));
    EXPECT_EQ(texts.at(texts.indexOf(QStringLiteral("Parked")) + 1), QStringLiteral("1"));
    // Team is followed directly by the first card's number, which shows that the team section has
    // no count.
    EXPECT_EQ(texts.at(texts.indexOf(QStringLiteral("Team")) + 1), QStringLiteral("200"));
}

TEST(ConsoleScreen, TheStaleLineAndTheProblemLineStandAboveTheSections)
{
    ScriptedScreen screen;
    ASSERT_TRUE(screen.show(smallOffice(screen.clock->wallNow())));
    // From this point every poll fails. Each two seconds of virtual time brings one more GET. The
    // answer counts are cumulative, so rounds 2 to 4 are the three failed polls after the good
    // first snapshot.
    screen.server.answer("GET", QStringLiteral("console"), Reply::withStatus(500));
    for (int round = 2; round <= 4; ++round) {
        screen.clock->advance(2);
        ASSERT_TRUE(screen.server.waitForAnswers("GET", QStringLiteral("console"), round));
    }
    ASSERT_TRUE(screen.board.stale());
    screen.board.setProblem(QStringLiteral("That call isn't ringing any more."));

    const QStringList texts = screens::visibleTexts(screen.view);
    ASSERT_GE(texts.size(), 3);
    // The stale line comes first, then the problem line, and only after them the first section
    // heading.
    EXPECT_EQ(texts.mid(0, 3),
        QStringList({"Can't reach the server. This may be out of date.", "That call isn't ringing any more.",
            "Ringing"}));
    const QPalette& palette = screen.view.palette();
    // The two lines are told apart by colour: orange marks out-of-date data and red marks a
    // refused action.
    EXPECT_EQ(screens::labelWithText(screen.view, texts.at(0))->palette().color(QPalette::WindowText),
        corvane::ui::hue(Hue::orange, palette));
    EXPECT_EQ(screens::labelWithText(screen.view, texts.at(1))->palette().color(QPalette::WindowText),
        corvane::ui::hue(Hue::red, palette));
    // The last snapshot stays on screen.
    EXPECT_TRUE(texts.contains(QStringLiteral("Jordan Reyes")));
}

TEST(ConsoleScreen, ButtonsAreOfferedAndEnabledByTheCallThePhoneAndTheModel)
{
    struct Case {
        const char* what;
        std::optional<bool> ringingMe;
        bool hasPhone;
        FakePhone::State phone;
        bool acting;
        // Expected: -1 not shown, 0 shown and disabled, 1 shown and enabled.
        int answer;
        int pickUp;
        int sendTo;
        int call;
    };
    const FakePhone::State ready {true, std::nullopt, false, false};
    const FakePhone::State connecting {false, std::nullopt, false, false};
    const FakePhone::State onACall {true, FakePhone::someCall(), true, false};
    // The phone states differ only in their fields. A connecting phone or one already on a call
    // turns Answer, Pick up and Call off but leaves Send to on. A running action turns off
    // everything except Call.
    const Case cases[] = {
        {"ready", false, true, ready, false, 1, 1, 1, 1},
        {"ringing me too", true, true, ready, false, -1, 1, 1, 1},
        {"ringing me unknown", std::nullopt, true, ready, false, 1, 1, 1, 1},
        {"no phone of mine", false, false, ready, false, -1, -1, 1, 1},
        {"phone connecting", false, true, connecting, false, 0, 0, 1, 0},
        {"phone on a call", false, true, onACall, false, 0, 0, 1, 0},
        {"acting", false, true, ready, true, 0, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedScreen screen;
        kit::Console console = smallOffice(screen.clock->wallNow());
        // The value is an optional. An unknown ringingMe, as in the third row, is treated like
        // false, so Answer is still shown.
        console.ringing[0].ringingMe = c.ringingMe;
        console.mine.hasPhone = c.hasPhone;
        ASSERT_TRUE(screen.show(console));
        // The phone state and the acting flag are set after the first snapshot, so the view has to
        // react to these changes and not only to what the server sends.
        screen.phone.set(c.phone);
        screen.board.setActing(c.acting);

        // The lambda maps a button name to -1 when it is absent, and otherwise to 0 or 1 from the
        // first match's enabled state, which is the encoding used in the table.
        const auto state = [&screen](const QString& name) {
            const QList<QAbstractButton*> found = screens::buttonsNamed(screen.view, name);
            return found.isEmpty() ? -1 : int(found.first()->isEnabled());
        };
        EXPECT_EQ(state(QStringLiteral("Answer")), c.answer);
        EXPECT_EQ(state(QStringLiteral("Pick up")), c.pickUp);
        EXPECT_EQ(state(QStringLiteral("Send to")), c.sendTo);
        EXPECT_EQ(state(QStringLiteral("Call 203")), c.call);
        // The user's own card has no call button.
        EXPECT_EQ(state(QStringLiteral("Call 200")), -1);
    }
}

TEST(ConsoleScreen, SendToListsEveryTargetButTheUsersOwnNumber)
{
    ScriptedScreen screen;
    ASSERT_TRUE(screen.show(smallOffice(screen.clock->wallNow())));
    // The snapshot has three targets. Dropping the user's 200 leaves two menu items.
    QAbstractButton* sendTo = onlyButton(screen.view, QStringLiteral("Send to"));
    ASSERT_NE(sendTo, nullptr);
    // The label is shown as it is: the "&" is no shortcut mark.
    EXPECT_EQ(itemsOf(sendTo), QStringList({"Dana Okafor", "R&&D queue"}));
}

TEST(ConsoleScreen, PersonCardsOfferTransferWhileTheCallCanBeControlledAndCallingOtherwise)
{
    ScriptedScreen screen;
    ASSERT_TRUE(screen.show(smallOffice(screen.clock->wallNow())));
    EXPECT_NE(screens::labelWithText(screen.view, QStringLiteral("5 new")), nullptr);
    // Only one " new" label exists, because the user's own card has a count of zero.
    EXPECT_EQ(screens::visibleTexts(screen.view).filter(QStringLiteral(" new")).size(), 1);

    QAbstractButton* call = onlyButton(screen.view, QStringLiteral("Call 203"));
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->toolTip(), QStringLiteral("Call 203"));
    QTest::mouseClick(call, Qt::LeftButton);
    // Calling from a card dials the number with an empty name.
    EXPECT_EQ(screen.phone.dials, (QList<std::pair<QString, QString>> {{"203", ""}}));

    // This state differs from onACall only in its last value, and that value is what turns a
    // colleague's Call button into Transfer.
    screen.phone.set({true, FakePhone::someCall(), true, true});
    EXPECT_TRUE(screens::buttonsNamed(screen.view, QStringLiteral("Call 203")).isEmpty());
    QAbstractButton* transfer = onlyButton(screen.view, QStringLiteral("Transfer your call to 203"));
    ASSERT_NE(transfer, nullptr);
    EXPECT_EQ(transfer->toolTip(), QStringLiteral("Transfer your call to 203"));
    EXPECT_EQ(itemsOf(transfer), QStringList({"Transfer now", "Ask first"}));
    itemNamed(transfer, QStringLiteral("Ask first"))->trigger();
    itemNamed(transfer, QStringLiteral("Transfer now"))->trigger();
    // The records follow the order in which the items were triggered: Ask first records true, and
    // Transfer now records false.
    EXPECT_EQ(screen.phone.transfers, (QList<std::pair<QString, bool>> {{"203", true}, {"203", false}}));
    EXPECT_TRUE(screens::buttonsNamed(screen.view, QStringLiteral("Transfer your call to 200")).isEmpty());
}

// Lets the layouts settle: each passes its request up one level a turn.
void settle()
{
    // Ten turns leave enough room for nested layouts, since each turn moves a size request up by
    // one level.
    for (int turn = 0; turn < 10; ++turn)
        QApplication::processEvents();
}

// The next poll of the screen's console model brings `console`.
bool poll(ScriptedScreen& screen, const kit::Console& console)
{
    // The answer count is taken before scripting and advancing the clock, so the wait is for
    // exactly the poll that this two-second step triggers.
    const int before = screen.server.answered("GET", QStringLiteral("console"));
    screen.server.answer("GET", QStringLiteral("console"), Reply::ok(bodyOf(console)));
    screen.clock->advance(2);
    return screen.server.waitForAnswers("GET", QStringLiteral("console"), before + 1);
}

TEST(ConsoleScreen, AnOpenMenuStaysOpenOnItsRowWhileOtherRowsChange)
{
    const struct {
        const char* button;
        FakePhone::State phone;
    } cases[] = {
        {"Send to", {true, std::nullopt, false, false}},
        {"Transfer your call to 203", {true, FakePhone::someCall(), true, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        ScriptedScreen screen;
        kit::Console console = smallOffice(screen.clock->wallNow());
        ASSERT_TRUE(screen.show(console));
        screen.phone.set(c.phone);
        // A QPointer becomes null if its widget is deleted. That lets the later checks find out
        // whether the row was rebuilt without touching a dangling pointer.
        const QPointer<QAbstractButton> button = onlyButton(screen.view, QString::fromLatin1(c.button));
        ASSERT_NE(button, nullptr);
        // Opened as its button opens it, without waiting for it to close.
        const QPointer<QMenu> menu = screens::menuOf(button);
        // The menu is opened with popup rather than exec, so the test keeps running while the menu
        // stays open.
        menu->popup(button->mapToGlobal(QPoint(0, button->height())));
        ASSERT_TRUE(menu && menu->isVisible());

        // Elsewhere on the console: a second call rings, the first one stops, and the user's own
        // presence changes.
        kit::Console::Call second = console.ringing.first();
        second.id = QStringLiteral("r2");
        second.caller = QStringLiteral("Harbour Freight");
        console.ringing = {second};
        console.people[0].kind = QStringLiteral("oncall");
        ASSERT_TRUE(poll(screen, console));
        // This lets the view apply the new snapshot before the labels are checked.
        QApplication::processEvents();
        ASSERT_NE(screens::labelWithText(screen.view, QStringLiteral("Harbour Freight")), nullptr);
        EXPECT_EQ(screens::labelWithText(screen.view, QStringLiteral("Jordan Reyes")), nullptr);

        EXPECT_TRUE(menu && menu->isVisible()) << "the menu closed";
        // If the same button object is still there, the row was updated in place. A rebuilt row
        // would have closed or orphaned the menu.
        EXPECT_EQ(onlyButton(screen.view, QString::fromLatin1(c.button)), button.data())
            << "its row was made again";
        // The menu is closed only if it still exists, because the QPointer may have gone null.
        if (menu)
            menu->close();
    }
}

TEST(ConsoleScreen, TheTeamChangesCardByCard)
{
    ScriptedScreen screen;
    kit::Console console = smallOffice(screen.clock->wallNow());
    // Eli is offline and has no value in the last field, which is an optional. This gives the team
    // three distinct people.
    console.people.append({QStringLiteral("204"), QStringLiteral("Eli Novak"), QStringLiteral("offline"),
        QString(), 3, false, std::nullopt});
    // A number the server lists twice shows once.
    kit::Console listed = console;
    // Dana is listed a second time, so there are four entries but only three cards are expected.
    listed.people.append(console.people[1]);
    ASSERT_TRUE(screen.show(listed));
    const corvane::ui::TeamGrid& team = *screen.view.team();
    ASSERT_EQ(team.cards().size(), 3);
    EXPECT_EQ(screens::buttonsNamed(screen.view, QStringLiteral("Call 203")).size(), 1);
    // Card pointers are kept so that the poll can be checked to reuse the widgets of people who
    // stay.
    const QList<corvane::ui::PersonCard*> before = team.cards();

    // Dana is now available, Eli has gone and Fay has come.
    console.people[1].kind = QStringLiteral("available");
    console.people[1].detail.clear();
    // Eli's place at index 2 goes to Fay, so one person leaves and one arrives in the same poll.
    console.people[2] = {QStringLiteral("205"), QStringLiteral("Fay Ito"), QStringLiteral("available"),
        QString(), 0, false, true};
    ASSERT_TRUE(poll(screen, console));
    QApplication::processEvents();
    ASSERT_EQ(team.cards().size(), 3);
    EXPECT_EQ(team.cards().mid(0, 2), before.mid(0, 2)) << "the cards of those who stayed are the same";
    EXPECT_EQ(team.cards().at(1)->person(), console.people[1]);
    // Dana's detail was cleared, so her old "back at 2" label must disappear instead of lingering.
    EXPECT_EQ(screens::labelWithText(screen.view, QStringLiteral("back at 2")), nullptr);
    EXPECT_EQ(team.cards().at(2)->person().number, QStringLiteral("205"));
    EXPECT_TRUE(screens::buttonsNamed(screen.view, QStringLiteral("Call 204")).isEmpty());
    EXPECT_EQ(screens::buttonsNamed(screen.view, QStringLiteral("Call 205")).size(), 1);
}

TEST(ConsoleScreen, TheTeamsCardsAreMadeAsScrollingBringsThemNear)
{
    ScriptedScreen screen;
    kit::Console console = smallOffice(screen.clock->wallNow());
    // This adds extensions 300 to 599, which together with the two people of the small office
    // makes 302 team members.
    for (int i = 0; i < 300; ++i) {
        console.people.append({QString::number(300 + i), QStringLiteral("Colleague %1").arg(i),
            QStringLiteral("available"), QString(), 0, false, std::nullopt});
    }
    const qsizetype team = console.people.size();
    // In a scrolling column, as the linked screen shows it.
    QScrollArea area;
    area.setWidgetResizable(true);
    auto* column = new QWidget;
    (new QVBoxLayout(column))->addWidget(&screen.view);
    area.setWidget(column);
    area.resize(800, 600);
    area.show();
    ASSERT_TRUE(screen.show(console));
    settle();
    const auto made = [&screen]() { return screen.view.team()->cards().size(); };
    EXPECT_GT(made(), 0);
    // With 302 people, fewer than 75 cards may exist before any scrolling.
    EXPECT_LT(made(), team / 4) << "cards far below the screen were made";

    // Scrolled down to the end, step by step: the cards on the way are made, and the last one.
    QScrollBar* scroll = area.verticalScrollBar();
    // Each step scrolls one viewport height. The 200-step cap stops the loop even if the maximum
    // keeps growing as cards are made.
    for (int step = 0; step < 200 && scroll->value() < scroll->maximum(); ++step) {
        scroll->setValue(scroll->value() + area.viewport()->height());
        settle();
    }
    // Once the end is reached, every one of the 302 cards has been made.
    EXPECT_EQ(made(), team);
    const QList<QAbstractButton*> last = screens::buttonsNamed(screen.view, QStringLiteral("Call 599"));
    ASSERT_EQ(last.size(), 1);
    const QRect shown(last.first()->mapTo(area.viewport(), QPoint()), last.first()->size());
    EXPECT_TRUE(area.viewport()->rect().contains(shown)) << "the last card is on screen";
    // The screen is the fixture's.
    screen.view.setParent(nullptr);
}

TEST(ConsoleScreen, ServerTextIsShownAsPlainText)
{
    ScriptedScreen screen;
    kit::Console console = smallOffice(screen.clock->wallNow());
    const QString markup = QStringLiteral("<b>Sales</b> &amp; <a href=\"x\">more</a>");
    kit::Console::Call& ringing = console.ringing[0];
    // The same markup goes into every text field the server controls. This talking call is copied
    // from the ringing one and marked as held.
    ringing.caller = ringing.number = ringing.forWhom = markup;
    ringing.detail = markup;
    kit::Console::Call talking = ringing;
    talking.id = QStringLiteral("t1");
    talking.held = true;
    console.talking = {talking};
    console.parked[0].caller = console.parked[0].forWhom = markup;
    console.parked[0].slot = markup;
    console.people[1].name = console.people[1].detail = markup;
    ASSERT_TRUE(screen.show(console));
    screen.board.setProblem(markup);

    // No label may interpret rich text. The count below then shows that the raw markup is
    // displayed literally.
    EXPECT_EQ(screens::textsNotPlain(screen.view), QStringList());
    // Ringing: caller, number, for whom, detail; on a call: caller, number, with whom; parked: slot,
    // caller, parked by; the colleague's name and detail; the problem.
    EXPECT_EQ(screens::visibleTexts(screen.view).filter(markup).size(), 4 + 3 + 3 + 2 + 1);
}

TEST(ConsoleScreen, AChangeOfPaletteRecoloursTheScreenInPlace)
{
    ScriptedScreen screen;
    ASSERT_TRUE(screen.show(smallOffice(screen.clock->wallNow())));
    screen.board.setProblem(QStringLiteral("That call isn't ringing any more."));
    const auto colourOf = [&screen](const char* text) {
        const QLabel* label = screens::labelWithText(screen.view, QString::fromLatin1(text));
        return label ? label->palette().color(QPalette::WindowText) : QColor();
    };
    // The colours are checked under both palettes in turn, so each setPalette has to recolour the
    // existing labels without rebuilding the view.
    for (const QPalette& palette : {screens::darkPalette(), screens::lightPalette()}) {
        screen.view.setPalette(palette);
        const QColor secondary = corvane::ui::secondaryText(palette);
        EXPECT_EQ(colourOf("1"), secondary) << "a section's count";
        // An invalid QColor means the label is absent: with one call ringing, the empty text is
        // not shown.
        EXPECT_EQ(colourOf("No calls ringing."), QColor()) << "not shown";
        EXPECT_EQ(colourOf("Nobody is on a call."), corvane::ui::tertiaryText(palette));
        EXPECT_EQ(colourOf("+15550104"), secondary) << "a call's number";
        EXPECT_EQ(colourOf("back at 2"), secondary) << "a colleague's detail";
        EXPECT_EQ(colourOf("That call isn't ringing any more."), corvane::ui::hue(Hue::red, palette));
    }
}

// The console screen on corvane-sim's office, with the user's phone ready there.
class ConsoleOnSimulator : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The user is made present on the simulator and waits for that to complete, then the board
        // starts on the simulator's client. The view is shown only once the first snapshot has
        // arrived within five seconds.
        ASSERT_TRUE(sim.isReady());
        support::run(sim.client->setPresence(true));
        board.start(sim.client);
        ASSERT_TRUE(QTest::qWaitFor([this]() { return board.console().has_value(); }, 5000));
        view.resize(780, 740);
        view.show();
    }

    // This waits up to five seconds for the board to clear its acting flag, which marks the end of
    // the action the click started.
    bool actionEnded()
    {
        return QTest::qWaitFor([this]() { return !board.acting(); }, 5000);
    }

    // It searches the latest snapshot for a talking call by id. It relies on SetUp having waited
    // for a snapshot to exist.
    std::optional<kit::Console::Call> talking(const QString& id) const
    {
        const std::optional<kit::Console> console = board.console();
        for (const kit::Console::Call& call : console->talking) {
            if (call.id == id)
                return call;
        }
        return std::nullopt;
    }

    std::shared_ptr<ManualTimerFactory> clock = std::make_shared<ManualTimerFactory>();
    // The simulator reads its time from the same virtual clock, so its call times and the view's
    // running times stay in step.
    SimulatedOffice sim {[clock = clock]() { return clock->wallNow(); }};
    Board board {clock};
    FakePhone phone;
    ConsoleView view {board, phone, {clock, clock}};
};

TEST_F(ConsoleOnSimulator, AnswerOpensThePhonesAutoAnswerWindowOnceTheServerAccepts)
{
    // Harbour Freight rings for this user too: only Jordan Reyes's call offers "Answer".
    QAbstractButton* answer = onlyButton(view, QStringLiteral("Answer"));
    ASSERT_NE(answer, nullptr);
    // The board is acting straight after the click and clears the flag when the server answers.
    QTest::mouseClick(answer, Qt::LeftButton);
    EXPECT_TRUE(board.acting());
    ASSERT_TRUE(actionEnded());
    EXPECT_EQ(board.problem(), std::nullopt);
    // The clock has not moved, so the auto-answer deadline is exactly expectSeconds after the
    // virtual now.
    EXPECT_EQ(phone.expecting, clock->wallNow().addSecs(ConsoleView::expectSeconds));
    ASSERT_TRUE(talking(QStringLiteral("c2")));
    EXPECT_EQ(talking(QStringLiteral("c2"))->mine, true);
}

TEST_F(ConsoleOnSimulator, PickUpDuringAVoiceCallLeavesTheAutoAnswerWindowAlone)
{
    // With the phone set this way, picking up must not open an auto-answer window, so expecting
    // stays empty.
    phone.set({true, std::nullopt, true, false});
    QAbstractButton* pickUp = onlyButton(view, QStringLiteral("Pick up"));
    ASSERT_NE(pickUp, nullptr);
    QTest::mouseClick(pickUp, Qt::LeftButton);
    ASSERT_TRUE(actionEnded());
    EXPECT_EQ(phone.expecting, std::nullopt);
    // Pick up retrieves c4, and afterwards it is listed as the user's own talking call.
    EXPECT_EQ(talking(QStringLiteral("c4"))->mine, true);
}

TEST_F(ConsoleOnSimulator, SendToSendsTheParkedCallToTheChosenExtension)
{
    QAbstractButton* sendTo = onlyButton(view, QStringLiteral("Send to"));
    ASSERT_NE(sendTo, nullptr);
    itemNamed(sendTo, QStringLiteral("Dana Okafor"))->trigger();
    ASSERT_TRUE(actionEnded());
    EXPECT_EQ(board.problem(), std::nullopt);
    // The parked call leaves the parked section and talks to Dana. This phone is not involved, so
    // no auto-answer window opens.
    EXPECT_TRUE(board.console()->parked.isEmpty());
    EXPECT_EQ(talking(QStringLiteral("c4"))->forWhom, QStringLiteral("Dana Okafor"));
    EXPECT_EQ(phone.expecting, std::nullopt);
}

TEST_F(ConsoleOnSimulator, ARefusedActionShowsTheServersTextInRed)
{
    // The office hands c2 to 201 before the click. The view still offers Answer from its older
    // snapshot, so the server refuses the request.
    sim.office.pickUpElsewhere(QStringLiteral("c2"), QStringLiteral("201"));
    QAbstractButton* answer = onlyButton(view, QStringLiteral("Answer"));
    ASSERT_NE(answer, nullptr);
    QTest::mouseClick(answer, Qt::LeftButton);
    ASSERT_TRUE(actionEnded());
    // The server's refusal text becomes the board's problem and is shown on the console. No
    // auto-answer window is opened.
    EXPECT_EQ(board.problem(), QStringLiteral("That call isn't ringing any more."));
    EXPECT_NE(screens::labelWithText(view, QStringLiteral("That call isn't ringing any more.")), nullptr);
    EXPECT_EQ(phone.expecting, std::nullopt);
}

TEST(ConsoleScreen, ActionsDoNothingWithoutAClientOrWhileAnotherRuns)
{
    ScriptedScreen screen;
    const kit::Console console = smallOffice(screen.clock->wallNow());
    // Never started: no client.
    screen.view.answer(console.ringing[0]);
    EXPECT_FALSE(screen.board.acting());
    ASSERT_TRUE(screen.show(console));
    screen.board.setActing(true);
    screen.board.setProblem(QStringLiteral("Earlier trouble"));
    // While another action runs, pickUp leaves the earlier problem in place and sends no retrieve
    // for p1.
    screen.view.pickUp(console.parked[0]);
    EXPECT_EQ(screen.board.problem(), QStringLiteral("Earlier trouble"));
    EXPECT_EQ(screen.server.sent("POST", QStringLiteral("console/calls/p1/retrieve")), 0);
}

TEST(ConsoleScreen, RunningTimesCountUpAndDownAndTheLastHalfMinuteIsOrange)
{
    struct Case {
        RunningTime::Direction direction;
        double secondsFromNow;
        QString shown;
        bool orange;
        QString secondLater;
    };
    const Case cases[] = {
        {RunningTime::Direction::until, 29.6, "0:30", true, "0:29"},
        {RunningTime::Direction::until, 30.0, "0:30", false, "0:29"},
        {RunningTime::Direction::until, 90.0, "1:30", false, "1:29"},
        {RunningTime::Direction::until, -5.0, "0:00", true, "0:00"},
        {RunningTime::Direction::since, -3725.0, "62:05", false, "62:06"},
        // A start in the future shows no time yet.
        {RunningTime::Direction::since, 10.0, "0:00", false, "0:00"},
    };
    QWidget host;
    host.setPalette(screens::darkPalette());
    host.show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.secondsFromNow);
        auto clock = std::make_shared<ManualTimerFactory>();
        // Fractional seconds are turned into milliseconds, so 29.6 stays apart from 30.
        const QDateTime moment = clock->wallNow().addMSecs(qint64(c.secondsFromNow * 1000));
        // The host owns the label while it is alive. Each case deletes it explicitly before making
        // the next.
        auto* time = new RunningTime(c.direction, moment, {clock, clock}, &host);
        time->show();
        EXPECT_EQ(time->text(), c.shown);
        EXPECT_EQ(time->isUrgent(), c.orange);
        EXPECT_EQ(time->palette().color(QPalette::WindowText),
            c.orange ? corvane::ui::hue(Hue::orange, host.palette())
                     : corvane::ui::secondaryText(host.palette()));
        // One virtual second later, a countdown loses a second and a count-up gains one.
        clock->advance(1.0);
        EXPECT_EQ(time->text(), c.secondLater);
        // Off screen it stops ticking.
        time->hide();
        EXPECT_EQ(clock->pendingCount(), 0);
        delete time;
    }
}

TEST(ConsoleScreen, MinutesAndSecondsRoundToTheNearestSecondWithoutHours)
{
    const struct {
        double seconds;
        const char* shown;
    } cases[] = {
        {0.4, "0:00"},
        {0.5, "0:01"},
        {59.5, "1:00"},
        {65, "1:05"},
        {3725, "62:05"},
        {-3, "0:00"},
        {-0.6, "0:00"},
        {1e300, "150000000000000:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(corvane::ui::formatMinutesSeconds(c.seconds), QString::fromLatin1(c.shown));
    }
}

TEST(ConsoleScreen, PresenceLightsByKind)
{
    using corvane::ui::PersonCard;
    using Shape = corvane::ui::Mark::Shape;
    const struct {
        const char* kind;
        corvane::ui::Mark::Look look;
    } cases[] = {
        {"available", {Shape::disc, Hue::green}},
        {"oncall", {Shape::disc, Hue::red}},
        {"held", {Shape::disc, Hue::orange}},
        {"ringing", {Shape::disc, Hue::yellow}},
        {"dnd", {Shape::moon, Hue::purple}},
        {"offline", {Shape::disc, Hue::gray}},
        {"", {Shape::ring, Hue::gray}},
        {"away", {Shape::ring, Hue::gray}},
        {"Available", {Shape::ring, Hue::gray}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(PersonCard::presence(QString::fromLatin1(c.kind)), c.look);
    }
}

TEST_F(ConsoleOnSimulator, GrabsInALightAndADarkPalette)
{
    // Moving the clock forward gives the running times non-zero values in the grabs.
    clock->advance(15); // the calls have been going a while
    for (const auto& [palette, name] : {std::pair(screens::lightPalette(), "console-light"),
             std::pair(screens::darkPalette(), "console-dark")}) {
        EXPECT_TRUE(screens::grabShowsSomething(new ConsoleView(board, phone, {clock, clock}), palette,
            QSize(780, 740), QString::fromLatin1(name)));
    }
    // As wide as the narrowest window leaves it, below the phone: the rows' buttons go under the rest.
    for (const auto& [palette, name] : {std::pair(screens::lightPalette(), "console-narrowest-light"),
             std::pair(screens::darkPalette(), "console-narrowest-dark")}) {
        // The width is 352 plus 20 on each side, 392 pixels, which is narrow enough that row
        // buttons wrap beneath the row's text.
        EXPECT_TRUE(screens::grabShowsSomething(new ConsoleView(board, phone, {clock, clock}), palette,
            QSize(352 + 2 * 20, 900), QString::fromLatin1(name)));
    }
}

} // namespace
