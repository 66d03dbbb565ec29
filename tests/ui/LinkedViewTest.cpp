// The linked screen: its three arrangements, the phone column before and after the profile, the
// header's names and the way to the preferences.
#include "OfficeServers.h"
#include "Screens.h"
#include "ShellScreens.h"

#include "Corvane/ui/CallView.h"
#include "Corvane/ui/DialView.h"
#include "Corvane/ui/LinkedView.h"
#include "Corvane/ui/PhoneHeader.h"
#include "Corvane/ui/PreferencesView.h"

#include "support/QtPrinters.h"
#include "support/RunTask.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

using corvane::ui::LinkedView;
using Arrangement = corvane::ui::LinkedView::Arrangement;

namespace {

// What the phone column shows before the profile has come.
struct Column {
    bool title;
    bool busy;
    bool problem;
    bool tryAgain;

    // Each flag is the visibility of the child with that object name. A child that is missing
    // counts as hidden.
    static Column of(const LinkedView& view)
    {
        const auto shown = [&view](const char* name) {
            const auto* widget = view.findChild<QWidget*>(QString::fromLatin1(name));
            return widget && widget->isVisible();
        };
        return {shown("linkedTitle"), shown("busy"), shown("problem"), shown("tryAgain")};
    }
    // Defaulted equality compares all four flags, so EXPECT_EQ can check a whole column at once.
    friend bool operator==(const Column&, const Column&) = default;
};

// googletest calls this to print a Column by its flags in failure messages.
void PrintTo(const Column& c, std::ostream* out)
{
    *out << "title " << c.title << ", busy " << c.busy << ", problem " << c.problem << ", try again "
         << c.tryAgain;
}

// Shows the window, activates it and waits until the platform reports it active, so that key
// shortcuts sent later reach it.
void activate(QWidget& window)
{
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
}

} // namespace

// Without a console, a single column at any width. With one, 860 is the boundary: 860 and wider
// gives two columns, and 859 and narrower stacks them.
TEST(LinkedViewTest, ArrangementFollowsTheConsoleAndTheOfferedWidth)
{
    const struct {
        bool console;
        int width;
        Arrangement arrangement;
    } cases[] = {
        {false, 1400, Arrangement::singleColumn},
        {false, 400, Arrangement::singleColumn},
        {true, 860, Arrangement::twoColumns},
        {true, 1400, Arrangement::twoColumns},
        {true, 859, Arrangement::stacked},
        {true, 400, Arrangement::stacked},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(LinkedView::arrangementFor(c.console, c.width), c.arrangement);
    }
}

TEST_F(ShellOnSimulator, ConsoleComingAndGoingChangesTheArrangementAtOnce)
{
    linkByCode();
    LinkedView view(*model, model->state().server, model->state().me);
    view.resize(1000, 700);
    view.show();
    // The console comes from the simulator after linking, so the test waits for it. Only then do
    // two columns appear, with the phone scroll area exactly phoneColumnWidth wide.
    ASSERT_TRUE(QTest::qWaitFor([this]() { return model->board().console().has_value(); }));
    EXPECT_EQ(view.arrangement(), Arrangement::twoColumns);
    const auto* phone = view.findChild<QScrollArea*>(QStringLiteral("phoneScroll"));
    ASSERT_NE(phone, nullptr);
    EXPECT_EQ(phone->width(), LinkedView::phoneColumnWidth);

    // One pixel below the boundary, the arrangement changes straight away. processEvents lets the
    // layout apply the resize, after which the stacked phone column spans more than 700 of the 859
    // pixels.
    view.resize(859, 700);
    QApplication::processEvents();
    EXPECT_EQ(view.arrangement(), Arrangement::stacked);
    EXPECT_GT(view.phoneColumn()->width(), 700);

    // start() is run again so the model learns that the console is gone, and the arrangement
    // changes before any event. In a single column, the phone column plus two insets stays between
    // 440 and 460, not the full width.
    office.setConsoleOffered(false);
    support::run(model->start());
    EXPECT_EQ(view.arrangement(), Arrangement::singleColumn);
    QApplication::processEvents();
    EXPECT_LE(view.phoneColumn()->width() + 2 * LinkedView::inset, 460);
    EXPECT_GE(view.phoneColumn()->width() + 2 * LinkedView::inset, 440);
}

