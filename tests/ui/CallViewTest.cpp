// The in-call screen: its title and status texts, what it offers while a call rings, is talked on, is
// held or is being handed over, the transfer panel and the tone keypad; and the Call menu.
#include "Screens.h"
#include "ShellScreens.h"

#include "Corvane/app/CallCommands.h"
#include "Corvane/ui/CallKey.h"
#include "Corvane/ui/CallView.h"
#include "Corvane/ui/Keypad.h"

#include "support/QtPrinters.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>

using corvane::Phone;
using corvane::ui::CallKey;
using corvane::ui::CallView;
using State = corvane::Phone::CallInfo::State;

namespace {

// Each call gets a new id. By default the call is active, outgoing and has no start time, so its
// status line shows no elapsed time.
Phone::CallInfo callWith(const QString& name, const QString& number, State state = State::active,
    bool incoming = false, std::optional<QDateTime> since = std::nullopt)
{
    Phone::CallInfo call;
    call.id = QUuid::createUuid();
    call.incoming = incoming;
    call.name = name;
    call.number = number;
    call.state = state;
    call.since = since;
    return call;
}

// Every status has the id call-1; the hold flag, transfer and parking slot are set only where a
// case needs them.
kit::CallStatus status(const QString& state, bool heldByMe = false,
    std::optional<kit::CallStatus::Transfer> transfer = std::nullopt,
    std::optional<QString> slot = std::nullopt)
{
    kit::CallStatus server;
    server.id = QStringLiteral("call-1");
    server.state = state;
    server.heldByMe = heldByMe;
    server.transfer = transfer;
    server.slot = slot;
    return server;
}

struct CallScreen {
    CallScreen(corvane::AppModel& model, const Phone::CallInfo& call)
        : view(model, call)
    {
        view.resize(392, 560);
        view.show();
        view.activateWindow();
        // Waiting until the window is active lets the key presses the tests send, such as Return,
        // reach the view.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&view));
    }

    template <typename T = QWidget> T* child(const char* name) const
    {
        return view.findChild<T*>(QString::fromLatin1(name));
    }
    // False when no child has that name, as well as when the child is hidden.
    bool shown(const char* name) const
    {
        const QWidget* widget = child(name);
        return widget && widget->isVisible();
    }
    CallKey& key(const char* name) const { return *child<CallKey>(name); }
    QString text(const char* name) const { return child<QLabel>(name)->text(); }

    CallView view;
};

} // namespace

// The title falls back from the name to the number to "Unknown caller". The number line shows only
// when a name is present and differs from the number.
TEST(CallViewTest, TitleAndNumberLine)
{
    const struct {
        QString name;
        QString number;
        QString title;
        std::optional<QString> numberLine;
    } cases[] = {
        {"Pat Lee", "201", "Pat Lee", QString("201")},
        {"201", "201", "201", std::nullopt},
        {"", "201", "201", std::nullopt},
        {"", "", "Unknown caller", std::nullopt},
        {"Pat Lee", "", "Pat Lee", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString() + " / " + c.number.toStdString());
        const Phone::CallInfo call = callWith(c.name, c.number);
        EXPECT_EQ(CallView::title(call), c.title);
        EXPECT_EQ(CallView::numberLine(call), c.numberLine);
    }
}

