// The tabbed phone screen against the real office models: which tabs show with which badges, the
// banner back to the call, and the moves the screen makes by itself.
#include "FakeNotifier.h"
#include "FakePhone.h"
#include "ManualTimerFactory.h"
#include "OfficeServers.h"
#include "Screens.h"

#include "Corvane/office/Board.h"
#include "Corvane/office/Inbox.h"
#include "Corvane/office/Mailbox.h"
#include "Corvane/ui/CallBanner.h"
#include "Corvane/ui/Look.h"
#include "Corvane/ui/PhoneTabs.h"

#include "support/QtPrinters.h"
#include "support/RunTask.h"

#include <QJsonDocument>
#include <QLabel>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using corvane::Board;
using corvane::Inbox;
using corvane::Mailbox;
using corvane::ui::CallBanner;
using corvane::ui::PhoneTabs;
using Tab = corvane::ui::PhoneTabs::Tab;
using ShownCall = corvane::ui::PhoneControls::ShownCall;

namespace {

// Serialises a record through its toJson to compact JSON, which is the body the scripted server
// replies with.
template <typename Record> QByteArray bodyOf(const Record& record)
{
    return QJsonDocument(record.toJson()).toJson(QJsonDocument::Compact);
}

// The tabs on office models fed by a scripted server, and a fake phone.
struct Tabs {
    // One clock object is shared by the board, the mailbox and the tabs' two clock slots.
    std::shared_ptr<ManualTimerFactory> clock = std::make_shared<ManualTimerFactory>();
    // Members are built in declaration order, so clock exists before board and mailbox, and
    // notifier before inbox, which take them.
    Board board {clock};
    Mailbox mailbox {clock, Mailbox::period, halyard::AudioPlayer::Output::Discard};
    std::shared_ptr<FakeNotifier> notifier = std::make_shared<FakeNotifier>();
    Inbox inbox {notifier};
    FakePhone phone;
    ScriptedServer server;
    // Stays empty until open(), so a test can feed the models either before or after the screen
    // exists.
    std::unique_ptr<PhoneTabs> tabs;

    void open()
    {
        // The tabs get the office models, the fake phone and a plain label as the phone column.
        tabs = std::make_unique<PhoneTabs>(PhoneTabs::Models {board, mailbox, inbox, phone, {clock, clock}},
            corvane::ui::plainLabel(QStringLiteral("The phone column")));
    }

