// Placing calls through the window as a user does: typing a number and pressing Return or Call, picking
// from the phonebook (also a number that holds a letter), calling back from voicemail's "…" menu and
// calling a colleague from the console's team grid; each call's screen replaces the dial screen, and
// Hang up brings a fresh one back.
#include "Screens.h"
#include "ShellScreens.h"
#include "WindowFixture.h"

#include "Corvane/ui/ConsoleView.h"
#include "Corvane/ui/Look.h"
#include "Corvane/ui/PhoneColumn.h"
#include "Corvane/ui/PhoneTabs.h"
#include "Corvane/ui/PhonebookButton.h"
#include "Corvane/ui/PhonebookRow.h"
#include "Corvane/ui/VoicemailView.h"
#include "Corvane/ui/WindowFit.h"

#include <QApplication>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QScrollArea>
#include <QTest>

namespace {

class WindowDial : public WindowFixture {
protected:
    // The call screen shows a call being placed to `title`; Hang up ends it and the dial screen is back.
    void expectCallToThenHangUp(const QString& title)
    {
        ASSERT_TRUE(waitForCall(CallInfo::State::connecting)) << "no call screen";
        EXPECT_EQ(callScreen().findChild<QLabel*>(QStringLiteral("callTitle"))->text(), title);
        EXPECT_EQ(callScreen().findChild<QLabel*>(QStringLiteral("callStatus"))->text(),
            QStringLiteral("Connecting…"));
        click(button(callScreen(), QStringLiteral("Hang up")));
        ASSERT_TRUE(waitForDialScreen());
        EXPECT_TRUE(dialScreen().number().isEmpty());
        EXPECT_FALSE(model->phone().note());
    }

    // The phonebook holds, beside the office's numbers, one whose number is written with letters.
    void addLetteredNumber()
    {
        kit::Phonebook phonebook = *model->directory().phonebook();
        phonebook.contacts.append({QStringLiteral("k9"), QStringLiteral("Flower Shop"),
            QStringLiteral("1-800-FLOWERS"), QString()});
        pbx.failures().fail(QStringLiteral("GET"), QStringLiteral("phonebook"),
            {200, QJsonDocument(phonebook.toJson()).toJson(QJsonDocument::Compact), -1});
        model->directory().refresh();
        ASSERT_TRUE(waitFor([this, &phonebook]() { return model->directory().phonebook() == phonebook; }));
    }

    QList<corvane::ui::PhonebookRow*> matchRows()
    {
        QList<corvane::ui::PhonebookRow*> shown;
        for (corvane::ui::PhonebookRow* row : dialScreen().findChildren<corvane::ui::PhonebookRow*>()) {
            if (row->isVisible())
                shown.append(row);
        }
        return shown;
    }
};

TEST_F(WindowDial, ATypedNumberIsDialledByReturnAndByTheCallButton)
{
    openLinked();
    const struct {
        const char* how;
        std::function<void()> dial;
    } ways[] = {
        {"Return", [this]() { press(numberField(), Qt::Key_Return); }},
        {"Enter on the keypad", [this]() { press(numberField(), Qt::Key_Enter, Qt::KeypadModifier); }},
        {"the Call button", [this]() { click(button(dialScreen(), QStringLiteral("Call"))); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.how);
        type(numberField(), QStringLiteral("201"));
        way.dial();
        expectCallToThenHangUp(QStringLiteral("201"));
    }
}

TEST_F(WindowDial, TheDialPadTypesAndTheCallButtonDials)
{
    openLinked();
    for (const QString& key : {QStringLiteral("2"), QStringLiteral("0"), QStringLiteral("4")})
        click(button(dialScreen(), key));
    EXPECT_EQ(dialScreen().number(), QStringLiteral("204"));
    click(button(dialScreen(), QStringLiteral("Call")));
    expectCallToThenHangUp(QStringLiteral("204"));
}

TEST_F(WindowDial, TypingGoesOnWhileTheWindowChangesItsArrangement)
{
    openLinked();
    type(numberField(), QStringLiteral("20"));
    // Narrower than two columns and back: the phone column moves, the field keeps the keyboard.
    for (const int width : {800, 1000}) {
        SCOPED_TRACE(width);
        window().resize(width, 720);
        ASSERT_TRUE(waitFor([this, width]() {
            return linked().arrangement()
                == (width < corvane::ui::LinkedView::twoColumnWidth
                        ? corvane::ui::LinkedView::Arrangement::stacked
                        : corvane::ui::LinkedView::Arrangement::twoColumns);
        }));
        EXPECT_TRUE(numberField().hasFocus());
    }
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("1"));
    EXPECT_EQ(dialScreen().number(), QStringLiteral("201"));
}

TEST_F(WindowDial, EveryControlTabReachesOnTheDialScreenShowsTheFocus)
{
    openLinked();
    type(numberField(), QStringLiteral("2"));
    QList<QAbstractButton*> reached;
    for (int tab = 0; tab < 20; ++tab) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        auto* control = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
        if (!control || !dialScreen().isAncestorOf(control) || reached.contains(control))
            break;
        reached.append(control);
    }
    // The keys of the pad, Call and delete, at least.
    ASSERT_GE(reached.size(), 14) << "Tab left the dial screen early";
    for (QAbstractButton* control : reached) {
        SCOPED_TRACE(control->accessibleName().toStdString());
        control->setFocus(Qt::TabFocusReason);
        const QImage focused = control->grab().toImage();
        numberField().setFocus(Qt::TabFocusReason);
        EXPECT_NE(control->grab().toImage(), focused) << "the focus does not show";
    }
}