// With now fixed, a call started 65 s before shows 1:05, and one started 3723 s before shows
// 1:02:03 (1 h, 2 min, 3 s). The server's word comes before the count: parked with a slot shows
// "Parked on 702" even while counting. Parked without a slot, and an unknown word, fall back to
// "Connected".
TEST(CallViewTest, StatusLineForEveryStateAndServerWord)
{
    const QDateTime now = QDateTime::fromString("2024-05-01T10:00:00Z", Qt::ISODate);
    const struct {
        const char* name;
        Phone::CallInfo call;
        std::optional<kit::CallStatus> server;
        QString text;
    } cases[] = {
        {"incoming", callWith("Pat", "201", State::ringing, true), std::nullopt, "Incoming call"},
        {"outgoing", callWith("Pat", "201", State::ringing), std::nullopt, "Ringing…"},
        {"connecting", callWith("Pat", "201", State::connecting), std::nullopt, "Connecting…"},
        {"held", callWith("Pat", "201", State::held), std::nullopt, "On hold"},
        {"reconnecting", callWith("Pat", "201", State::reconnecting), std::nullopt, "Reconnecting…"},
        {"held by me", callWith("Pat", "201"), status("held", true), "On hold"},
        {"held by them", callWith("Pat", "201"), status("held", false), "They put you on hold"},
        {"parked", callWith("Pat", "201"), status("parked", false, std::nullopt, QString("701")),
            "Parked on 701"},
        {"parked, no slot", callWith("Pat", "201"), status("parked"), "Connected"},
        {"no server word", callWith("Pat", "201"), std::nullopt, "Connected"},
        {"unknown word", callWith("Pat", "201"), status("ringing-back"), "Connected"},
        {"counting", callWith("Pat", "201", State::active, false, now.addSecs(-65)), status("talking"),
            "1:05"},
        {"counting an hour", callWith("Pat", "201", State::active, false, now.addSecs(-3723)), std::nullopt,
            "1:02:03"},
        {"parked while counting", callWith("Pat", "201", State::active, false, now.addSecs(-5)),
            status("parked", false, std::nullopt, QString("702")), "Parked on 702"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CallView::statusText(c.call, c.server, now), c.text);
    }
    // Under an hour the text is minutes:seconds, with the seconds in two digits: 754 s is 12 × 60
    // + 34, so 12:34.
    EXPECT_EQ(CallView::elapsedText(7), QStringLiteral("0:07"));
    EXPECT_EQ(CallView::elapsedText(754), QStringLiteral("12:34"));
}

// A banner text is given only when the state is consulting and a transfer is present. The
// transfer's second field picks between still ringing and already talking.
TEST(CallViewTest, ConsultBannerText)
{
    EXPECT_EQ(CallView::consultText(status("consulting", false, kit::CallStatus::Transfer {"203", false})),
        QStringLiteral("The caller is on hold. Ringing 203…"));
    EXPECT_EQ(CallView::consultText(status("consulting", false, kit::CallStatus::Transfer {"203", true})),
        QStringLiteral("The caller is on hold. You're talking with 203."));
    EXPECT_EQ(CallView::consultText(status("consulting")), std::nullopt);
    EXPECT_EQ(CallView::consultText(status("talking", false, kit::CallStatus::Transfer {"203", true})),
        std::nullopt);
    EXPECT_EQ(CallView::consultText(std::nullopt), std::nullopt);
}

class CallOnSimulator : public ShellOnSimulator {
protected:
    void SetUp() override
    {
        ShellOnSimulator::SetUp();
        linkReady();
    }
};

// A ringing call offers only Decline and Answer, and Return answers it. The view is then handed
// the changed call with setCall before the controls are checked.
TEST_F(CallOnSimulator, RingingCallOffersOnlyDeclineAndAnswerAndReturnAnswers)
{
    ringIn(QStringLiteral("Pat Lee"), QStringLiteral("201"));
    CallScreen screen(*model, *model->phone().call());
    EXPECT_EQ(screen.text("callTitle"), QStringLiteral("Pat Lee"));
    EXPECT_EQ(screen.text("callNumber"), QStringLiteral("201"));
    EXPECT_EQ(screen.text("callStatus"), QStringLiteral("Incoming call"));
    EXPECT_TRUE(screen.shown("decline"));
    EXPECT_TRUE(screen.shown("answer"));
    EXPECT_FALSE(screen.shown("controls"));
    EXPECT_FALSE(screen.shown("consult"));

    QTest::keyClick(&screen.view, Qt::Key_Return);
    ASSERT_TRUE(waitFor([this]() { return model->phone().call()->state != State::ringing; }));
    screen.view.setCall(*model->phone().call());
    EXPECT_FALSE(screen.shown("answer"));
    EXPECT_TRUE(screen.shown("controls"));
}

