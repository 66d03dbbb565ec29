// The link screen: when Link may be used, what it shows while linking and after a failure.
#include "OfficeServers.h"
#include "Screens.h"
#include "ShellScreens.h"

#include "Corvane/ui/LinkView.h"

#include "support/QtPrinters.h"
#include "support/RunTask.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using corvane::ui::LinkView;

namespace {

// Holds a LinkView on the given model, shown at a fixed size so that isVisible() checks on its
// children mean something, and finds its widgets by object name.
struct LinkScreen {
    explicit LinkScreen(corvane::AppModel& model)
        : view(model)
    {
        view.resize(412, 400);
        view.show();
    }

    // Each accessor searches the view's whole tree by object name on every call, so it also
    // reaches widgets that the view shows or hides later.
    QLineEdit& server() { return *view.findChild<QLineEdit*>(QStringLiteral("server")); }
    QLineEdit& code() { return *view.findChild<QLineEdit*>(QStringLiteral("code")); }
    QPushButton& link() { return *view.findChild<QPushButton*>(QStringLiteral("link")); }
    QLabel& problem() { return *view.findChild<QLabel*>(QStringLiteral("problem")); }
    QProgressBar& busy() { return *view.findChild<QProgressBar*>(QStringLiteral("busy")); }

    LinkView view;
};

} // namespace

// Calls the static canLink directly, one row per pair of texts. Spaces and tabs alone in either
// field block Link, whitespace around real text does not, and a lone newline counts as content.
TEST(LinkViewTest, LinkNeedsMoreThanSpacesAndTabsInBothFields)
{
    const struct {
        QString server;
        QString code;
        bool canLink;
    } cases[] = {
        {"", "", false},
        {"pbx.example.com", "", false},
        {"pbx.example.com", " \t ", false},
        {" \t", "K7QF-2MXP", false},
        {"pbx.example.com", "K7QF-2MXP", true},
        {"  pbx.example.com ", " K7QF-2MXP\t", true},
        // Line breaks count here; the model's parser refuses them.
        {"pbx.example.com", "\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.server.toStdString() + " / " + c.code.toStdString());
        EXPECT_EQ(LinkView::canLink(c.server, c.code), c.canLink);
    }
}

TEST_F(ShellOnSimulator, LinkScreenShowsProgressWhileLinkingAndKeepsTheFieldsAfterAFailure)
{
    // The model is started before the screen is made. With both fields empty, Link starts
    // disabled, and neither the problem label nor the progress bar shows.
    support::run(model->start());
    LinkScreen screen(*model);
    EXPECT_FALSE(screen.link().isEnabled());
    EXPECT_FALSE(screen.problem().isVisible());
    EXPECT_FALSE(screen.busy().isVisible());

    // A blank code: Link stays disabled, and Return in the code field sends nothing.
    QTest::keyClicks(&screen.server(), pbx.url().toString());
    QTest::keyClicks(&screen.code(), QStringLiteral("  "));
    EXPECT_FALSE(screen.link().isEnabled());
    // With only spaces as the code, Return must not start an enrollment, which the model's busy
    // flag would show.
    QTest::keyClick(&screen.code(), Qt::Key_Return);
    EXPECT_FALSE(model->busy());

    // A code the server doesn't know: busy while enrolling, then its text; the fields keep theirs.
    screen.code().clear();
    QTest::keyClicks(&screen.code(), QStringLiteral("000000"));
    ASSERT_TRUE(screen.link().isEnabled());
    // The effects of the click can be seen before any event loop runs: the model is busy, the
    // progress bar shows and Link is disabled at once.
    QTest::mouseClick(&screen.link(), Qt::LeftButton);
    EXPECT_TRUE(model->busy());
    EXPECT_TRUE(screen.busy().isVisible());
    EXPECT_FALSE(screen.link().isEnabled());
    // qWaitFor runs the event loop until the refusal comes back. The message is plain text, and
    // both fields still hold what was typed, so Link is enabled again for a retry.
    ASSERT_TRUE(QTest::qWaitFor([this]() { return !model->busy(); }));
    EXPECT_FALSE(screen.busy().isVisible());
    EXPECT_TRUE(screen.problem().isVisible());
    EXPECT_EQ(screen.problem().text(),
        QStringLiteral("That link or code isn't valid any more. Ask for a new one."));
    EXPECT_EQ(screen.problem().textFormat(), Qt::PlainText);
    EXPECT_EQ(screen.server().text(), pbx.url().toString());
    EXPECT_EQ(screen.code().text(), QStringLiteral("000000"));
    EXPECT_TRUE(screen.link().isEnabled());

    // Return in the code field links, with the texts as typed.
    screen.code().clear();
    // The spaces around the issued code stay in the field. Success shows as a profile (me) in the
    // model's state with no problem left.
    QTest::keyClicks(&screen.code(), QStringLiteral(" ") + pbx.issueEnrollmentCode() + QStringLiteral(" "));
    QTest::keyClick(&screen.code(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([this]() { return model->state().me.has_value(); }));
    EXPECT_EQ(model->problem(), std::nullopt);
}

TEST(LinkViewTest, ProblemFromBeforeIsShownAtOnce)
{
    // Opening this URL before the screen exists leaves notUnderstoodText as the model's problem.
    // The new screen must show it without any further signal.
    corvane::AppModel model(unreachableClient(), std::make_shared<FakeNotifier>(), quietPhone());
    model.open(QUrl(QStringLiteral("https://example.org/x")));
    LinkScreen screen(model);
    EXPECT_TRUE(screen.problem().isVisible());
    EXPECT_EQ(screen.problem().text(), corvane::AppModel::notUnderstoodText);
}

TEST(LinkViewTest, LooksRightInLightAndDark)
{
    // Each pass sets the palette for its scope, then builds the model and view inside it so they
    // take that palette. It grabs at 412×380 under a per-palette name.
    for (const bool dark : {false, true}) {
        PaletteScope scope(dark ? screens::darkPalette() : screens::lightPalette());
        corvane::AppModel model(unreachableClient(), std::make_shared<FakeNotifier>(), quietPhone());
        model.open(QUrl(QStringLiteral("https://example.org/x")));
        LinkView view(model);
        EXPECT_TRUE(grabSettled(view, {412, 380}, dark ? "link-dark" : "link-light"));
    }
}
