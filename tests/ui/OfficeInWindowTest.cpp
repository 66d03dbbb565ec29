// The office screens in their places in the window: the console column and the voicemail list of the
// linked screen, and the dial screen's phonebook button, on the root model against corvane-sim.
#include "Screens.h"
#include "ShellScreens.h"

#include "Corvane/ui/ConsoleView.h"
#include "Corvane/ui/DialView.h"
#include "Corvane/ui/LinkedView.h"
#include "Corvane/ui/PhoneColumn.h"
#include "Corvane/ui/PhoneTabs.h"
#include "Corvane/ui/PhonebookButton.h"
#include "Corvane/ui/PreferencesView.h"
#include "Corvane/ui/VoicemailView.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

namespace {

using corvane::ui::LinkedView;

class OfficeInWindow : public ShellOnSimulator {
protected:
    // Links the model and waits until the console, the mailbox and the phonebook are in.
    void linkWithOffice()
    {
        linkReady();
        ASSERT_TRUE(waitFor([this]() {
            return model->board().console() && model->mailbox().voicemail() && model->directory().phonebook();
        }));
    }

    static bool shown(const QWidget* widget, const QWidget& root)
    {
        return widget && widget->isVisibleTo(&root);
    }
};

TEST_F(OfficeInWindow, TheLinkedScreenHoldsTheConsoleAndTheVoicemail)
{
    linkWithOffice();
    LinkedView view(*model, model->state().server, model->state().me);
    view.resize(1100, 760);
    view.show();
    QApplication::processEvents();
    EXPECT_EQ(view.arrangement(), LinkedView::Arrangement::twoColumns);
    EXPECT_TRUE(shown(view.findChild<corvane::ui::ConsoleView*>(), view));
    EXPECT_TRUE(shown(view.findChild<corvane::ui::VoicemailView*>(), view));
    EXPECT_NE(screens::labelWithText(view, QStringLiteral("Ringing")), nullptr);
    EXPECT_NE(screens::labelWithText(view, QStringLiteral("Voicemail")), nullptr);

    // The console goes away: so does its column; the voicemail stays under the dial screen.
    office.setConsoleOffered(false);
    model->board().stop();
    EXPECT_EQ(view.arrangement(), LinkedView::Arrangement::singleColumn);
    EXPECT_FALSE(shown(view.findChild<corvane::ui::ConsoleView*>(), view));
    EXPECT_TRUE(shown(view.findChild<corvane::ui::VoicemailView*>(), view));
}

TEST_F(OfficeInWindow, CtrlBOpensThePhonebookAndThePickedNumberGoesToTheDialField)
{
    linkWithOffice();
    corvane::ui::DialView dial(*model);
    dial.resize(412, 420);
    dial.show();
    dial.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dial));
    auto* button = dial.findChild<corvane::ui::PhonebookButton*>();
    ASSERT_TRUE(shown(button, dial));

    QTest::keyClick(&dial, Qt::Key_B, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([button]() { return button->sheet() != nullptr; }));
    corvane::ui::PhonebookView* sheet = button->sheet();
    QTest::keyClicks(sheet->searchField(), QStringLiteral("fournier"));
    // Return picks, rather than calling from the dial screen.
    QTest::keyClick(sheet->searchField(), Qt::Key_Return);
    EXPECT_EQ(dial.findChild<QLineEdit*>(QStringLiteral("number"))->text(), QStringLiteral("+15550103"));
    EXPECT_TRUE(QTest::qWaitFor([button]() { return button->sheet() == nullptr; }));
}

TEST_F(OfficeInWindow, GrabsOfTheLinkedScreenWithTheOffice)
{
    linkWithOffice();
    for (const bool dark : {false, true}) {
        PaletteScope scope(dark ? screens::darkPalette() : screens::lightPalette());
        LinkedView view(*model, model->state().server, model->state().me);
        EXPECT_TRUE(grabSettled(view, {1100, 760}, dark ? "linked-office-dark" : "linked-office-light"));
    }
}

} // namespace

namespace {

using corvane::ui::PhoneColumn;
using corvane::ui::PhoneTabs;

TEST_F(OfficeInWindow, TheTabbedScreenHoldsTheAppsPhoneColumn)
{
    linkWithOffice();
    PhoneTabs tabs(*model, model->state().server, *model->state().me);
    tabs.resize(760, 640);
    tabs.show();
    tabs.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&tabs));
    auto* column = tabs.findChild<PhoneColumn*>();
    ASSERT_NE(column, nullptr);
    EXPECT_EQ(tabs.tab(), PhoneTabs::Tab::keypad);
    EXPECT_NE(screens::labelWithText(*column, QStringLiteral("200")), nullptr);
    EXPECT_NE(column->dialView(), nullptr);
    EXPECT_TRUE(tabs.isShown(PhoneTabs::Tab::console));
    EXPECT_TRUE(tabs.isShown(PhoneTabs::Tab::voicemail));
    EXPECT_EQ(tabs.badgeOf(PhoneTabs::Tab::voicemail), QStringLiteral("2"));

    // Ctrl+, on the keypad tab opens the preferences.
    QTest::keyClick(&tabs, Qt::Key_Comma, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([column]() { return column->preferences() != nullptr; }));
    column->preferences()->close();

    // A call rings in while the console is in front: the keypad comes forward with the call screen.
    tabs.setTab(PhoneTabs::Tab::console);
    const QUuid callId = ringIn(QStringLiteral("Pat Lee"), QStringLiteral("201"));
    EXPECT_EQ(tabs.tab(), PhoneTabs::Tab::keypad);
    EXPECT_EQ(column->dialView(), nullptr);
    EXPECT_NE(column->callView(), nullptr);

    byeFromGateway(callId);
    ASSERT_TRUE(waitFor([column]() { return column->dialView() != nullptr; }));
    EXPECT_EQ(column->callView(), nullptr);
}

TEST_F(OfficeInWindow, GrabsOfTheTabbedScreensKeypad)
{
    linkWithOffice();
    for (const bool dark : {false, true}) {
        PaletteScope scope(dark ? screens::darkPalette() : screens::lightPalette());
        PhoneTabs tabs(*model, model->state().server, *model->state().me);
        EXPECT_TRUE(grabSettled(tabs, {460, 640}, dark ? "tabs-keypad-dark" : "tabs-keypad-light"));
    }
}

} // namespace