TEST(LinkedViewTest, BeforeTheProfileShowsProgressTheProblemAndTryAgain)
{
    // With no profile (nullopt me), the title comes from the link's server. Before start, the
    // column shows only the title and Try again.
    corvane::AppModel model(unreachableClient(), std::make_shared<FakeNotifier>(), quietPhone());
    const QUrl server(model.client()->currentLink()->server);
    LinkedView view(model, server, std::nullopt);
    view.resize(460, 500);
    view.show();
    EXPECT_EQ(view.findChild<QLabel*>(QStringLiteral("linkedTitle"))->text(),
        QStringLiteral("Linked to 127.0.0.1"));
    EXPECT_EQ(Column::of(view), (Column {true, false, false, true}));

    // start() returns a task that has not finished yet. While it is pending, the column shows busy
    // instead of Try again. Running it to the end leaves unreachableText, with problem and Try
    // again shown.
    auto starting = model.start();
    EXPECT_EQ(Column::of(view), (Column {true, true, false, false}));
    support::run(std::move(starting));
    EXPECT_EQ(model.problem(), corvane::AppModel::unreachableText);
    EXPECT_EQ(Column::of(view), (Column {true, false, true, true}));

    // During the retry, the earlier problem stays visible beside the progress, and Try again is
    // hidden until the attempt ends.
    QTest::mouseClick(view.findChild<QPushButton*>(QStringLiteral("tryAgain")), Qt::LeftButton);
    EXPECT_TRUE(model.busy());
    EXPECT_EQ(Column::of(view), (Column {true, true, true, false}));
    ASSERT_TRUE(QTest::qWaitFor([&model]() { return !model.busy(); }));

    // A URL with no host, like this URN, is named by its whole text.
    EXPECT_EQ(
        LinkedView::linkedTitle(QUrl(QStringLiteral("urn:pbx:7"))), QStringLiteral("Linked to urn:pbx:7"));
}

TEST_F(ShellOnSimulator, HeaderShowsOneOrTwoNamesAndCtrlCommaOpensThePreferences)
{
    linkByCode();
    kit::Me me = *model->state().me;
    // The view starts without a profile. setLinked supplies one in each row below.
    LinkedView view(*model, model->state().server, std::nullopt);
    view.resize(460, 600);
    activate(view);
    // A shortcut clicks its button after a short press.
    QTest::keyClick(&view, Qt::Key_Comma, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&view]() { return view.preferences() != nullptr; }));
    // Accepting the sheet and then flushing deferred deletes destroys it, after which
    // preferences() reports null again.
    view.preferences()->accept();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(view.preferences(), nullptr);
    // A desktop gives the window its activation back when the sheet closes; the offscreen platform
    // does not, once the sheet took it.
    activate(view);

    // Equal names, compared after canonical equivalence, give a 40 px number and hide the user
    // name. Different names give a 58 px number with the user name shown.
    const struct {
        QString user;
        QString display;
        int numberSize;
        bool userName;
    } cases[] = {
        {"Alex Morgan", "Alex Morgan", 40, false},
        // Canonically equivalent names are one name.
        {QString::fromUtf8("Zo\u00eb"), QString::fromUtf8("Zoe\u0308"), 40, false},
        {"Alex Morgan", "Front Desk", 58, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.display.toStdString());
        me.user.name = c.user;
        me.extension.displayName = c.display;
        // The same view is relinked in each row, so the header must rebuild in place. With a
        // profile present, Try again stays hidden.
        view.setLinked(model->state().server, me);
        const auto* number = view.findChild<QLabel*>(QStringLiteral("extensionNumber"));
        ASSERT_NE(number, nullptr);
        EXPECT_EQ(number->text(), me.extension.number);
        EXPECT_EQ(number->font().pixelSize(), c.numberSize);
        EXPECT_EQ(view.findChild<QLabel*>(QStringLiteral("displayName"))->text(), c.display);
        EXPECT_EQ(view.findChild<QLabel*>(QStringLiteral("userName"))->isVisible(), c.userName);
        EXPECT_FALSE(view.findChild<QWidget*>(QStringLiteral("tryAgain"))->isVisible());
    }

    // A shortcut clicks its button after a short press.
    QTest::keyClick(&view, Qt::Key_Comma, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&view]() { return view.preferences() != nullptr; }));
    EXPECT_TRUE(view.preferences()->isVisible());
}

