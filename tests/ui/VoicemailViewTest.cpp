// The voicemail screen against the real voicemail model: its header, cards and menus, the phone's
// say over playing and calling back, and the two questions it puts to the user.
#include "FakePhone.h"
#include "ManualTimerFactory.h"
#include "OfficeServers.h"
#include "Screens.h"

#include "Corvane/office/Mailbox.h"
#include "Corvane/ui/Badge.h"
#include "Corvane/ui/Look.h"
#include "Corvane/ui/Mark.h"
#include "Corvane/ui/Question.h"
#include "Corvane/ui/VoicemailView.h"

#include "support/QtPrinters.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using corvane::Mailbox;
using corvane::ui::Question;
using corvane::ui::VoicemailView;
using halyard::AudioPlayer;
using kit::Voicemail;

namespace {

Voicemail::Message message(const char* id, const char* name, const char* number, bool heard, bool shared,
    bool claimedByMe = false, bool urgent = false)
{
    Voicemail::Message m;
    m.id = QString::fromLatin1(id);
    m.fromName = QString::fromLatin1(name);
    m.fromNumber = QString::fromLatin1(number);
    m.received = QDateTime::fromString(QStringLiteral("2025-01-31T09:41:00Z"), Qt::ISODate);
    m.seconds = 65;
    m.heard = heard;
    m.shared = shared;
    m.box = shared ? QStringLiteral("Sales") : QStringLiteral("Alex Morgan");
    m.claimedByMe = claimedByMe;
    m.urgent = urgent;
    return m;
}

// A message of the user's own box, two of a shared box (one claimed by the user), one without a caller.
Voicemail fourMessages()
{
    Voicemail voicemail;
    voicemail.hasBox = true;
    voicemail.newCount = 2;
    voicemail.messages = {
        message("own", "Ann", "+15551234567", false, false, false, true),
        message("shared", "Harbour Freight", "+15550100", false, true, false, true),
        message("claimed", "", "+15550104", true, true, true),
        message("nobody", "", "", true, false),
    };
    return voicemail;
}

QByteArray bodyOf(const Voicemail& voicemail)
{
    return QJsonDocument(voicemail.toJson()).toJson(QJsonDocument::Compact);
}

// The voicemail screen on a mailbox fed by a scripted server.
struct ScriptedScreen {
    std::shared_ptr<ManualTimerFactory> clock = std::make_shared<ManualTimerFactory>();
    Mailbox mailbox {clock, Mailbox::period, AudioPlayer::Output::Discard};
    FakePhone phone;
    ScriptedServer server;
    VoicemailView view {mailbox, phone, {clock, clock}};