    // The answer is registered before start, since the mailbox may ask at once. Returns whether
    // one GET for the messages was answered.
    bool showVoicemail(const kit::Voicemail& voicemail)
    {
        server.answer("GET", QStringLiteral("voicemail/messages"), Reply::ok(bodyOf(voicemail)));
        mailbox.start(server.client);
        return server.waitForAnswers("GET", QStringLiteral("voicemail/messages"), 1);
    }
    bool showConsole(const kit::Console& console)
    {
        server.answer("GET", QStringLiteral("console"), Reply::ok(bodyOf(console)));
        board.start(server.client);
        return server.waitForAnswers("GET", QStringLiteral("console"), 1);
    }
    // Runs the refresh to completion, so the alerts are in once this returns, with no waiting.
    void showAlerts(const kit::AlertList& list)
    {
        server.answer("GET", QStringLiteral("alerts"), Reply::ok(bodyOf(list)));
        inbox.setApi(server.client);
        support::run(inbox.refresh());
    }
};

// Two ringing calls that differ only in id, so the console badge reads 2.
kit::Console ringingTwice()
{
    kit::Console console;
    kit::Console::Call call;
    call.id = QStringLiteral("r1");
    call.caller = QStringLiteral("Jordan Reyes");
    call.since = QDateTime::fromString(QStringLiteral("2025-01-31T11:59:00Z"), Qt::ISODate);
    console.ringing = {call, call};
    console.ringing[1].id = QStringLiteral("r2");
    return console;
}

// Keypad and alerts always show. Voicemail needs a box (hasBox), and console needs any console at
// all. Badges are empty for zero and otherwise show the count: 3 new messages give "3", two
// ringing calls give "2", and an alert count of 4 gives "4".
TEST(PhoneTabsScreen, TabsShowWhileThereIsSomethingToShowAndBadgesCountWhatIsNew)
{
    struct Case {
        const char* what;
        std::optional<kit::Voicemail> voicemail;
        std::optional<kit::Console> console;
        std::optional<kit::AlertList> alerts;
        bool voicemailShown;
        QString voicemailBadge;
        bool consoleShown;
        QString consoleBadge;
        QString alertsBadge;
    };
    kit::Voicemail noBox;
    kit::Voicemail threeNew;
    threeNew.hasBox = true;
    threeNew.newCount = 3;
    kit::Voicemail noneNew = threeNew;
    noneNew.newCount = 0;
    const Case cases[] = {
        {"nothing yet", std::nullopt, std::nullopt, std::nullopt, false, "", false, "", ""},
        {"no mailbox", noBox, std::nullopt, kit::AlertList(), false, "", false, "", ""},
        {"a mailbox, nothing new", noneNew, kit::Console(), kit::AlertList {{}, 0}, true, "", true, "", ""},
        {"new everywhere", threeNew, ringingTwice(), kit::AlertList {{}, 4}, true, "3", true, "2", "4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row gets a fresh screen and fresh models, so no badge or tab carries over between
        // rows.
        Tabs screen;
        screen.open();
        if (c.voicemail) {
            ASSERT_TRUE(screen.showVoicemail(*c.voicemail));
        }
        if (c.console) {
            ASSERT_TRUE(screen.showConsole(*c.console));
        }
        // Alerts arrive after open() through the inbox, so the badges must follow updates on a
        // live screen.
        if (c.alerts)
            screen.showAlerts(*c.alerts);
        EXPECT_TRUE(screen.tabs->isShown(Tab::keypad));
        EXPECT_EQ(screen.tabs->isShown(Tab::voicemail), c.voicemailShown);
        EXPECT_EQ(screen.tabs->isShown(Tab::console), c.consoleShown);
        EXPECT_TRUE(screen.tabs->isShown(Tab::alerts));
        EXPECT_EQ(screen.tabs->badgeOf(Tab::keypad), QString());
        EXPECT_EQ(screen.tabs->badgeOf(Tab::voicemail), c.voicemailBadge);
        EXPECT_EQ(screen.tabs->badgeOf(Tab::console), c.consoleBadge);
        EXPECT_EQ(screen.tabs->badgeOf(Tab::alerts), c.alertsBadge);
    }
}

// rawValue and tabNamed are inverses. The tab's index equals its enum value, since tabText takes
// int(tab).
TEST(PhoneTabsScreen, TabsAreNamedByTheirRawValues)
{
    const struct {
        Tab tab;
        const char* raw;
        const char* title;
    } cases[] = {
        {Tab::keypad, "keypad", "Keypad"},
        {Tab::voicemail, "voicemail", "Voicemail"},
        {Tab::console, "console", "Console"},
        {Tab::alerts, "alerts", "Alerts"},
    };
    Tabs screen;
    screen.open();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(PhoneTabs::rawValue(c.tab), QString::fromLatin1(c.raw));
        EXPECT_EQ(PhoneTabs::tabNamed(QString::fromLatin1(c.raw)), c.tab);
        EXPECT_EQ(screen.tabs->tabText(int(c.tab)), QString::fromLatin1(c.title));
    }
    // tabNamed matches exactly: a capital letter, a leading space, an empty string or an unknown
    // name all give nullopt.
    for (const char* other : {"Keypad", " keypad", "", "phone"})
        EXPECT_EQ(PhoneTabs::tabNamed(QString::fromLatin1(other)), std::nullopt) << other;
}

// The caller text is the name if present, otherwise the number, otherwise "Unknown caller". A name
// equal to the number is shown only once.
TEST(PhoneTabsScreen, TheBannerNamesTheCallerAndTheCallsState)
{
    const struct {
        const char* name;
        const char* number;
        QString caller;
    } callers[] = {
        {"Pat Lee", "+15550101", "Pat Lee"},
        {"", "+15550101", "+15550101"},
        {"+15550101", "+15550101", "+15550101"},
        {"Pat Lee", "", "Pat Lee"},
        {"", "", "Unknown caller"},
    };
    for (const auto& c : callers) {
        SCOPED_TRACE(c.name);
        ShownCall call = FakePhone::someCall(QString::fromLatin1(c.name));
        call.number = QString::fromLatin1(c.number);
        EXPECT_EQ(CallBanner::callerText(call), c.caller);
    }

    // The time is minutes:seconds since the answer. 65 s shows 1:05, and 3725 s shows 62:05, so
    // minutes do not roll into hours. Without a since, incoming ringing shows "Incoming call", and
    // a placed call shows only the name.
    auto clock = std::make_shared<ManualTimerFactory>();
    const QDateTime now = clock->wallNow();
    const struct {
        const char* what;
        bool incoming;
        bool ringing;
        std::optional<QDateTime> since;
        QStringList texts;
    } states[] = {
        {"ringing in", true, true, std::nullopt, {"Pat Lee", "Incoming call"}},
        {"placed, not yet answered", false, false, std::nullopt, {"Pat Lee"}},
        {"answered", true, false, now.addSecs(-65), {"Pat Lee", "1:05"}},
        {"placed and active", false, false, now.addSecs(-3725), {"Pat Lee", "62:05"}},
    };
    for (const auto& s : states) {
        SCOPED_TRACE(s.what);
        FakePhone phone;
        CallBanner banner(phone, {clock, clock});
        // The banner is hidden until the phone has a call, and its accessible name stays the same
        // across every state.
        EXPECT_TRUE(banner.isHidden());
        phone.set(
            {true, ShownCall {QUuid::createUuid(), s.incoming, s.ringing, "Pat Lee", "+15550101", s.since},
                true, false});
        EXPECT_FALSE(banner.isHidden());
        EXPECT_EQ(screens::visibleTexts(banner), s.texts);
        EXPECT_EQ(banner.accessibleName(), QStringLiteral("Back to the call"));
    }
}

// The palette is changed after the banner exists. Every non-empty label must then use textOn of
// that palette's green, so the colour is reapplied on each palette change.
TEST(PhoneTabsScreen, TheBannersTextReadsOnItsGreenInEitherPalette)
{
    auto clock = std::make_shared<ManualTimerFactory>();
    FakePhone phone;
    CallBanner banner(phone, {clock, clock});
    phone.set({true, FakePhone::someCall(), true, false});
    // The palette may change after the banner was made, as a desktop's theme does.
    for (const QPalette& palette : {screens::darkPalette(), screens::lightPalette()}) {
        SCOPED_TRACE(corvane::ui::isDark(palette) ? "dark" : "light");
        banner.setPalette(palette);
        const QColor ink = corvane::ui::textOn(corvane::ui::hue(corvane::ui::Hue::green, palette));
        for (const QLabel* label : banner.findChildren<QLabel*>()) {
            if (!label->text().isEmpty()) {
                EXPECT_EQ(label->palette().color(QPalette::WindowText), ink) << label->text().toStdString();
            }
        }
    }
}

// The console is fed before open(), so the console tab exists when the screen is built.
TEST(PhoneTabsScreen, ACallBeginningSelectsTheKeypadAndTheBannerLeadsBack)
{
    Tabs screen;
    ASSERT_TRUE(screen.showConsole(ringingTwice()));
    screen.open();
    screen.tabs->show();
    screen.tabs->setTab(Tab::console);

    // The phone going from no call to a call brings the keypad forward.
    screen.phone.set({true, FakePhone::someCall(), false, false});
    EXPECT_EQ(screen.tabs->tab(), Tab::keypad);

    // Another call in its place, or the end of the call, moves nothing.
    screen.tabs->setTab(Tab::console);
    // Replacing one call with another leaves the chosen tab as it is.
    screen.phone.set({true, FakePhone::someCall(QStringLiteral("Sam Ortiz")), false, false});
    EXPECT_EQ(screen.tabs->tab(), Tab::console);

    QList<CallBanner*> banners = screen.tabs->findChildren<CallBanner*>();
    // Three banners are in the tree. Only the one visible with the console in front is clicked,
    // and that leads back to the keypad.
    ASSERT_EQ(banners.size(), 3);
    CallBanner* onConsole = nullptr;
    for (CallBanner* banner : banners) {
        if (banner->isVisible())
            onConsole = banner;
    }
    ASSERT_NE(onConsole, nullptr);
    QTest::mouseClick(onConsole, Qt::LeftButton);
    EXPECT_EQ(screen.tabs->tab(), Tab::keypad);

    screen.tabs->setTab(Tab::console);
    // When the call ends, the tab does not move and the banner hides.
    screen.phone.set({true, std::nullopt, false, false});
    EXPECT_EQ(screen.tabs->tab(), Tab::console);
    EXPECT_FALSE(onConsole->isVisible());
}

// Three orders of events: wanted before open, wanted before open during a call, and wanted set
// later.
TEST(PhoneTabsScreen, TheInboxAsksForAttentionOnlyOutsideACallAndIsAlwaysAnswered)
{
    {
        SCOPED_TRACE("wanted from the start");
        Tabs screen;
        screen.inbox.setWanted(true);
        screen.open();
        // A wish that exists before open() is handled while the screen is built. The alerts come
        // forward, and the flag is cleared.
        EXPECT_EQ(screen.tabs->tab(), Tab::alerts);
        EXPECT_FALSE(screen.inbox.wanted());
    }
    {
        SCOPED_TRACE("wanted from the start, during a call");
        Tabs screen;
        screen.phone.set({true, FakePhone::someCall(), true, false});
        screen.inbox.setWanted(true);
        screen.open();
        // During a call, the keypad stays in front, but the wish is still cleared rather than kept
        // for later.
        EXPECT_EQ(screen.tabs->tab(), Tab::keypad);
        EXPECT_FALSE(screen.inbox.wanted());
    }
    {
        SCOPED_TRACE("wanted later");
        Tabs screen;
        screen.open();
        screen.phone.set({true, FakePhone::someCall(), true, false});
        screen.inbox.setWanted(true);
        EXPECT_EQ(screen.tabs->tab(), Tab::keypad);
        EXPECT_FALSE(screen.inbox.wanted());
        // Once the call has ended, a new wish brings the alerts forward.
        screen.phone.set({true, std::nullopt, false, false});
        screen.inbox.setWanted(true);
        EXPECT_EQ(screen.tabs->tab(), Tab::alerts);
        EXPECT_FALSE(screen.inbox.wanted());
    }
}

// showAlerts has already answered one GET, so after the click a second answer is expected. The
// button is disabled until that reload ends, for up to 5000 ms.
TEST(PhoneTabsScreen, RefreshReloadsTheAlerts)
{
    Tabs screen;
    screen.showAlerts(kit::AlertList());
    screen.open();
    QTest::mouseClick(screen.tabs->refreshButton(), Qt::LeftButton);
    EXPECT_FALSE(screen.tabs->refreshButton()->isEnabled());
    ASSERT_TRUE(screen.server.waitForAnswers("GET", QStringLiteral("alerts"), 2));
    EXPECT_TRUE(QTest::qWaitFor([&screen]() { return screen.tabs->refreshButton()->isEnabled(); }, 5000));
}

TEST(PhoneTabsScreen, GrabsInALightAndADarkPalette)
{
    for (const auto& [palette, name] :
        {std::pair(screens::lightPalette(), "tabs-light"), std::pair(screens::darkPalette(), "tabs-dark")}) {
        std::shared_ptr<ManualTimerFactory> clock = std::make_shared<ManualTimerFactory>();
        // The simulated office reads the wall time from the shared clock. The board, mailbox and
        // inbox all talk to its client.
        SimulatedOffice sim {[clock]() { return clock->wallNow(); }};
        ASSERT_TRUE(sim.isReady());
        Board board {clock};
        Mailbox mailbox {clock, Mailbox::period, halyard::AudioPlayer::Output::Discard};
        Inbox inbox {std::make_shared<FakeNotifier>()};
        FakePhone phone;
        board.start(sim.client);
        mailbox.start(sim.client);
        inbox.setApi(sim.client);
        support::run(inbox.refresh());
        ASSERT_TRUE(QTest::qWaitFor([&]() { return board.console() && mailbox.voicemail(); }, 5000));
        // The call is placed and active, answered 95 s before the clock's time. The console tab is
        // then selected for the grab.
        phone.set({true,
            ShownCall {
                QUuid::createUuid(), false, false, "Pat Lee", "+15550101", clock->wallNow().addSecs(-95)},
            true, true});

        PhoneTabs tabs({board, mailbox, inbox, phone, {clock, clock}},
            corvane::ui::plainLabel(QStringLiteral("The phone column")));
        tabs.setPalette(palette);
        // The background is filled, so the grab is painted with the given palette's window colour.
        tabs.setAutoFillBackground(true);
        tabs.setTab(Tab::console);
        EXPECT_TRUE(screens::grabShowsSomething(tabs, QSize(760, 640), QString::fromLatin1(name)));
    }
}

} // namespace