TEST_F(CallOnSimulator, ControlsFollowTheServersWordAndThePanelsFollowTheRules)
{
    activeCall();
    CallScreen screen(*model, *model->phone().call());
    ASSERT_TRUE(screen.shown("controls"));
    EXPECT_TRUE(screen.key("keypad").isEnabled());
    EXPECT_TRUE(screen.key("hold").isEnabled());
    EXPECT_EQ(screen.key("hold").text(), QStringLiteral("Hold"));

    // Keypad, then Transfer: one panel at a time, the field focused.
    QTest::mouseClick(&screen.key("keypad"), Qt::LeftButton);
    EXPECT_TRUE(screen.shown("tones"));
    EXPECT_TRUE(screen.key("keypad").isOn());
    QTest::mouseClick(&screen.key("transfer"), Qt::LeftButton);
    EXPECT_FALSE(screen.shown("tones"));
    EXPECT_TRUE(screen.shown("transferPanel"));
    EXPECT_TRUE(screen.child<QLineEdit>("target")->hasFocus());

    // No digit: nothing is sent and the panel stays.
    QTest::keyClicks(screen.child<QLineEdit>("target"), "front");
    // "front" holds no digit, so no action starts, the panel stays open and the typed text is
    // kept.
    QTest::mouseClick(screen.child<QPushButton>("transferNow"), Qt::LeftButton);
    EXPECT_TRUE(screen.shown("transferPanel"));
    EXPECT_EQ(screen.child<QLineEdit>("target")->text(), QStringLiteral("front"));
    EXPECT_FALSE(model->phone().acting());

    // Control lost (the other side holds the call): the panel goes, and stays gone when control returns.
    serverSays(status("held", false));
    EXPECT_FALSE(screen.shown("transferPanel"));
    EXPECT_EQ(screen.text("callStatus"), QStringLiteral("They put you on hold"));
    EXPECT_FALSE(screen.key("hold").isEnabled());
    EXPECT_EQ(screen.key("hold").text(), QStringLiteral("Hold"));
    // Held by this side: the hold key becomes an enabled, on Resume with the play symbol, and the
    // transfer panel stays closed.
    serverSays(status("held", true));
    EXPECT_EQ(screen.key("hold").text(), QStringLiteral("Resume"));
    EXPECT_EQ(screen.key("hold").symbolName(), QStringLiteral("play.fill"));
    EXPECT_TRUE(screen.key("hold").isOn());
    EXPECT_TRUE(screen.key("hold").isEnabled());
    EXPECT_FALSE(screen.shown("transferPanel"));

    // A server action under way disables what it would race with.
    serverSays(status("talking"));
    // While toggleHold is under way, acting is true and both Hold and Park are disabled.
    model->phone().toggleHold();
    EXPECT_TRUE(model->phone().acting());
    EXPECT_FALSE(screen.key("hold").isEnabled());
    EXPECT_FALSE(screen.key("park").isEnabled());
}

TEST_F(CallOnSimulator, TransferSendsTheTypedExtensionAndClosesThePanel)
{
    activeCall();
    CallScreen screen(*model, *model->phone().call());
    QTest::mouseClick(&screen.key("transfer"), Qt::LeftButton);
    QTest::keyClicks(screen.child<QLineEdit>("target"), "ext 202");
    // Return sends "ext 202". The panel closes and the field clears at once, acting stays true
    // until the simulator answers, and no call problem is left afterwards.
    QTest::keyClick(screen.child<QLineEdit>("target"), Qt::Key_Return);
    EXPECT_FALSE(screen.shown("transferPanel"));
    EXPECT_TRUE(screen.child<QLineEdit>("target")->text().isEmpty());
    EXPECT_TRUE(model->phone().acting());
    ASSERT_TRUE(waitFor([this]() { return !model->phone().acting(); }));
    EXPECT_EQ(model->phone().callProblem(), std::nullopt);
}