    bool show(const Voicemail& voicemail)
    {
        server.answer("GET", QStringLiteral("voicemail/messages"), Reply::ok(bodyOf(voicemail)));
        mailbox.start(server.client);
        return server.waitForAnswers("GET", QStringLiteral("voicemail/messages"), 1);
    }
};

// The texts of the items a menu shows, "—" for a divider, with "(off)" after a disabled item.
QStringList itemsOf(const QMenu& menu)
{
    QStringList items;
    for (const QAction* action : menu.actions()) {
        if (!action->isVisible())
            continue;
        if (action->isSeparator())
            items.append(QStringLiteral("—"));
        else
            items.append(action->text() + (action->isEnabled() ? QString() : QStringLiteral(" (off)")));
    }
    return items;
}

QMenu& menuOfCard(const VoicemailView& view, int index)
{
    return *screens::menuOf(screens::buttonsNamed(view, QStringLiteral("More")).at(index));
}

QAction* item(const QMenu& menu, const QString& text)
{
    return screens::menuItem(menu, text);
}

TEST(VoicemailScreen, TheHeaderCountsNewMessagesAndAnEmptyBoxSaysSo)
{
    const struct {
        qint64 newCount;
        QStringList texts;
    } cases[] = {
        {0, {"Voicemail", "No messages."}},
        {-1, {"Voicemail", "No messages."}},
        {12, {"Voicemail", "12 new", "No messages."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.newCount);
        ScriptedScreen screen;
        Voicemail empty;
        empty.hasBox = true;
        empty.newCount = c.newCount;
        ASSERT_TRUE(screen.show(empty));
        EXPECT_EQ(screens::visibleTexts(screen.view), c.texts);
    }
}

TEST(VoicemailScreen, CallerLinesAndLengths)
{
    const struct {
        const char* name;
        const char* number;
        QString line;
    } callers[] = {
        {"Ann", "+15551234567", "Ann · (555) 123-4567"},
        {"", "+15551234567", "(555) 123-4567"},
        {"Ann", "", "Ann"},
        {"", "", "Unknown caller"},
        // Only "+1" and ten digits are written out.
        {"", "+1555123456", "+1555123456"},
        {"", "+155512345678", "+155512345678"},
        {"", "+1555123456a", "+1555123456a"},
        {"Ann", "+442071234567", "Ann · +442071234567"},
        {"", "201", "201"},
    };
    for (const auto& c : callers) {
        SCOPED_TRACE(c.number);
        EXPECT_EQ(VoicemailView::callerLine(message("m", c.name, c.number, false, false)), c.line);
    }
    const struct {
        qint64 seconds;
        const char* shown;
    } lengths[] = {{0, "0:00"}, {5, "0:05"}, {59, "0:59"}, {60, "1:00"}, {65, "1:05"}, {600, "10:00"},
        {3600, "60:00"}, {-5, "0:00"}};
    for (const auto& c : lengths) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(VoicemailView::length(c.seconds), QString::fromLatin1(c.shown));
    }
}

TEST(VoicemailScreen, CardsShowTheirMailboxAndClaimOnlyForSharedMessages)
{
    ScriptedScreen screen;
    ASSERT_TRUE(screen.show(fourMessages()));
    const QStringList texts = screens::visibleTexts(screen.view);
    EXPECT_EQ(texts.mid(0, 2), QStringList({"Voicemail", "2 new"}));
    // The user's own box shows no badge, urgent or not; a shared message shows its box.
    EXPECT_EQ(texts.filter(QStringLiteral("Sales")).size(), 2);
    EXPECT_FALSE(texts.contains(QStringLiteral("Alex Morgan")));
    EXPECT_EQ(texts.count(QStringLiteral("Claimed by you")), 1);
    EXPECT_EQ(texts.count(QStringLiteral("Message length 1:05")), 4);
    EXPECT_TRUE(texts.contains(QStringLiteral("Unknown caller")));
}

TEST(VoicemailScreen, EachMenuOffersWhatFitsItsMessage)
{
    ScriptedScreen screen;
    ASSERT_TRUE(screen.show(fourMessages()));
    const QStringList expected[] = {
        {"Call back", "Mark as heard", "—", "Block caller…", "Delete"},
        {"Call back", "Mark as heard", "Claim", "—", "Delete"},
        {"Call back", "Mark as new", "Unclaim", "—", "Delete"},
        {"Mark as new", "—", "Delete"},
    };
    ASSERT_EQ(screens::buttonsNamed(screen.view, QStringLiteral("More")).size(), 4);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(itemsOf(menuOfCard(screen.view, i)), expected[i]);
    }
}

TEST(VoicemailScreen, ThePhoneDecidesWhetherMessagesPlayAndCallersAreCalledBack)
{
    const struct {
        const char* what;
        FakePhone::State phone;
        bool play;
        bool callBack;
    } cases[] = {
        {"ready", {true, std::nullopt, false, false}, true, true},
        {"connecting", {false, std::nullopt, false, false}, true, false},
        {"on a call", {true, FakePhone::someCall(), true, false}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedScreen screen;
        ASSERT_TRUE(screen.show(fourMessages()));
        screen.phone.set(c.phone);
        const QList<QAbstractButton*> plays = screens::buttonsNamed(screen.view, QStringLiteral("Play"));
        ASSERT_EQ(plays.size(), 4);
        for (const QAbstractButton* play : plays)
            EXPECT_EQ(play->isEnabled(), c.play);
        EXPECT_EQ(item(menuOfCard(screen.view, 0), QStringLiteral("Call back"))->isEnabled(), c.callBack);
    }

    ScriptedScreen screen;
    ASSERT_TRUE(screen.show(fourMessages()));
    item(menuOfCard(screen.view, 0), QStringLiteral("Call back"))->trigger();
    // The number as it came, not as shown.
    EXPECT_EQ(screen.phone.dials, (QList<std::pair<QString, QString>> {{"+15551234567", ""}}));
}

TEST(VoicemailScreen, TheServersQuestionIsShownAndEscapeSendsNothing)
{
    ScriptedScreen screen;
    ASSERT_TRUE(screen.show(fourMessages()));
    const QString route = QStringLiteral("voicemail/messages/shared");
    screen.server.answer("DELETE", route,
        {409, R"({"code":"confirm","detail":"Delete this message from the shared <b>Sales</b> mailbox?"})",
            false});
    item(menuOfCard(screen.view, 1), QStringLiteral("Delete"))->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&screen]() { return screen.view.confirmation() != nullptr; }, 5000));

    Question* question = screen.view.confirmation();
    EXPECT_TRUE(question->isVisible());
    EXPECT_EQ(question->title(), QStringLiteral("Delete this message?"));
    EXPECT_EQ(question->actionButton()->text(), QStringLiteral("Delete anyway"));
    // The server's words, as plain text.
    const QLabel* words = screens::labelWithText(
        *question, QStringLiteral("Delete this message from the shared <b>Sales</b> mailbox?"));
    ASSERT_NE(words, nullptr);
    EXPECT_EQ(words->textFormat(), Qt::PlainText);

    QTest::keyClick(question, Qt::Key_Escape);
    EXPECT_EQ(screen.view.confirmation(), nullptr);
    EXPECT_EQ(screen.mailbox.confirming(), std::nullopt);
    QTest::qWait(50);
    EXPECT_EQ(screen.server.sent("DELETE", route), 1);
}

