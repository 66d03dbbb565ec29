// The console model: staleness, and console actions with their follow-up and reload.
#include "ManualTimerFactory.h"
#include "OfficeServers.h"

#include "Corvane/office/Board.h"

#include "support/QtPrinters.h"
#include "support/RunTask.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using corvane::Board;
using kit::ConsoleAction;

namespace {

// Compact JSON of a console, used as a scripted `GET console` body; the tests expect a successful
// reply with it to show a console equal to the one given.
QByteArray consoleBody(const kit::Console& console)
{
    return QJsonDocument(console.toJson()).toJson(QJsonDocument::Compact);
}

// A copy: the list is often a temporary console's.
std::optional<kit::Console::Call> findCall(const QList<kit::Console::Call>& calls, const QString& id)
{
    // Linear search by id that returns the first match or nullopt, so callers can test that a call
    // is absent as well as dereference one that is present.
    const auto found = std::find_if(
        calls.cbegin(), calls.cend(), [&id](const kit::Console::Call& call) { return call.id == id; });
    return found == calls.cend() ? std::nullopt : std::optional(*found);
}

// Each test gets a fresh board on a manual clock, so polls after the first happen only when the
// test advances time, and a scripted server whose replies are set per method and route.
class BoardOnScript : public ::testing::Test {
protected:
    std::shared_ptr<ManualTimerFactory> clock = std::make_shared<ManualTimerFactory>();
    // The board takes the clock factory, so its poll period runs on timers the test advances by
    // hand.
    Board board {clock};
    ScriptedServer server;
    const kit::Console office = Office().console();
};

TEST_F(BoardOnScript, TheThirdFailureInARowMarksTheConsoleStaleUntilTheNextSuccess)
{
    // Differs from office only in its own name, so a reload after the stale rounds shows visibly
    // new content.
    kit::Console later = office;
    later.mine.name = QStringLiteral("Alex M.");
    // Each round holds the reply the next `GET console` gets, whether the board is stale
    // afterwards, and what it shows. Failures keep the last good console. Counting from round 0,
    // rounds 1 to 3 (500, refused, 502) make three failures in a row and turn stale at round 3.
    // The bad body at round 4 keeps it stale, and round 5 clears it.
    const struct {
        Reply reply;
        bool stale;
        kit::Console shown;
    } rounds[] = {
        {Reply::ok(consoleBody(office)), false, office},
        {Reply::withStatus(500), false, office},
        {Reply::refusedConnection(), false, office},
        {Reply::withStatus(502), true, office},
        {Reply::ok("not json"), true, office},
        {Reply::ok(consoleBody(later)), false, later},
        // The count starts again after a success.
        {Reply::withStatus(500), false, later},
        {Reply::withStatus(500), false, later},
        {Reply::withStatus(500), true, later},
    };
    // Expects three changes: on at round 3, off at round 5, on at round 8; a round that stays
    // stale emits nothing.
    QSignalSpy staleChanges(&board, &Board::staleChanged);
    int round = 0;
    for (const auto& r : rounds) {
        SCOPED_TRACE(round);
        server.answer("GET", "console", r.reply);
        // Only the first round starts the board, which polls at once; later rounds advance the
        // manual clock by one poll period to trigger the next poll.
        if (round == 0)
            board.start(server.client);
        else
            clock->advance(Board::period.count() / 1000.0);
        // Waits until the server has seen round+1 console requests in total, so this round's reply
        // has been used before the checks.
        ASSERT_TRUE(server.waitForAnswers("GET", "console", ++round));
        EXPECT_EQ(board.stale(), r.stale);
        EXPECT_EQ(board.console(), r.shown);
    }
    EXPECT_EQ(staleChanges.size(), 3);

    // Stopping resets the board: the stale flag clears and no console is shown.
    board.stop();
    EXPECT_FALSE(board.stale());
    EXPECT_EQ(board.console(), std::nullopt);
}

TEST_F(BoardOnScript, AnAcceptedActionRunsItsFollowUpOnceBeforeTheReload)
{
    // The call id holds a slash and the route expects it percent-encoded as c%2F1, so the id must
    // travel as a single path segment.
    server.answer("POST", "console/calls/c%2F1/answer", Reply::withStatus(204));
    server.answer("GET", "console", Reply::ok(consoleBody(office)));
    kit::Console::Call call = office.ringing.first();
    call.id = QStringLiteral("c/1");

    QStringList seenByFollowUp;
    int followUps = 0;
    // The test sets acting itself before act; act is expected to clear it when it finishes, as
    // checked below.
    board.setActing(true);
    support::run(board.act(
        server.client, ConsoleAction::answer, call, std::nullopt, [this, &seenByFollowUp, &followUps]() {
            ++followUps;
            // Records every request sent so far; seeing the token refresh and the POST but no `GET
            // console` shows the follow-up runs after the action is accepted and before the
            // reload.
            for (const kit::HTTPRequest& request : server.transport().requests())
                seenByFollowUp.append(
                    QString::fromLatin1(request.method) + ' ' + FakeTransport::routeOf(request));
        }));

    EXPECT_EQ(followUps, 1);
    EXPECT_EQ(seenByFollowUp, (QStringList {"POST auth/token/refresh", "POST console/calls/c%2F1/answer"}));
    EXPECT_EQ(server.sent("GET", "console"), 1);
    EXPECT_EQ(board.console(), office);
    EXPECT_FALSE(board.acting());
    EXPECT_EQ(board.problem(), std::nullopt);
    EXPECT_FALSE(board.isPolling()) << "an action starts no loop";

    // A transfer names its target.
    support::run(board.act(server.client, ConsoleAction::transfer, call, QStringLiteral("201")));
    EXPECT_EQ(server.transport().requestsTo("POST", "console/calls/c%2F1/transfer").size(), 1);
}

TEST_F(BoardOnScript, AReloadThatFinishesAfterStopShowsNoConsole)
{
    server.answer("POST", "console/calls/c1/answer", Reply::withStatus(204));
    server.answer("GET", "console", Reply::ok(consoleBody(office)));
    // Holds the reload's reply so the board can be stopped while the action still waits on it.
    server.transport().hold("GET", "console");
    // Set beforehand so the test can see that stop clears it.
    board.setProblem(QStringLiteral("an earlier problem"));
    board.setActing(true);

    bool done = false;
    // An immediately invoked coroutine lambda starts the action without waiting for it. It takes
    // everything as parameters because captures would live in the lambda object, which is gone
    // once the expression ends.
    [](Board& board, std::shared_ptr<kit::CorvaneClient> api, kit::Console::Call call,
        bool& done) -> QCoro::Task<> {
        co_await board.act(api, ConsoleAction::answer, call);
        done = true;
    }(board, server.client, office.ringing.first(), done);
    ASSERT_TRUE(QTest::qWaitFor([this]() { return server.sent("GET", "console") == 1; }, 5000));

    // Stop lands mid-reload: it clears the problem at once but leaves acting set until the action
    // ends.
    board.stop();
    EXPECT_EQ(board.problem(), std::nullopt);
    EXPECT_TRUE(board.acting()) << "the action goes on";
    // Releasing the held reply lets the reload finish; its console is not shown because the board
    // was stopped.
    server.transport().release("GET", "console");
    ASSERT_TRUE(QTest::qWaitFor([&done]() { return done; }, 5000));
    EXPECT_EQ(board.console(), std::nullopt);
    EXPECT_FALSE(board.acting());
}

// Runs against a simulated office, so actions change the simulator's state; SetUp fails the test
// if the simulator isn't ready.
class BoardOnSimulator : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(sim.isReady()); }

    SimulatedOffice sim;
    Board board;
};