TEST_F(WindowDial, AMissingMicrophoneIsSaidAsAWarningAndTheOutcomeOfACallAsNews)
{
    openLinked();
    auto* note = dialScreen().findChild<QLabel*>(QStringLiteral("note"));
    auto* warning = dialScreen().findChild<QLabel*>(QStringLiteral("noteWarning"));
    ASSERT_NE(warning, nullptr);
    const QColor secondary = corvane::ui::secondaryText(dialScreen().palette());

    microphone->granted = false;
    type(numberField(), QStringLiteral("201"));
    press(numberField(), Qt::Key_Return);
    ASSERT_TRUE(waitFor([note]() { return note->isVisible(); }));
    EXPECT_EQ(note->text(), corvane::Phone::microphoneText);
    EXPECT_TRUE(warning->isVisible());
    EXPECT_NE(note->palette().color(note->foregroundRole()), secondary);
    EXPECT_TRUE(screens::grabShowsSomething(window(), window().size(), QStringLiteral("window-microphone")));

    microphone->granted = true;
    const QUuid callId = ringIn();
    byeFromGateway(callId, {{"sipCode", 486}});
    ASSERT_TRUE(waitForDialScreen());
    note = dialScreen().findChild<QLabel*>(QStringLiteral("note"));
    warning = dialScreen().findChild<QLabel*>(QStringLiteral("noteWarning"));
    ASSERT_TRUE(waitFor([note]() { return note->isVisible(); }));
    EXPECT_EQ(note->text(), QStringLiteral("Busy."));
    EXPECT_FALSE(warning->isVisible());
    EXPECT_EQ(note->palette().color(note->foregroundRole()), secondary);
}

TEST_F(WindowDial, AnEntryPickedInThePhonebookIsDialledWithItsName)
{
    openLinked();
    auto* book = dialScreen().findChild<corvane::ui::PhonebookButton*>();
    ASSERT_NE(book, nullptr);
    click(numberField());
    press(numberField(), Qt::Key_B, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([book]() { return book->sheet() != nullptr; })) << "Ctrl+B opened nothing";
    corvane::ui::PhonebookView* sheet = book->sheet();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    // A framed panel, wholly on the screen.
    EXPECT_TRUE(sheet->screen()->availableGeometry().contains(sheet->frameGeometry()));
    const QImage drawn = sheet->grab().toImage();
    EXPECT_NE(drawn.pixelColor(0, drawn.height() / 2), sheet->palette().color(QPalette::Window));
    EXPECT_NE(
        drawn.pixelColor(drawn.width() / 2, drawn.height() - 1), sheet->palette().color(QPalette::Window));
    EXPECT_TRUE(screens::grabShowsSomething(*sheet, sheet->size(), QStringLiteral("window-phonebook")));
    QTest::keyClicks(sheet->searchField(), QStringLiteral("fournier"));
    QList<corvane::ui::PhonebookRow*> rows;
    for (corvane::ui::PhonebookRow* row : sheet->findChildren<corvane::ui::PhonebookRow*>()) {
        if (row->isVisible())
            rows.append(row);
    }
    ASSERT_EQ(rows.size(), 1);
    click(*rows.first());
    ASSERT_TRUE(QTest::qWaitFor([book]() { return book->sheet() == nullptr; })) << "the sheet stayed open";
    EXPECT_EQ(dialScreen().number(), QStringLiteral("+15550103"));
    EXPECT_EQ(dialScreen().findChild<QLabel*>(QStringLiteral("chosenName"))->text(),
        QString::fromUtf8("Ren\u00e9e Fournier"));

    press(numberField(), Qt::Key_Return);
    ASSERT_TRUE(waitForCall(CallInfo::State::connecting));
    EXPECT_EQ(model->phone().call()->name, QString::fromUtf8("Ren\u00e9e Fournier"));
    EXPECT_EQ(
        callScreen().findChild<QLabel*>(QStringLiteral("callNumber"))->text(), QStringLiteral("+15550103"));
}

