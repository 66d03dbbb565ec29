// Calls that come to the app, through the whole window against corvane-sim: an incoming call answered
// with its button or with Ctrl+Shift+A, or declined; the console's Answer and Pick up, which bring the
// office's call to the app; and a call typed into the simulator's terminal, followed there line by line.
#include "GatewayConsole.h"
#include "Screens.h"
#include "WindowFixture.h"

#include "Corvane/ui/ConsoleView.h"

#include <QAbstractButton>
#include <QTest>

#include <algorithm>

namespace {

class CallsInWindow : public WindowFixture {
protected:
    bool callIsActiveWith(const QString& name) const
    {
        const std::optional<CallInfo> call = model->phone().call();
        return call && call->state == CallInfo::State::active && call->name == name;
    }
};

TEST_F(CallsInWindow, AnIncomingCallIsAnsweredByItsButtonOrCtrlShiftAOrDeclined)
{
    const struct {
        const char* name;
        std::function<void()> act;
        bool answered;
    } cases[] = {
        {"the Answer button", [this]() { click(button(callScreen(), QStringLiteral("Answer"))); }, true},
        {"Ctrl+Shift+A", [this]() { shortcut(Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier); }, true},
        {"the Decline button", [this]() { click(button(callScreen(), QStringLiteral("Decline"))); }, false},
    };
    openWindow();
    linkInTheWindow();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QUuid id = ringIn(QStringLiteral("Pat Lee"), QStringLiteral("+15550101"));
        ASSERT_NE(linked().callView(), nullptr);
        EXPECT_NE(screens::labelWithText(callScreen(), QStringLiteral("Pat Lee")), nullptr);
        button(callScreen(), QStringLiteral("Decline"));
        const qsizetype byes = gateway.requestsFromClients(QStringLiteral("zuzida_rtc.bye")).size();

        c.act();
        if (c.answered) {
            ASSERT_TRUE(waitFor([this]() { return callIsActiveWith(QStringLiteral("Pat Lee")); }));
            EXPECT_EQ(model->phone().call()->id, id);
            // The call screen's controls replace Decline and Answer.
            EXPECT_TRUE(screens::buttonsNamed(callScreen(), QStringLiteral("Answer")).isEmpty());
            click(button(callScreen(), QStringLiteral("Hang up")));
        }
        ASSERT_TRUE(waitFor([this]() { return !model->phone().call(); }));
        EXPECT_TRUE(waitFor([this, byes]() {
            return gateway.requestsFromClients(QStringLiteral("zuzida_rtc.bye")).size() == byes + 1;
        })) << "the gateway was never told";
        EXPECT_EQ(linked().callView(), nullptr);
        ASSERT_NE(linked().dialView(), nullptr);
    }
}

// Hold, Transfer and Park wait for the server's record of the call: what Hold does depends on it, and
// the server acts only on a call it knows. The phone asks for the record as the call goes active, but
// the server hears of the answer a moment later; the next round of the watch, two seconds on, left the
// three keys off that long. Now the watch asks again within a quarter second until the record comes.
TEST_F(CallsInWindow, HoldTransferAndParkComeOnSoonAfterTheServerKnowsTheAnsweredCall)
{
    openWindow();
    linkInTheWindow();
    const QString officeCall = office.ringMe(QStringLiteral("Pat Lee"), QStringLiteral("+15550101"));
    ringIn(QStringLiteral("Pat Lee"), QStringLiteral("+15550101"));
    const QString route = QStringLiteral("calls/current");
    const int asked = pbx.requestCount(QStringLiteral("GET"), route);
    click(button(callScreen(), QStringLiteral("Answer")));
    ASSERT_TRUE(waitFor([this]() { return callIsActiveWith(QStringLiteral("Pat Lee")); }));
    // The phone asks at once, before the server knows that the call was answered.
    ASSERT_TRUE(
        waitFor([this, &route, asked]() { return pbx.requestCount(QStringLiteral("GET"), route) > asked; }));
    const QStringList keys {QStringLiteral("Hold"), QStringLiteral("Transfer"), QStringLiteral("Park")};
    const auto offered = [this, &keys]() {
        return std::all_of(keys.cbegin(), keys.cend(),
            [this](const QString& key) { return button(callScreen(), key).isEnabled(); });
    };
    EXPECT_FALSE(offered());
    office.answerRinging(officeCall);

    // A second of virtual time, half the watch's usual pace, each step given real time for its request.
    bool on = false;
    for (int step = 0; step < 4 && !on; ++step) {
        timers->advance(0.25);
        on = QTest::qWaitFor(offered, 1000);
    }
    ASSERT_TRUE(on) << "Hold, Transfer and Park are still off";
    EXPECT_EQ(model->phone().server()->id, officeCall);
    click(button(callScreen(), QStringLiteral("Hang up")));
    ASSERT_TRUE(waitFor([this]() { return !model->phone().call(); }));
}

class FarEndCallsInWindow : public CallsInWindow {
protected:
    void SetUp() override
    {
        CallsInWindow::SetUp();
        useRealEngine();
        openWindow({1100, 760});
        linkInTheWindow();
        ASSERT_TRUE(waitFor(
            [this]() { return model->board().console() && model->board().console()->mine.hasPhone; }));
    }

    corvane::ui::ConsoleView& console() { return *linked().findChild<corvane::ui::ConsoleView*>(); }