TEST(VoicemailScreen, AQuestionClearedByTheModelLeavesTheScreen)
{
    ScriptedScreen screen;
    ASSERT_TRUE(screen.show(fourMessages()));
    const Voicemail::Message own = fourMessages().messages.at(0);
    screen.mailbox.setBlocking(own);
    ASSERT_NE(screen.view.blockQuestion(), nullptr);
    EXPECT_EQ(screen.view.blockQuestion()->title(), QStringLiteral("Block this caller?"));
    screen.mailbox.setBlocking(std::nullopt);
    EXPECT_EQ(screen.view.blockQuestion(), nullptr);

    screen.mailbox.setConfirming(Mailbox::Confirmation {own, QStringLiteral("Sure?"), true});
    ASSERT_NE(screen.view.confirmation(), nullptr);
    EXPECT_EQ(screen.view.confirmation()->title(), QStringLiteral("Claim this message?"));
    screen.mailbox.stop();
    EXPECT_EQ(screen.view.confirmation(), nullptr);
}

TEST(VoicemailScreen, AnOpenMenuStaysOpenOnItsCardAndFollowsItsMessage)
{
    ScriptedScreen screen;
    Voicemail voicemail = fourMessages();
    ASSERT_TRUE(screen.show(voicemail));
    const QPointer<QAbstractButton> more = screens::buttonsNamed(screen.view, QStringLiteral("More")).at(0);
    const QPointer<QMenu> menu = screens::menuOf(more);
    QTest::mouseClick(more, Qt::LeftButton);
    ASSERT_TRUE(menu && menu->isVisible());

    // The next poll: another message is heard, one is gone, a new one came; and the open card's own
    // message is now heard too.
    voicemail.messages[0].heard = true;
    voicemail.messages[1].heard = true;
    voicemail.messages.removeLast();
    voicemail.messages.append(message("late", "Blair Chen", "+15550103", false, false));
    screen.server.answer("GET", QStringLiteral("voicemail/messages"), Reply::ok(bodyOf(voicemail)));
    screen.clock->advance(Mailbox::period.count() / 1000.0);
    ASSERT_TRUE(screen.server.waitForAnswers("GET", QStringLiteral("voicemail/messages"), 2));
    ASSERT_NE(screens::labelWithText(screen.view, QStringLiteral("Blair Chen · +15550103")), nullptr);
    EXPECT_EQ(screens::labelWithText(screen.view, QStringLiteral("Unknown caller")), nullptr);

    EXPECT_TRUE(menu && menu->isVisible()) << "the menu closed";
    EXPECT_EQ(screens::buttonsNamed(screen.view, QStringLiteral("More")).at(0), more.data())
        << "its card was made again";
    if (menu) {
        EXPECT_NE(item(*menu, QStringLiteral("Mark as new")), nullptr);
        menu->close();
    }
}