TEST_F(WindowDial, AMatchPickedUnderTheFieldIsDialledAlsoWhenANumberHoldsALetter)
{
    openLinked();
    addLetteredNumber();

    // A number written with letters reads as a name: picking it leaves the matches up, and nothing is
    // dialled.
    type(numberField(), QStringLiteral("flower"));
    QList<corvane::ui::PhonebookRow*> rows = matchRows();
    ASSERT_EQ(rows.size(), 1);
    click(*rows.first());
    EXPECT_EQ(dialScreen().number(), QStringLiteral("1-800-FLOWERS"));
    ASSERT_TRUE(dialScreen().chosen());
    EXPECT_EQ(dialScreen().chosen()->name, QStringLiteral("Flower Shop"));
    EXPECT_EQ(
        dialScreen().findChild<QLabel*>(QStringLiteral("chosenName"))->text(), QStringLiteral("Flower Shop"));
    // Return picks the first match again rather than dial.
    press(numberField(), Qt::Key_Return);
    settle();
    EXPECT_FALSE(model->phone().call());

    // A number picked from the matches is dialled with its name.
    numberField().clear();
    type(numberField(), QStringLiteral("pat lee"));
    rows = matchRows();
    ASSERT_FALSE(rows.isEmpty());
    EXPECT_EQ(rows.first()->entry().number, QStringLiteral("+15550101"));
    click(*rows.first());
    EXPECT_EQ(dialScreen().number(), QStringLiteral("+15550101"));
    press(numberField(), Qt::Key_Return);
    ASSERT_TRUE(waitForCall(CallInfo::State::connecting));
    EXPECT_EQ(model->phone().call()->name, QStringLiteral("Pat Lee"));
    EXPECT_EQ(
        callScreen().findChild<QLabel*>(QStringLiteral("callTitle"))->text(), QStringLiteral("Pat Lee"));
}

TEST_F(WindowDial, VoicemailsCallBackDialsTheCaller)
{
    openLinked();
    auto* voicemail = linked().findChild<corvane::ui::VoicemailView*>();
    ASSERT_NE(voicemail, nullptr);
    const QList<QAbstractButton*> more = screens::buttonsNamed(*voicemail, QStringLiteral("More"));
    ASSERT_FALSE(more.isEmpty());
    // The first message is Pat Lee's, from +15550101.
    choose(*more.first(), QStringLiteral("Call back"));
    ASSERT_TRUE(waitForCall(CallInfo::State::connecting));
    EXPECT_EQ(model->phone().call()->number, QStringLiteral("+15550101"));
    expectCallToThenHangUp(QStringLiteral("+15550101"));
}

TEST_F(WindowDial, AColleagueIsCalledFromTheTeamGrid)
{
    openLinked();
    auto* console = linked().findChild<corvane::ui::ConsoleView*>();
    ASSERT_NE(console, nullptr);
    click(button(*console, QStringLiteral("Call 201")));
    ASSERT_TRUE(waitForCall(CallInfo::State::connecting));
    // While the call is there, the colleagues cannot be called.
    EXPECT_FALSE(button(*console, QStringLiteral("Call 202")).isEnabled());
    expectCallToThenHangUp(QStringLiteral("201"));
    EXPECT_TRUE(QTest::qWaitFor(
        [this, console]() { return button(*console, QStringLiteral("Call 202")).isEnabled(); }));
}

TEST_F(WindowDial, TheTabbedScreensPhoneColumnDialsAndHangsUpAlike)
{
    openLinked();
    corvane::ui::PhoneTabs tabs(*model, model->state().server, *model->state().me);
    tabs.resize(460, 720);
    tabs.show();
    tabs.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&tabs));
    auto* column = tabs.findChild<corvane::ui::PhoneColumn*>();
    ASSERT_NE(column, nullptr);
    auto* field = column->dialView()->findChild<QLineEdit*>(QStringLiteral("number"));
    type(*field, QStringLiteral("201"));
    click(button(*column->dialView(), QStringLiteral("Call")));
    ASSERT_TRUE(waitFor([column]() { return column->callView() != nullptr; }));
    click(button(*column->callView(), QStringLiteral("Hang up")));
    ASSERT_TRUE(
        waitFor([column]() { return column->dialView() != nullptr && column->dialView()->isVisible(); }));
    EXPECT_FALSE(model->phone().call());
}