    // The console offers `name` enabled (it may take a poll after a call).
    bool offered(const QString& name)
    {
        const QList<QAbstractButton*> buttons = screens::buttonsNamed(console(), name);
        return buttons.size() == 1 && buttons.first()->isEnabled();
    }
};

TEST_F(FarEndCallsInWindow, TheConsolesAnswerAndPickUpBringTheCallHereAnsweredAtOnce)
{
    const struct {
        const char* button;
        QString callId;
        QString caller;
    } cases[] = {
        {"Answer", QStringLiteral("c2"), QStringLiteral("Jordan Reyes")},
        {"Pick up", QStringLiteral("c4"), QStringLiteral("Sam Ortiz")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        const QString name = QString::fromLatin1(c.button);
        ASSERT_TRUE(waitFor([this, &name]() { return offered(name); }));
        click(button(console(), name));

        // The far end calls the app as the office's caller, and the app answers without being asked.
        ASSERT_TRUE(waitFor([this, &c]() { return callIsActiveWith(c.caller); }))
            << "the call never came to the app";
        ASSERT_NE(linked().callView(), nullptr);
        EXPECT_TRUE(screens::buttonsNamed(callScreen(), QStringLiteral("Answer")).isEmpty());
        ASSERT_TRUE(office.currentCall());
        EXPECT_EQ(office.currentCall()->id, c.callId);
        EXPECT_EQ(gateway.callIds().size(), 1);

        click(button(callScreen(), QStringLiteral("Hang up")));
        ASSERT_TRUE(waitFor([this]() { return !model->phone().call() && gateway.callIds().isEmpty(); }));
        EXPECT_EQ(office.currentCall(), std::nullopt);
    }
}

TEST_F(FarEndCallsInWindow, ACallTypedInTheSimulatorRingsTheAppAndEachStepIsPrinted)
{
    GatewayConsole terminal(gateway, officeCalls.get());
    QStringList printed;
    terminal.followCalls([&printed](const QString& line) { printed.append(line); });

    // "call": a call rings for the user in the office, and rings the app.
    EXPECT_TRUE(terminal.run(QStringLiteral("call"))
                    .startsWith(QStringLiteral("gateway: Pat Lee (+15550101) calls")));
    ASSERT_TRUE(waitFor([this]() { return linked().callView() != nullptr; })) << "the app never rang";
    EXPECT_NE(screens::labelWithText(callScreen(), QStringLiteral("Pat Lee")), nullptr);
    const QString gatewayCall = gateway.callIds().value(0);
    const auto ringingForMe = [this](const QString& number) {
        const QList<kit::Console::Call> ringing = office.console().ringing;
        return std::any_of(ringing.cbegin(), ringing.cend(), [&number](const kit::Console::Call& call) {
            return call.number == number && call.ringingMe == true;
        });
    };
    EXPECT_TRUE(ringingForMe(QStringLiteral("+15550101")));

    // Answered here, it is the user's own call in the office.
    click(button(callScreen(), QStringLiteral("Answer")));
    ASSERT_TRUE(
        waitFor([this]() { return callIsActiveWith(QStringLiteral("Pat Lee")) && office.currentCall(); }));
    EXPECT_FALSE(ringingForMe(QStringLiteral("+15550101")));
    click(button(callScreen(), QStringLiteral("Hang up")));
    ASSERT_TRUE(waitFor([this]() { return !model->phone().call() && !office.currentCall(); }));
    const QString id = gatewayCall.left(8);
    EXPECT_EQ(printed,
        QStringList({"call " + id + ": INVITE to the app from Pat Lee +15550101", "call " + id + ": answered",
            "call " + id + ": ended"}));

    // Declined, it stops ringing the user and rings on in the office.
    printed.clear();
    EXPECT_TRUE(terminal.run(QStringLiteral("call 201 Blair Chen"))
                    .startsWith(QStringLiteral("gateway: Blair Chen (201)")));
    ASSERT_TRUE(waitFor([this]() { return linked().callView() != nullptr; }));
    EXPECT_TRUE(ringingForMe(QStringLiteral("201")));
    click(button(callScreen(), QStringLiteral("Decline")));
    ASSERT_TRUE(waitFor([this]() { return !model->phone().call() && gateway.callIds().isEmpty(); }));
    EXPECT_FALSE(ringingForMe(QStringLiteral("201")));
    EXPECT_EQ(printed.size(), 2);
    EXPECT_TRUE(printed.last().endsWith(QStringLiteral(": ended")));

    // Typed wrong, or with the app on a call: said so, and nothing rings.
    EXPECT_EQ(terminal.run(QStringLiteral("call 12ab")),
        QStringLiteral("gateway: call takes a number of digits, *, # and a leading +"));
    model->phone().dial(QStringLiteral("203"), QStringLiteral("Dana Okafor"));
    ASSERT_TRUE(waitFor([this]() { return callIsActiveWith(QStringLiteral("Dana Okafor")); }));
    EXPECT_TRUE(terminal.run(QStringLiteral("call")).startsWith(QStringLiteral("gateway: no app to call")));
    EXPECT_TRUE(printed.last().endsWith(QStringLiteral(": answered")));
    EXPECT_TRUE(printed.at(printed.size() - 2).endsWith(QStringLiteral(": INVITE from the app to 203")));
    click(button(callScreen(), QStringLiteral("Hang up")));
    ASSERT_TRUE(waitFor([this]() { return !model->phone().call(); }));
}

} // namespace
