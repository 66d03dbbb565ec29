// A call with corvane-sim's far end driven through the window's call screen: mute, the tone keypad,
// hold and resume, transfer (asking first, going back, completing; and at once), park and hang up. The
// phone is on the real WebRTC engine in real time, and the office counts the call as the user's own.
#include "Screens.h"
#include "WindowFixture.h"

#include "Corvane/ui/CallKey.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>

namespace {

using corvane::ui::CallKey;

class WindowCall : public WindowWithTheFarEnd {
protected:
    // Dials Dana Okafor at 203 from the dial screen and waits until the office counts the call.
    void callDana()
    {
        openLinked();
        type(numberField(), QStringLiteral("203"));
        click(button(dialScreen(), QStringLiteral("Call")));
        ASSERT_TRUE(waitForControl()) << "the call never became the user's own";
    }

    QString statusLine() { return callScreen().findChild<QLabel*>(QStringLiteral("callStatus"))->text(); }
    CallKey& control(const char* name)
    {
        return *callScreen().findChild<CallKey*>(QString::fromLatin1(name));
    }
    QLineEdit& target() { return *callScreen().findChild<QLineEdit*>(QStringLiteral("target")); }
    QString gatewayCallId() const { return gateway.callIds().value(0); }

    // Waits until the call has ended and the dial screen is back; the note it shows, none without one.
    std::optional<QString> noteAfterTheCall()
    {
        if (!QTest::qWaitFor([this]() { return !model->phone().call() && linked().dialView(); }, 10000)) {
            ADD_FAILURE() << "the call never ended";
            return std::nullopt;
        }
        auto* shown = dialScreen().findChild<QLabel*>(QStringLiteral("note"));
        return shown->isVisible() ? std::optional(shown->text()) : std::nullopt;
    }
};

TEST_F(WindowCall, MuteTonesHoldAndHangUpFromTheCallScreen)
{
    callDana();
    EXPECT_EQ(callScreen().findChild<QLabel*>(QStringLiteral("callTitle"))->text(), QStringLiteral("203"));

    click(control("mute"));
    EXPECT_TRUE(model->phone().call()->muted);
    EXPECT_TRUE(control("mute").isOn());
    click(control("mute"));
    EXPECT_FALSE(model->phone().call()->muted);

    // The tone keypad sends what is pressed to the far end.
    click(control("keypad"));
    auto* tones = callScreen().findChild<QWidget*>(QStringLiteral("tones"));
    ASSERT_TRUE(tones->isVisible());
    click(button(*tones, QStringLiteral("5")));
    click(button(*tones, QStringLiteral("#")));
    ASSERT_TRUE(waitFor([this]() { return gateway.dtmfReceived(gatewayCallId()) == QLatin1String("5#"); }))
        << gateway.dtmfReceived(gatewayCallId()).toStdString();
    click(control("keypad"));
    EXPECT_FALSE(tones->isVisible());

    // Hold through the server, then resume.
    click(control("hold"));
    ASSERT_TRUE(waitFor([this]() { return statusLine() == QLatin1String("On hold"); }))
        << statusLine().toStdString();
    EXPECT_EQ(control("hold").text(), QStringLiteral("Resume"));
    ASSERT_TRUE(waitFor([this]() { return control("hold").isEnabled(); }));
    click(control("hold"));
    ASSERT_TRUE(waitFor([this]() { return model->phone().server()->state == QLatin1String("talking"); }));
    EXPECT_EQ(control("hold").text(), QStringLiteral("Hold"));

    click(control("hangUp"));
    EXPECT_EQ(noteAfterTheCall(), std::nullopt);
}

TEST_F(WindowCall, TransferAskingFirstGoesBackThenCompletes)
{
    callDana();
    // Asked first: the caller waits while 201 is rung; "Back to caller" returns to the call.
    click(control("transfer"));
    type(target(), QStringLiteral("201"));
    click(button(callScreen(), QStringLiteral("Ask first")));
    ASSERT_TRUE(waitFor([this]() {
        return callScreen().findChild<QWidget*>(QStringLiteral("consult"))->isVisible();
    })) << "no consult banner";
    EXPECT_TRUE(callScreen()
                    .findChild<QLabel*>(QStringLiteral("consultText"))
                    ->text()
                    .contains(QStringLiteral("201")));
    ASSERT_TRUE(waitFor([this]() { return !model->phone().acting(); }));
    click(button(callScreen(), QStringLiteral("Back to caller")));
    ASSERT_TRUE(
        waitFor([this]() { return control("transfer").isVisible() && control("transfer").isEnabled(); }));

    // Asked again and completed: the call goes to 201.
    click(control("transfer"));
    type(target(), QStringLiteral("201"));
    click(button(callScreen(), QStringLiteral("Ask first")));
    ASSERT_TRUE(waitFor([this]() {
        auto* complete = callScreen().findChild<QWidget*>(QStringLiteral("completeTransfer"));
        return complete->isVisible() && complete->isEnabled();
    }));
    click(button(callScreen(), QStringLiteral("Complete transfer")));
    EXPECT_EQ(noteAfterTheCall(), QStringLiteral("Transferred to 201."));
}

TEST_F(WindowCall, TransferNowByReturnEndsTheCallWithANote)
{
    callDana();
    click(control("transfer"));
    ASSERT_TRUE(target().hasFocus()) << "the field takes the focus when the panel opens";
    QTest::keyClicks(&target(), QStringLiteral("204"));
    press(target(), Qt::Key_Return);
    EXPECT_EQ(noteAfterTheCall(), QStringLiteral("Transferred to 204."));
}

TEST_F(WindowCall, ParkEndsTheCallWithTheSlotInTheNote)
{
    callDana();
    click(control("park"));
    EXPECT_TRUE(noteAfterTheCall().value_or(QString()).startsWith(QLatin1String("Parked on 7")));
    ASSERT_TRUE(waitFor([this]() { return model->board().console()->parked.size() == 2; }));
}

} // namespace