// The dial screen in the smallest window, with a warning and the keyboard focus on a key, in a light and
// a dark palette: grabs for a reviewer to look at.
class WindowDialLooks : public WindowDial, public testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        m_palette.emplace(GetParam() ? screens::darkPalette() : screens::lightPalette());
        WindowDial::SetUp();
    }

private:
    std::optional<PaletteScope> m_palette;
};

TEST_P(WindowDialLooks, InTheSmallestWindowWithAWarningAndTheFocusOnAKey)
{
    openLinked();
    microphone->granted = false;
    type(numberField(), QStringLiteral("201"));
    press(numberField(), Qt::Key_Return);
    ASSERT_TRUE(waitFor([this]() { return model->phone().note().has_value(); }));
    window().resize(corvane::ui::WindowFit::minimum);
    ASSERT_TRUE(waitFor([this]() { return window().size() == corvane::ui::WindowFit::minimum; }));
    button(dialScreen(), QStringLiteral("5")).setFocus(Qt::TabFocusReason);
    const QString name = GetParam() ? QStringLiteral("window-dial-smallest-dark")
                                    : QStringLiteral("window-dial-smallest-light");
    EXPECT_TRUE(screens::grabShowsSomething(window(), window().size(), name));
}

// Whether `widget` lies wholly inside what the scroll area around it shows now.
bool inView(const QWidget& widget)
{
    for (const QWidget* up = widget.parentWidget(); up; up = up->parentWidget()) {
        if (const auto* area = qobject_cast<const QScrollArea*>(up)) {
            const QRect shown(widget.mapTo(area->viewport(), QPoint(0, 0)), widget.size());
            return widget.isVisible() && area->viewport()->rect().contains(shown);
        }
    }
    return widget.isVisible();
}

// When a call starts in the smallest window, the keyboard focus goes to the call screen's first key and
// the screen stays where it was: the dial screen's field had the focus, and as it went the focus moved
// on along the window's chain to a voicemail "…" button, and the scroll area scrolled to it, taking the
// call's keys out of view. The same when the call is answered and Answer goes.
TEST_P(WindowDialLooks, AStartingCallTakesTheFocusToItsFirstKeyAndStaysInView)
{
    openLinked();
    window().resize(corvane::ui::WindowFit::minimum);
    ASSERT_TRUE(waitFor([this]() { return window().size() == corvane::ui::WindowFit::minimum; }));
    ASSERT_TRUE(waitFor([this]() {
        return model->mailbox().voicemail()
            && !linked().findChildren<corvane::ui::VoicemailView*>().isEmpty();
    }));
    const auto expectFocusInView = [this](const QString& key) {
        SCOPED_TRACE(key.toStdString());
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr) << "nothing has the keyboard focus";
        EXPECT_EQ(focused, &button(callScreen(), key))
            << "the focus is on " << focused->metaObject()->className() << " \""
            << focused->accessibleName().toStdString() << '"';
        for (const QString& shown : {key, QStringLiteral("Hang up"), QStringLiteral("Decline")}) {
            const QList<QAbstractButton*> found = screens::buttonsNamed(callScreen(), shown);
            if (!found.isEmpty()) {
                EXPECT_TRUE(inView(*found.first())) << shown.toStdString() << " is out of view";
            }
        }
    };

    // A call dialled from the field.
    type(numberField(), QStringLiteral("201"));
    press(numberField(), Qt::Key_Return);
    ASSERT_TRUE(waitForCall(CallInfo::State::connecting));
    expectFocusInView(QStringLiteral("Mute"));
    const QString name = GetParam() ? QStringLiteral("window-call-smallest-dark")
                                    : QStringLiteral("window-call-smallest-light");
    EXPECT_TRUE(screens::grabShowsSomething(window(), window().size(), name));
    // By the keyboard, as the focus shows the way (a click on a key gives the focus to the scroll area).
    shortcut(Qt::Key_H, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(waitForDialScreen());
    EXPECT_EQ(QApplication::focusWidget(), &numberField()) << "the focus went back to the field";

    // A call that rings while the field has the focus, then answered.
    ringIn();
    ASSERT_TRUE(waitForCall(CallInfo::State::ringing));
    expectFocusInView(QStringLiteral("Decline"));
    shortcut(Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(waitForCall(CallInfo::State::active));
    expectFocusInView(QStringLiteral("Mute"));
    shortcut(Qt::Key_H, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(waitForDialScreen());
}

INSTANTIATE_TEST_SUITE_P(Palettes, WindowDialLooks, testing::Values(false, true),
    [](const testing::TestParamInfo<bool>& info) { return info.param ? "Dark" : "Light"; });

} // namespace
