// The polling loop that the console, voicemail and phonebook models share, shown through each of the
// three models on a scripted server and a virtual clock: the end rule, the failures it rides out, and
// replies that arrive after a stop.
#include "ManualTimerFactory.h"
#include "OfficeServers.h"

#include "Corvane/office/Board.h"
#include "Corvane/office/Directory.h"
#include "Corvane/office/Mailbox.h"

#include "support/QtPrinters.h"

#include <QJsonDocument>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// A record's body with one visible change per variant, so that tests can tell replies apart.
template <typename T> QByteArray bodyOf(T record)
{
    return QJsonDocument(record.toJson()).toJson(QJsonDocument::Compact);
}

// The simulator's office at a fixed moment, so that records made at different times are equal.
Office officeAt9()
{
    return Office([]() { return QDateTime(QDate(2024, 5, 1), QTime(9, 0), Qt::UTC); });
}

struct BoardModel {
    using Model = corvane::Board;
    static inline const QString route = QStringLiteral("console");
    static constexpr double period = 2;
    static kit::Console record(int variant)
    {
        kit::Console console = officeAt9().console();
        console.mine.name += QString::number(variant);
        return console;
    }
    static std::optional<kit::Console> value(const Model& model) { return model.console(); }
};

struct MailboxModel {
    using Model = corvane::Mailbox;
    static inline const QString route = QStringLiteral("voicemail/messages");
    static constexpr double period = 15;
    static kit::Voicemail record(int variant)
    {
        kit::Voicemail voicemail = officeAt9().voicemail();
        voicemail.newCount += variant;
        return voicemail;
    }
    static std::optional<kit::Voicemail> value(const Model& model) { return model.voicemail(); }
};

struct DirectoryModel {
    using Model = corvane::Directory;
    static inline const QString route = QStringLiteral("phonebook");
    static constexpr double period = 300;
    static kit::Phonebook record(int variant)
    {
        kit::Phonebook phonebook = officeAt9().phonebook();
        phonebook.contacts.first().note += QString::number(variant);
        return phonebook;
    }
    static std::optional<kit::Phonebook> value(const Model& model) { return model.phonebook(); }
};

template <typename Traits> class PollingLoop : public ::testing::Test {
protected:
    using Model = typename Traits::Model;

    std::shared_ptr<ManualTimerFactory> clock = std::make_shared<ManualTimerFactory>();
    Model model {clock};
    ScriptedServer server;

    void answer(const Reply& reply) { server.answer("GET", Traits::route, reply); }
    void answerWith(int variant) { answer(Reply::ok(bodyOf(Traits::record(variant)))); }
    int answered() const { return server.answered("GET", Traits::route); }
    int sent() const { return server.sent("GET", Traits::route); }
    bool waitForAnswers(int count) { return server.waitForAnswers("GET", Traits::route, count); }
    bool holds(int variant) const { return Traits::value(model) == Traits::record(variant); }

    // Lets one period pass; the fetch it starts is answered before this returns.
    void nextRound()
    {
        const int before = answered();
        clock->advance(Traits::period);
        ASSERT_TRUE(waitForAnswers(before + 1));
    }
};

using Models = ::testing::Types<BoardModel, MailboxModel, DirectoryModel>;
TYPED_TEST_SUITE(PollingLoop, Models);

TYPED_TEST(PollingLoop, FetchesAtOnceThenOncePerPeriod)
{
    this->answerWith(1);
    this->model.start(this->server.client);
    ASSERT_TRUE(this->waitForAnswers(1)) << "the first fetch needs no time to pass";
    EXPECT_TRUE(this->holds(1));
    EXPECT_TRUE(this->model.isPolling());

    this->clock->advance(TypeParam::period - 0.5);
    EXPECT_EQ(this->sent(), 1);
    this->answerWith(2);
    this->nextRound();
    EXPECT_EQ(this->sent(), 2);
    EXPECT_TRUE(this->holds(2));
}

