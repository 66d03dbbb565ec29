// The window's screens during a real call with corvane-sim's far end: the app on the WebRTC engine, in
// real time, its call known to the office as the user's own. The call screen, the tabbed screen's
// banner and the console's transfer menus follow the call, and a transfer or a park ends it.
#include "Screens.h"
#include "ShellScreens.h"

#include "Corvane/ui/CallBanner.h"
#include "Corvane/ui/CallView.h"
#include "Corvane/ui/ConsoleView.h"
#include "Corvane/ui/LinkedView.h"
#include "Corvane/ui/PhoneTabs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMenu>

#include <algorithm>

namespace {

using corvane::ui::LinkedView;

class CallWithTheFarEnd : public ShellOnSimulator {
protected:
    void SetUp() override
    {
        ShellOnSimulator::SetUp();
        useRealEngine();
        linkReady();
        ASSERT_TRUE(waitFor([this]() { return model->board().console().has_value(); }));
    }

    // Calls Dana Okafor at 203 and waits until the far end answered and the office counts the call
    // as the user's own.
    void callDana()
    {
        model->phone().dial(QStringLiteral("203"), QStringLiteral("Dana Okafor"));
        // A real call in real time, with two screens following it: time enough for a busy machine or a
        // sanitized build, where it takes several seconds.
        ASSERT_TRUE(QTest::qWaitFor(
            [this]() {
                const std::optional<CallInfo> call = model->phone().call();
                return call && call->state == CallInfo::State::active;
            },
            15000));
        ASSERT_TRUE(waitFor([this]() { return model->phone().canControl(); }))
            << "the office never counted the call as the user's";
    }
};

QAction* itemNamed(const QAbstractButton* button, const QString& text)
{
    return screens::menuItem(*screens::menuOf(button), text);
}

TEST_F(CallWithTheFarEnd, TheScreensFollowTheCallAndTransferNowEndsIt)
{
    LinkedView window(*model, model->state().server, model->state().me);
    window.resize(1100, 760);
    window.show();
    corvane::ui::PhoneTabs tabs(*model, model->state().server, *model->state().me);
    tabs.resize(760, 640);
    tabs.show();
    tabs.setTab(corvane::ui::PhoneTabs::Tab::console);
    // The team's cards are made once the window is laid out, as they come on screen.
    QApplication::processEvents();
    ASSERT_NE(window.findChild<corvane::ui::ConsoleView*>(), nullptr);
    EXPECT_EQ(screens::buttonsNamed(window, QStringLiteral("Call 203")).size(), 1);

    callDana();
    EXPECT_TRUE(grabSettled(window, {1100, 760}, QStringLiteral("linked-call")));
    // The call screen names the far end; the tabbed screen brings the keypad forward under the banner.
    ASSERT_NE(window.callView(), nullptr);
    EXPECT_NE(screens::labelWithText(*window.callView(), QStringLiteral("Dana Okafor")), nullptr);
    EXPECT_EQ(tabs.tab(), corvane::ui::PhoneTabs::Tab::keypad);
    for (const corvane::ui::CallBanner* banner : tabs.findChildren<corvane::ui::CallBanner*>()) {
        EXPECT_FALSE(banner->isHidden());
        EXPECT_EQ(screens::visibleTexts(*banner).value(0), QStringLiteral("Dana Okafor"));
    }

    // The console offers the call to colleagues, never to the user's own card.
    EXPECT_TRUE(screens::buttonsNamed(window, QStringLiteral("Call 203")).isEmpty());
    EXPECT_TRUE(screens::buttonsNamed(window, QStringLiteral("Transfer your call to 200")).isEmpty());
    const QList<QAbstractButton*> transfer
        = screens::buttonsNamed(window, QStringLiteral("Transfer your call to 204"));
    ASSERT_EQ(transfer.size(), 1);
    ASSERT_TRUE(transfer.first()->isEnabled());
    QAction* now = itemNamed(transfer.first(), QStringLiteral("Transfer now"));
    ASSERT_NE(now, nullptr);
    now->trigger();

    // The office hands the call over and the gateway ends the app's leg.
    ASSERT_TRUE(waitFor([this]() { return !model->phone().call(); })) << "the call never ended";
    EXPECT_EQ(model->phone().note(), QStringLiteral("Transferred to 204."));
    EXPECT_EQ(office.currentCall(), std::nullopt);
    EXPECT_TRUE(waitFor([this]() { return gateway.callIds().isEmpty(); }));
    EXPECT_EQ(window.callView(), nullptr);
    for (const corvane::ui::CallBanner* banner : tabs.findChildren<corvane::ui::CallBanner*>())
        EXPECT_TRUE(banner->isHidden());
    EXPECT_EQ(screens::buttonsNamed(window, QStringLiteral("Call 204")).size(), 1);
    EXPECT_TRUE(screens::buttonsNamed(window, QStringLiteral("Transfer your call to 204")).isEmpty());
}

TEST_F(CallWithTheFarEnd, AskFirstConsultsAndParkingFromTheCallScreenEndsTheCall)
{
    LinkedView window(*model, model->state().server, model->state().me);
    window.resize(1100, 760);
    window.show();
    callDana();

    // "Ask first" holds the caller while the colleague is asked; cancelling brings the caller back.
    const QList<QAbstractButton*> transfer
        = screens::buttonsNamed(window, QStringLiteral("Transfer your call to 201"));
    ASSERT_EQ(transfer.size(), 1);
    itemNamed(transfer.first(), QStringLiteral("Ask first"))->trigger();
    ASSERT_TRUE(waitFor([this]() { return model->phone().server() && model->phone().server()->transfer; }));
    EXPECT_EQ(model->phone().server()->transfer->target, QStringLiteral("201"));
    // While consulting, nothing more is transferred from the console.
    EXPECT_TRUE(screens::buttonsNamed(window, QStringLiteral("Transfer your call to 201")).isEmpty());
    model->phone().cancelTransfer();
    ASSERT_TRUE(waitFor([this]() { return model->phone().canControl(); }));

    // Park from the call screen.
    ASSERT_NE(window.callView(), nullptr);
    const QList<QAbstractButton*> park = screens::buttonsNamed(*window.callView(), QStringLiteral("Park"));
    ASSERT_EQ(park.size(), 1);
    ASSERT_TRUE(park.first()->isEnabled());
    park.first()->click();
    ASSERT_TRUE(waitFor([this]() { return !model->phone().call(); })) << "the call never ended";
    ASSERT_TRUE(model->phone().note());
    EXPECT_TRUE(model->phone().note()->startsWith(QStringLiteral("Parked on ")));
    ASSERT_TRUE(waitFor([this]() { return model->board().console()->parked.size() == 2; }));
}

TEST_F(CallWithTheFarEnd, ACallFromTheFarEndIsTheUsersOwnOnceAnsweredUntilTheFarEndHangsUp)
{
    LinkedView window(*model, model->state().server, model->state().me);
    // Wide enough for the console beside the phone, the team on screen.
    window.resize(1100, 760);
    window.show();
    const std::optional<QString> callId
        = gateway.callApp(QStringLiteral("Harbour Freight"), QStringLiteral("+15550100"));
    ASSERT_TRUE(callId);
    ASSERT_TRUE(waitFor([this]() { return model->phone().call().has_value(); }));
    // Ringing, the call is not the office's yet: the console still offers calls, not transfers.
    EXPECT_EQ(office.currentCall(), std::nullopt);
    EXPECT_TRUE(screens::buttonsNamed(window, QStringLiteral("Transfer your call to 201")).isEmpty());

    model->phone().answer();
    ASSERT_TRUE(waitFor([this]() { return model->phone().canControl(); }));
    ASSERT_TRUE(office.currentCall());
    EXPECT_EQ(screens::buttonsNamed(window, QStringLiteral("Transfer your call to 201")).size(), 1);
    ASSERT_TRUE(waitFor([this]() {
        const std::optional<kit::Console> console = model->board().console();
        return std::any_of(console->talking.cbegin(), console->talking.cend(),
            [](const kit::Console::Call& call) { return call.caller == QLatin1String("Harbour Freight"); });
    })) << "the console never listed the call";

    ASSERT_TRUE(gateway.hangUpApp(*callId));
    ASSERT_TRUE(waitFor([this]() { return !model->phone().call(); }));
    EXPECT_EQ(office.currentCall(), std::nullopt);
    EXPECT_TRUE(screens::buttonsNamed(window, QStringLiteral("Transfer your call to 201")).isEmpty());
}

} // namespace