TEST_F(ShellOnSimulator, LinkedScreenLooksRightInLightAndDark)
{
    linkByCode();
    for (const bool dark : {false, true}) {
        PaletteScope scope(dark ? screens::darkPalette() : screens::lightPalette());
        LinkedView view(*model, model->state().server, model->state().me);
        EXPECT_TRUE(grabSettled(view, {1000, 660}, dark ? "linked-dark" : "linked-light"));
        // The second view, with no profile, grabs the waiting column at 460×400 in the same
        // palette.
        LinkedView waiting(*model, model->state().server, std::nullopt);
        EXPECT_TRUE(grabSettled(waiting, {460, 400}, dark ? "linked-waiting-dark" : "linked-waiting-light"));
    }
}

// Each status maps to a line of text and a light. A failure shows its own message with a gray
// light, like Off.
TEST(LinkedViewTest, StatusLineTextAndLight)
{
    using corvane::ui::Hue;
    using corvane::ui::PhoneHeader;
    using Status = corvane::Phone::Status;
    const struct {
        Status status;
        QString text;
        Hue light;
    } cases[] = {
        {Status::off(), "Phone off", Hue::gray},
        {Status::connecting(), "Connecting to the phone service…", Hue::yellow},
        {Status::ready(), "Ready for calls", Hue::green},
        {Status::failed("The phone service isn't connecting."), "The phone service isn't connecting.",
            Hue::gray},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(PhoneHeader::statusText(c.status), c.text);
        EXPECT_EQ(PhoneHeader::statusHue(c.status), c.light);
    }
}

TEST_F(ShellOnSimulator, TheStatusLightTakesTheShadeOfEachNewPalette)
{
    linkReady();
    LinkedView view(*model, model->state().server, model->state().me);
    view.resize(460, 600);
    view.show();
    QWidget* light = view.findChild<QWidget*>(QStringLiteral("statusLight"));
    ASSERT_NE(light, nullptr);
    // After each setPalette, the centre pixel of the light must be that palette's green. So the
    // light repaints with the current palette rather than a colour chosen when it was made.
    for (const QPalette& palette : {screens::darkPalette(), screens::lightPalette()}) {
        view.setPalette(palette);
        const QImage painted = light->grab().toImage();
        EXPECT_EQ(painted.pixelColor(painted.rect().center()).name(),
            corvane::ui::hue(corvane::ui::Hue::green, palette).name())
            << (corvane::ui::isDark(palette) ? "dark" : "light");
    }
}

TEST_F(ShellOnSimulator, PhoneColumnShowsTheCallWhileThereIsOneAndAFreshDialScreenAfter)
{
    linkReady();
    LinkedView view(*model, model->state().server, model->state().me);
    view.resize(460, 700);
    view.show();
    EXPECT_EQ(view.findChild<QLabel*>(QStringLiteral("status"))->text(), QStringLiteral("Ready for calls"));
    ASSERT_NE(view.dialView(), nullptr);
    EXPECT_EQ(view.callView(), nullptr);
    // Digits typed before a call must not come back: after hangUp, a new dial view is shown with
    // an empty number.
    view.dialView()->setNumber("12");

    // While a call exists, the column holds only the call view; the dial view is destroyed, not
    // hidden.
    ringIn();
    EXPECT_EQ(view.dialView(), nullptr);
    ASSERT_NE(view.callView(), nullptr);
    EXPECT_TRUE(view.callView()->isVisible());

    model->phone().hangUp();
    ASSERT_NE(view.dialView(), nullptr);
    EXPECT_EQ(view.callView(), nullptr);
    EXPECT_TRUE(view.dialView()->isVisible());
    EXPECT_TRUE(view.dialView()->number().isEmpty());
}
