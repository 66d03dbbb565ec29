// The office screens on the app's real phone engine (the simulator's PBX and voice gateway, the
// scriptable WebRTC engine): what they read of it and what they ask of it.
#include "PhoneFixture.h"
#include "Screens.h"

#include "Corvane/office/Board.h"
#include "Corvane/office/Inbox.h"
#include "Corvane/office/Mailbox.h"
#include "Corvane/ui/CallBanner.h"
#include "Corvane/ui/ConsoleView.h"
#include "Corvane/ui/Look.h"
#include "Corvane/ui/PhoneEngineControls.h"
#include "Corvane/ui/PhoneTabs.h"

#include <QAbstractButton>

namespace {

using corvane::Board;
using corvane::ui::PhoneEngineControls;
using corvane::ui::PhoneTabs;

class OfficeScreensOnThePhone : public PhoneFixture {
protected:
    void SetUp() override
    {
        PhoneFixture::SetUp();
        controls = std::make_unique<PhoneEngineControls>(*phone);
    }
    void TearDown() override
    {
        controls.reset();
        PhoneFixture::TearDown();
    }

    std::unique_ptr<PhoneEngineControls> controls;
};

TEST_F(OfficeScreensOnThePhone, AnAnsweredConsoleCallIsAnsweredByThePhoneAtOnce)
{
    startReady();
    // The phone's presence has reached the server: the console offers "Answer".
    ASSERT_TRUE(waitFor([this]() { return sim.office.console().mine.hasPhone; }));
    Board board {timers};
    board.start(sim.client);
    ASSERT_TRUE(waitFor([&board]() { return board.console().has_value(); }));
    corvane::ui::ConsoleView view(board, *controls, {timers, timers});
    EXPECT_TRUE(view.canTake());

    const QList<QAbstractButton*> answer = screens::buttonsNamed(view, QStringLiteral("Answer"));
    ASSERT_EQ(answer.size(), 1);
    answer.first()->click();
    ASSERT_TRUE(waitFor([&board]() { return !board.acting(); }));
    EXPECT_EQ(phone->expecting(), timers->wallNow().addSecs(corvane::ui::ConsoleView::expectSeconds));

    // The server now sends the call here: it is answered at once, and the console can no longer take one.
    ringIn(QStringLiteral("Jordan Reyes"), QStringLiteral("+15550104"));
    ASSERT_TRUE(
        waitFor([this]() { return phone->call() && phone->call()->state == CallInfo::State::active; }));
    EXPECT_TRUE(controls->hasVoiceCall());
    EXPECT_FALSE(view.canTake());
}

TEST_F(OfficeScreensOnThePhone, ARingingCallBringsTheKeypadForwardWithItsBanner)
{
    startReady();
    Board board {timers};
    corvane::Mailbox mailbox {timers, corvane::Mailbox::period, halyard::AudioPlayer::Output::Discard};
    corvane::Inbox inbox {notifier};
    PhoneTabs tabs({board, mailbox, inbox, *controls, {timers, timers}},
        corvane::ui::plainLabel(QStringLiteral("The phone column")));
    tabs.setTab(PhoneTabs::Tab::alerts);

    ringIn(QStringLiteral("Pat Lee"), QStringLiteral("201"));
    EXPECT_EQ(tabs.tab(), PhoneTabs::Tab::keypad);
    const std::optional<corvane::ui::PhoneControls::ShownCall> shown = controls->call();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->id, phone->call()->id);
    EXPECT_TRUE(shown->incoming && shown->ringing);
    for (const corvane::ui::CallBanner* banner : tabs.findChildren<corvane::ui::CallBanner*>()) {
        EXPECT_FALSE(banner->isHidden());
        EXPECT_EQ(screens::visibleTexts(*banner), QStringList({"Pat Lee", "Incoming call"}));
    }

    phone->hangUp();
    EXPECT_FALSE(controls->call());
    EXPECT_EQ(tabs.tab(), PhoneTabs::Tab::keypad);
}

} // namespace