TEST_F(BoardOnSimulator, AnsweringTakesTheCallAndTheConsoleShowsIt)
{
    board.start(sim.client);
    // Waits for the first poll to show a console, since the call to answer is taken from it.
    ASSERT_TRUE(QTest::qWaitFor([this]() { return board.console().has_value(); }, 5000));
    const kit::Console::Call ringing = *findCall(board.console()->ringing, QStringLiteral("c1"));

    bool followedUp = false;
    board.setActing(true);
    support::run(board.act(
        sim.client, ConsoleAction::answer, ringing, std::nullopt, [&followedUp]() { followedUp = true; }));
    EXPECT_TRUE(followedUp);
    EXPECT_FALSE(board.acting());
    // Answering moves c1 from ringing to talking, marked as the user's own call.
    EXPECT_FALSE(findCall(board.console()->ringing, QStringLiteral("c1")));
    const std::optional<kit::Console::Call> answered
        = findCall(board.console()->talking, QStringLiteral("c1"));
    ASSERT_TRUE(answered);
    EXPECT_EQ(answered->mine, true);
}

TEST_F(BoardOnSimulator, ARefusedActionShowsWhyAndRunsNoFollowUp)
{
    // Calls come from the simulator's own console because this board is never started and shows
    // none.
    const kit::Console::Call ringing = *findCall(sim.office.console().ringing, QStringLiteral("c1"));
    const kit::Console::Call parked = *findCall(sim.office.console().parked, QStringLiteral("c4"));
    // Each case holds an optional step to run first, the client to use, the action and call, and
    // the message the board must show.
    const struct {
        const char* what;
        std::function<void()> before;
        std::shared_ptr<kit::CorvaneClient> api;
        ConsoleAction action;
        kit::Console::Call call;
        QString problem;
    } cases[] = {
        {"a colleague answered first", [this]() { sim.office.pickUpElsewhere("c1", "201"); }, sim.client,
            ConsoleAction::answer, ringing, "That call isn't ringing any more."},
        {"the call is gone", {}, sim.client, ConsoleAction::retrieve,
            [&parked]() {
                // A copy of a parked call with an id the office doesn't have.
                kit::Console::Call gone = parked;
                gone.id = QStringLiteral("c99");
                return gone;
            }(),
            "That call is no longer there."},
        {"the server can't be reached", {}, unreachableClient(), ConsoleAction::park, parked,
            "Can't reach the server."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.before)
            c.before();
        bool followedUp = false;
        // Clears the previous case's problem so each case checks its own message.
        board.setProblem(std::nullopt);
        board.setActing(true);
        support::run(
            board.act(c.api, c.action, c.call, std::nullopt, [&followedUp]() { followedUp = true; }));
        EXPECT_EQ(board.problem(), c.problem);
        EXPECT_FALSE(board.acting());
        EXPECT_FALSE(followedUp);
        // The board was never started and a refused action reloads nothing, so the console stays
        // empty.
        EXPECT_EQ(board.console(), std::nullopt) << "nothing reloaded";
    }
}

} // namespace