TYPED_TEST(PollingLoop, TheEndRuleEndsTheLoopAndOtherFailuresAreRiddenOut)
{
    const struct {
        const char* what;
        Reply reply;
        // A refused bearer token is sent again once after a token refresh.
        int requests;
        bool ends;
    } cases[] = {
        {"not linked", Reply::withStatus(401), 2, true},
        {"403", Reply::withStatus(403), 1, true},
        {"404", Reply::withStatus(404), 1, true},
        {"500", Reply::withStatus(500), 1, false},
        {"an undecodable body", Reply::ok("{\"contacts\":"), 1, false},
        {"a refused connection", Reply::refusedConnection(), 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedServer server;
        server.answer("GET", TypeParam::route, Reply::ok(bodyOf(TypeParam::record(1))));
        this->model.start(server.client);
        ASSERT_TRUE(server.waitForAnswers("GET", TypeParam::route, 1));
        ASSERT_TRUE(this->holds(1));

        server.answer("GET", TypeParam::route, c.reply);
        this->clock->advance(TypeParam::period);
        ASSERT_TRUE(server.waitForAnswers("GET", TypeParam::route, 1 + c.requests));
        EXPECT_EQ(this->model.isPolling(), !c.ends);
        if (c.ends)
            EXPECT_EQ(TypeParam::value(this->model), std::nullopt);
        else
            EXPECT_TRUE(this->holds(1)) << "the last value stays";

        this->clock->advance(TypeParam::period);
        EXPECT_EQ(server.sent("GET", TypeParam::route), c.ends ? 1 + c.requests : 2 + c.requests);

        // A later start fetches at once (with a client that is linked again).
        this->model.stop();
        ScriptedServer relinked;
        relinked.answer("GET", TypeParam::route, Reply::ok(bodyOf(TypeParam::record(3))));
        this->model.start(relinked.client);
        ASSERT_TRUE(relinked.waitForAnswers("GET", TypeParam::route, 1));
        EXPECT_TRUE(this->holds(3));
        this->model.stop();
    }
}

TYPED_TEST(PollingLoop, ASecondStartKeepsTheRunningLoopAndItsClient)
{
    this->answerWith(1);
    ScriptedServer other;
    this->model.start(this->server.client);
    this->model.start(other.client);
    EXPECT_EQ(this->model.api(), other.client);
    ASSERT_TRUE(this->waitForAnswers(1));
    this->nextRound();
    EXPECT_EQ(this->sent(), 2);
    EXPECT_EQ(other.sent("GET", TypeParam::route), 0);
}

TYPED_TEST(PollingLoop, AReplyAfterStopIsDroppedAndNoFetchFollows)
{
    this->answerWith(1);
    this->server.transport().hold("GET", TypeParam::route);
    this->model.start(this->server.client);
    ASSERT_TRUE(QTest::qWaitFor([this]() { return this->sent() == 1; }, 5000));
    this->model.stop();
    this->server.transport().release("GET", TypeParam::route);
    ASSERT_TRUE(this->waitForAnswers(1));
    EXPECT_EQ(TypeParam::value(this->model), std::nullopt);
    EXPECT_FALSE(this->model.isPolling());
    this->clock->advance(TypeParam::period * 3);
    EXPECT_EQ(this->sent(), 1);
    EXPECT_EQ(this->clock->pendingCount(), 0);
}

// Stop, start again, and then the old loop's fetch fails with the end rule: it must not end the new
// loop, which stop() could then never reach.
TYPED_TEST(PollingLoop, AnOldLoopsLateEndingLeavesTheNewLoopRunningAndStoppable)
{
    auto fetches = std::make_shared<int>(0);
    const QByteArray body = bodyOf(TypeParam::record(1));
    this->server.transport().on("GET", TypeParam::route, [fetches, body](const kit::HTTPRequest&) {
        // The first fetch (the old loop's) is refused; every later one succeeds.
        const bool first = ++*fetches == 1;
        return first ? jsonReply(403, {}) : jsonReply(200, body);
    });
    this->server.transport().hold("GET", TypeParam::route);
    this->model.start(this->server.client);
    ASSERT_TRUE(QTest::qWaitFor([this]() { return this->sent() == 1; }, 5000));
    this->model.stop();
    this->model.start(this->server.client);
    ASSERT_TRUE(QTest::qWaitFor([this]() { return this->sent() == 2; }, 5000));
    this->server.transport().release("GET", TypeParam::route);
    ASSERT_TRUE(QTest::qWaitFor([fetches]() { return *fetches == 2; }, 5000));
    ASSERT_TRUE(this->server.settle());

    EXPECT_TRUE(this->model.isPolling());
    EXPECT_TRUE(this->holds(1));
    this->clock->advance(TypeParam::period);
    ASSERT_TRUE(QTest::qWaitFor([fetches]() { return *fetches == 3; }, 5000));

    this->model.stop();
    EXPECT_EQ(TypeParam::value(this->model), std::nullopt);
    this->clock->advance(TypeParam::period * 3);
    EXPECT_EQ(this->sent(), 3);
}

} // namespace