TEST_F(CallOnSimulator, ConsultBannerTakesThePlaceOfTheControls)
{
    activeCall();
    CallScreen screen(*model, *model->phone().call());
    // A transfer under consultation shows the banner with its three keys in place of the controls;
    // the banner's text follows the transfer's second field.
    serverSays(status("consulting", false, kit::CallStatus::Transfer {"202", false}));
    EXPECT_TRUE(screen.shown("consult"));
    EXPECT_FALSE(screen.shown("controls"));
    EXPECT_EQ(screen.text("consultText"), QStringLiteral("The caller is on hold. Ringing 202…"));
    EXPECT_TRUE(screen.shown("backToCaller"));
    EXPECT_TRUE(screen.shown("completeTransfer"));
    EXPECT_TRUE(screen.shown("consultMute"));

    serverSays(status("consulting", false, kit::CallStatus::Transfer {"202", true}));
    EXPECT_EQ(screen.text("consultText"), QStringLiteral("The caller is on hold. You're talking with 202."));

    // Mute from the banner; the muted call shows its slashed microphone, on.
    QTest::mouseClick(&screen.key("consultMute"), Qt::LeftButton);
    // The mute key shows the new state only once the view is given the muted call with setCall.
    ASSERT_TRUE(model->phone().call()->muted);
    screen.view.setCall(*model->phone().call());
    EXPECT_TRUE(screen.key("consultMute").isOn());
    EXPECT_EQ(screen.key("consultMute").symbolName(), QStringLiteral("mic.slash.fill"));

    // Consulting without a transfer: the controls.
    serverSays(status("consulting"));
    EXPECT_FALSE(screen.shown("consult"));
    EXPECT_TRUE(screen.shown("controls"));
}

TEST_F(CallOnSimulator, CallMenuFollowsTheCall)
{
    QMainWindow window;
    QMenu* menu = corvane::CallCommands {model->phone()}.install(*window.menuBar());
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // Lists the menu's item texts, skipping separators, with " (off)" after each disabled item.
    const auto items = [menu]() {
        QStringList shown;
        for (const QAction* action : menu->actions()) {
            if (!action->isSeparator())
                shown << action->text() + (action->isEnabled() ? "" : " (off)");
        }
        return shown;
    };
    EXPECT_EQ(
        items(), QStringList({"Answer (off)", "Hang Up (off)", "Mute (off)", "Hold (off)", "Park (off)"}));

    ringIn();
    // While a call rings, the second item reads Decline instead of Hang Up.
    EXPECT_EQ(items(), QStringList({"Answer", "Decline", "Mute (off)", "Hold (off)", "Park (off)"}));
    // Ctrl+Shift+H declines.
    QTest::keyClick(&window, Qt::Key_H, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(waitFor([this]() { return !model->phone().call(); }));
    EXPECT_EQ(
        items(), QStringList({"Answer (off)", "Hang Up (off)", "Mute (off)", "Hold (off)", "Park (off)"}));

    activeCall();
    EXPECT_EQ(items(), QStringList({"Answer (off)", "Hang Up", "Mute", "Hold", "Park"}));
    model->phone().toggleMute();
    serverSays(status("held", true));
    // Muted and held by this side: Mute reads Unmute and Hold reads Resume. When the other side
    // holds, Hold and Park turn off.
    EXPECT_EQ(items(), QStringList({"Answer (off)", "Hang Up", "Unmute", "Resume", "Park"}));
    serverSays(status("held", false));
    EXPECT_EQ(items(), QStringList({"Answer (off)", "Hang Up", "Unmute", "Hold (off)", "Park (off)"}));
    serverSays(status("talking"));
    // Parking during a talking call turns Hold and Park off while the action is under way.
    model->phone().park();
    EXPECT_EQ(items(), QStringList({"Answer (off)", "Hang Up", "Unmute", "Hold (off)", "Park (off)"}));
}

TEST_F(CallOnSimulator, CallScreenLooksRightInLightAndDark)
{
    activeCall();
    // For each palette: a ringing incoming call, then a muted active call with the transfer panel
    // open, then the same view with the keypad toggled, each grabbed at its own height.
    for (const bool dark : {false, true}) {
        PaletteScope scope(dark ? screens::darkPalette() : screens::lightPalette());
        const QString shade = dark ? "-dark" : "-light";
        CallView incoming(*model, callWith("Pat Lee", "201", State::ringing, true), nullptr);
        EXPECT_TRUE(grabSettled(incoming, {392, 200}, "call-incoming" + shade));
        Phone::CallInfo call = *model->phone().call();
        call.muted = true;
        CallView active(*model, call, nullptr);
        active.toggleTransfer();
        EXPECT_TRUE(grabSettled(active, {392, 400}, "call-transfer" + shade));
        active.toggleKeys();
        EXPECT_TRUE(grabSettled(active, {392, 480}, "call-keypad" + shade));
    }
}