TEST(VoicemailScreen, ServerTextIsShownAsPlainText)
{
    ScriptedScreen screen;
    Voicemail voicemail = fourMessages();
    const QString markup = QStringLiteral("<b>Sales</b> &amp; <a href=\"x\">more</a>");
    for (Voicemail::Message& m : voicemail.messages) {
        m.fromName = markup;
        m.box = markup;
    }
    ASSERT_TRUE(screen.show(voicemail));
    // The server's refusal, in its own words.
    screen.server.answer("DELETE", QStringLiteral("voicemail/messages/own"),
        {400,
            QJsonDocument(QJsonObject {{"code", "refused"}, {"detail", markup}})
                .toJson(QJsonDocument::Compact),
            false});
    item(menuOfCard(screen.view, 0), QStringLiteral("Delete"))->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&screen]() { return screen.mailbox.problem().has_value(); }, 5000));

    EXPECT_EQ(screens::textsNotPlain(screen.view), QStringList());
    EXPECT_EQ(screens::visibleTexts(screen.view).filter(markup).size(), 4 + 2 + 1)
        << "each caller line, each shared box and the problem";
}

TEST(VoicemailScreen, AChangeOfPaletteRecoloursTheScreenInPlace)
{
    ScriptedScreen screen;
    ASSERT_TRUE(screen.show(fourMessages()));
    screen.view.show();
    const auto colourOf = [&screen](const QString& text) {
        const QLabel* label = screens::labelWithText(screen.view, text);
        return label ? label->palette().color(QPalette::WindowText) : QColor();
    };
    for (const QPalette& palette : {screens::darkPalette(), screens::lightPalette()}) {
        screen.view.setPalette(palette);
        const QColor secondary = corvane::ui::secondaryText(palette);
        EXPECT_EQ(colourOf(QStringLiteral("Message length 1:05")), secondary);
        EXPECT_EQ(colourOf(QStringLiteral("Claimed by you")), secondary);
        EXPECT_EQ(colourOf(QStringLiteral("Ann · (555) 123-4567")), palette.color(QPalette::WindowText));
        const auto* badge = qobject_cast<const corvane::ui::Badge*>(
            screens::labelWithText(screen.view, QStringLiteral("2 new")));
        ASSERT_NE(badge, nullptr);
        EXPECT_EQ(badge->fill(), corvane::ui::hue(corvane::ui::Hue::red, palette));
    }
}

TEST(VoicemailScreen, AnUnheardMessageHasABlueDotWhosePlaceStaysOnceHeard)
{
    using corvane::ui::Mark;
    ScriptedScreen screen;
    Voicemail voicemail = fourMessages();
    ASSERT_TRUE(screen.show(voicemail));
    screen.view.resize(440, 420);
    screen.view.show();
    // A caller line's dot (on its card) and where the line starts on the screen.
    const auto dotOf = [&screen](const char* caller) -> std::pair<const Mark*, int> {
        const QLabel* line = screens::labelWithText(screen.view, QString::fromUtf8(caller));
        if (!line)
            return {nullptr, -1};
        return {line->parentWidget()->findChild<Mark*>(), line->mapTo(&screen.view, QPoint()).x()};
    };
    const char* const ann = "Ann · (555) 123-4567";
    const auto [annDot, annStart] = dotOf(ann);
    ASSERT_NE(annDot, nullptr);
    EXPECT_TRUE(annDot->isVisible());
    EXPECT_EQ(annDot->look(), (Mark::Look {Mark::Shape::disc, corvane::ui::Hue::blue}));
    EXPECT_EQ(annDot->size(), QSize(8, 8));
    EXPECT_EQ(annDot->accessibleName(), QStringLiteral("New"));
    const auto [heardDot, heardStart] = dotOf("Unknown caller");
    ASSERT_NE(heardDot, nullptr);
    EXPECT_FALSE(heardDot->isVisible());
    EXPECT_EQ(heardDot->accessibleName(), QStringLiteral("Heard"));
    EXPECT_EQ(heardStart, annStart) << "a heard message's caller line moved into the dot's place";

    // Heard on the next poll: the same card loses its dot, and its line stays where it was.
    voicemail.messages[0].heard = true;
    screen.server.answer("GET", QStringLiteral("voicemail/messages"), Reply::ok(bodyOf(voicemail)));
    screen.clock->advance(Mailbox::period.count() / 1000.0);
    ASSERT_TRUE(screen.server.waitForAnswers("GET", QStringLiteral("voicemail/messages"), 2));
    QCoreApplication::processEvents();
    const auto [nowHeard, nowStart] = dotOf(ann);
    EXPECT_EQ(nowHeard, annDot);
    EXPECT_FALSE(annDot->isVisible());
    EXPECT_EQ(annDot->accessibleName(), QStringLiteral("Heard"));
    EXPECT_EQ(nowStart, annStart);
}

class VoicemailOnSimulator : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sim.isReady());
        mailbox.start(sim.client);
        ASSERT_TRUE(QTest::qWaitFor([this]() { return mailbox.voicemail().has_value(); }, 5000));
    }

    bool hasMessage(const char* id) const
    {
        const kit::Voicemail voicemail = sim.office.voicemail();
        return std::any_of(voicemail.messages.cbegin(), voicemail.messages.cend(),
            [id](const Voicemail::Message& m) { return m.id == QLatin1String(id); });
    }

    std::shared_ptr<ManualTimerFactory> clock = std::make_shared<ManualTimerFactory>();
    SimulatedOffice sim {[clock = clock]() { return clock->wallNow(); }};
    Mailbox mailbox {clock, Mailbox::period, AudioPlayer::Output::Discard};
    FakePhone phone;
    VoicemailView view {mailbox, phone, {clock, clock}};
};

TEST_F(VoicemailOnSimulator, ClaimAnywayClaimsTheMessageTheServerAskedAbout)
{
    // The second card is Harbour Freight's message in the shared Sales box.
    item(menuOfCard(view, 1), QStringLiteral("Claim"))->trigger();
    ASSERT_TRUE(QTest::qWaitFor([this]() { return view.confirmation() != nullptr; }, 5000));
    EXPECT_EQ(view.confirmation()->title(), QStringLiteral("Claim this message?"));
    EXPECT_EQ(view.confirmation()->message(), mailbox.confirming()->question);
    QTest::mouseClick(view.confirmation()->actionButton(), Qt::LeftButton);
    EXPECT_EQ(mailbox.confirming(), std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor(
        [this]() { return screens::labelWithText(view, QStringLiteral("Claimed by you")) != nullptr; },
        5000));
}

TEST_F(VoicemailOnSimulator, BlockingACallerAsksFirst)
{
    // The first card is Pat Lee's message in the user's own box.
    item(menuOfCard(view, 0), QStringLiteral("Block caller…"))->trigger();
    ASSERT_NE(view.blockQuestion(), nullptr);
    QTest::mouseClick(view.blockQuestion()->cancelButton(), Qt::LeftButton);
    EXPECT_EQ(view.blockQuestion(), nullptr);
    EXPECT_EQ(mailbox.blocking(), std::nullopt);

    item(menuOfCard(view, 0), QStringLiteral("Block caller…"))->trigger();
    QTest::mouseClick(view.blockQuestion()->actionButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([this]() { return mailbox.notice().has_value(); }, 5000));
    EXPECT_EQ(sim.office.blockedNumbers(), QStringList {QStringLiteral("+15550101")});
    EXPECT_NE(screens::labelWithText(view, *mailbox.notice()), nullptr);
    EXPECT_TRUE(hasMessage("m1"));
}

TEST_F(VoicemailOnSimulator, ThePlayButtonPlaysAndStops)
{
    QTest::mouseClick(screens::buttonsNamed(view, QStringLiteral("Play")).at(0), Qt::LeftButton);
    EXPECT_EQ(mailbox.playing(), QStringLiteral("m1"));
    ASSERT_TRUE(QTest::qWaitFor([this]() { return !mailbox.loading(); }, 5000));
    ASSERT_EQ(screens::buttonsNamed(view, QStringLiteral("Stop")).size(), 1);
    EXPECT_EQ(screens::buttonsNamed(view, QStringLiteral("Play")).size(), 3);
    QTest::mouseClick(screens::buttonsNamed(view, QStringLiteral("Stop")).at(0), Qt::LeftButton);
    EXPECT_EQ(mailbox.playing(), std::nullopt);
}

TEST_F(VoicemailOnSimulator, GrabsInALightAndADarkPalette)
{
    for (const auto& [palette, name] : {std::pair(screens::lightPalette(), "voicemail-light"),
             std::pair(screens::darkPalette(), "voicemail-dark")}) {
        auto* shown = new VoicemailView(mailbox, phone, {clock, clock});
        shown->setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
        EXPECT_TRUE(screens::grabShowsSomething(shown, palette, QSize(440, 420), QString::fromLatin1(name)));
    }
    // The server's question, as the dialog asks it.
    Question question(QStringLiteral("Delete this message?"),
        QStringLiteral("Delete this message from the shared Sales mailbox? It goes for everyone."),
        QStringLiteral("Delete anyway"), true);
    question.setPalette(screens::darkPalette());
    EXPECT_TRUE(
        screens::grabShowsSomething(question, QSize(380, 150), QStringLiteral("voicemail-question-dark")));
}

} // namespace
