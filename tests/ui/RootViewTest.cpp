// The window: what it shows for each state, its size limits and the resizes as the console comes and
// goes, the question an opened link waits on, the inbox check on activation, and its menus.
#include "Screens.h"
#include "ShellScreens.h"

#include "Corvane/app/UpdatePluginHost.h"
#include "Corvane/ui/LinkView.h"
#include "Corvane/ui/LinkedView.h"
#include "Corvane/ui/MainWindow.h"
#include "Corvane/ui/Question.h"
#include "Corvane/ui/RootView.h"
#include "Corvane/ui/WindowFit.h"

#include "support/QtPrinters.h"
#include "support/RunTask.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

using corvane::AppModel;
using corvane::ui::Question;
using corvane::ui::RootView;
using corvane::ui::WindowFit;

// Lets gtest print a QSize in failure messages as width and height, for example "1000 x 720",
// instead of raw bytes.
static void PrintTo(const QSize& size, std::ostream* out)
{
    *out << size.width() << " x " << size.height();
}

namespace {

// Separators become an em dash, so the expected lists show where a separator falls among the
// items.
QStringList itemTexts(const QMenu& menu)
{
    QStringList texts;
    for (const QAction* action : menu.actions())
        texts.append(action->isSeparator() ? QStringLiteral("—") : action->text());
    return texts;
}

} // namespace

TEST(RootViewTest, WindowTakesItsSizeFromTheConsole)
{
    // With a wide layout, a window narrower than 1000 is widened to 1000 and a height under 660 is
    // raised to 660 (460x500 becomes 1000x660). A window already at least 1000 by 660 is left
    // alone. Without the wide layout, any width over 460 is brought down to 460 with the height
    // kept (461x800 becomes 460x800). At 460 or less, nothing changes.
    const struct {
        bool wide;
        QSize current;
        std::optional<QSize> target;
    } cases[] = {
        {true, {460, 720}, QSize(1000, 720)},
        {true, {460, 500}, QSize(1000, 660)},
        {true, {1200, 900}, std::nullopt},
        {true, {1000, 660}, std::nullopt},
        {false, {1000, 800}, QSize(460, 800)},
        {false, {461, 800}, QSize(460, 800)},
        {false, {460, 800}, std::nullopt},
        {false, {420, 500}, std::nullopt},
    };
    for (const auto& c : cases) {
        // Names the failing row; `wide` prints as 1 or 0.
        SCOPED_TRACE(testing::Message() << c.wide << " " << c.current.width() << "x" << c.current.height());
        EXPECT_EQ(WindowFit::target(c.wide, c.current), c.target);
    }
    // Only the false-then-true combination gives the smaller 520x900 limit; the other two give
    // 1400x1200.
    EXPECT_EQ(WindowFit::maximumFor(true, true), QSize(1400, 1200));
    EXPECT_EQ(WindowFit::maximumFor(false, false), QSize(1400, 1200));
    EXPECT_EQ(WindowFit::maximumFor(false, true), QSize(520, 900));
}

TEST_F(ShellOnSimulator, RootFollowsTheStateAndResizesTheWindowForTheConsole)
{
    QWidget window;
    RootView* root = new RootView(*model, &window);
    // Zero margins make the root fill the window, so the window's size is the one the fit rules
    // act on.
    auto* frame = new QVBoxLayout(&window);
    frame->setContentsMargins({});
    frame->addWidget(root);
    // A 460 width already matches the narrow target, so no resize happens before the console
    // arrives.
    window.resize(460, 700);
    EXPECT_EQ(model->state(), AppModel::State::starting());
    EXPECT_NE(root->current()->findChild<QWidget*>(QStringLiteral("starting")), nullptr);

    // Shown: the limits, and the start that finds no link.
    window.show();
    EXPECT_EQ(window.minimumSize(), QSize(400, 420));
    EXPECT_EQ(window.maximumSize(), QSize(1400, 1200));
    ASSERT_TRUE(QTest::qWaitFor([this]() { return model->state() == AppModel::State::unlinked(); }));
    EXPECT_EQ(root->current(), root->linkView());
    // The link view stays within the window width less the inset on both sides.
    EXPECT_LE(root->linkView()->width(), 460 - 2 * RootView::inset);

    linkByCode();
    EXPECT_EQ(root->current(), root->linkedView());
    ASSERT_TRUE(QTest::qWaitFor([this]() { return model->board().console().has_value(); }));
    // The window keeps its size at the moment the console appears; the widening follows later,
    // hence the wait on the next line.
    EXPECT_EQ(window.size(), QSize(460, 700));
    ASSERT_TRUE(QTest::qWaitFor([&window]() { return window.width() == 1000; }));
    // The height stays at 700, because it is already above the 660 floor.
    EXPECT_EQ(window.size(), QSize(1000, 700));
    EXPECT_EQ(root->linkedView()->arrangement(), corvane::ui::LinkedView::Arrangement::twoColumns);

    // Unlinking ends the console: the smaller maximum, and the window narrows to 460.
    support::run(model->unlink());
    EXPECT_EQ(root->current(), root->linkView());
    // Without the console, the maximum drops to the 520x900 limit seen in the table test.
    EXPECT_EQ(window.maximumSize(), QSize(520, 900));
    ASSERT_TRUE(QTest::qWaitFor([&window]() { return window.width() == 460; }));
    // Only the width changes; 700 already fits under the 900 maximum.
    EXPECT_EQ(window.height(), 700);
}

// A link opened before the state is known must not be acted on. The question appears only after
// the window is shown and the start has settled, and linking happens only through its action
// button.
TEST_F(ShellOnSimulator, OpenedLinkIsFollowedOnlyAfterTheUserAgrees)
{
    QWidget window;
    RootView root(*model, &window);
    const QUrl opened = pbx.enrollmentLink(pbx.issueEnrollmentToken());
    // Opened before the state is known: asked once it is.
    model->open(opened);
    // Nothing is asked while the state is still starting.
    EXPECT_EQ(root.linkQuestion(), nullptr);
    window.show();
    ASSERT_TRUE(QTest::qWaitFor([&root]() { return root.linkQuestion() != nullptr; }));
    Question* question = root.linkQuestion();
    const auto* title = question->findChild<QLabel*>(QStringLiteral("questionTitle"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), QStringLiteral("Link this computer to 127.0.0.1?"));
    // The title shows a host taken from the link, so plain text keeps any markup in it from being
    // rendered.
    EXPECT_EQ(title->textFormat(), Qt::PlainText);
    const auto* detail = question->findChild<QLabel*>(QStringLiteral("questionMessage"));
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(detail->text(), QStringLiteral("Link only if you opened this link yourself."));
    EXPECT_EQ(detail->textFormat(), Qt::PlainText);
    EXPECT_TRUE(question->isVisible());
    // Nothing is replaced while unlinked: linking is the default.
    EXPECT_TRUE(question->actionButton()->isDefault());

    // Cancelling drops the pending link, keeps the state unlinked and registers no device with the
    // PBX.
    QTest::mouseClick(question->cancelButton(), Qt::LeftButton);
    EXPECT_EQ(model->pendingLink(), std::nullopt);
    EXPECT_EQ(model->state(), AppModel::State::unlinked());
    EXPECT_EQ(pbx.devices().size(), devicesBefore);

    // With the state now known, opening the link asks at once, with no wait.
    model->open(opened);
    ASSERT_NE(root.linkQuestion(), nullptr);
    QTest::mouseClick(root.linkQuestion()->actionButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([this]() { return model->state().me.has_value(); }));
    // Exactly one new device, so the agreement enrolled this computer once.
    EXPECT_EQ(pbx.devices().size(), devicesBefore + 1);
    // One agreement, and the phone is ready for calls.
    EXPECT_TRUE(waitFor([this]() { return model->phone().status() == Status::ready(); }));
}

TEST_F(ShellOnSimulator, ActivatingTheWindowAsksTheInboxToCheck)
{
    linkByCode();
    // The app never gives the inbox a client; this test does, to see the check happen.
    model->inbox().setApi(model->client());
    QWidget window;
    RootView root(*model, &window);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    ASSERT_TRUE(QTest::qWaitFor([this]() { return model->inbox().list().has_value(); }));
}

TEST_F(ShellOnSimulator, UpdateItemFollowsAboutOnlyWithThePlugin)
{
    QTemporaryDir empty;
    UpdatePluginHost none(empty.path());
    corvane::ui::MainWindow without(*model, none);
    // With an empty folder no plugin is found, and the menu holds no update item.
    EXPECT_EQ(itemTexts(*without.applicationMenu()), QStringList({"About Corvane", "—", "Quit Corvane"}));

    QTemporaryDir folder;
    // The recording plugin is copied under the file name the host looks for, so the host in this
    // folder finds it.
    ASSERT_TRUE(
        QFile::copy(RECORDING_PLUGIN, QDir(folder.path()).filePath(UpdatePluginHost::pluginFileName())));
    UpdatePluginHost updates(folder.path());
    corvane::ui::MainWindow with(*model, updates);
    EXPECT_EQ(itemTexts(*with.applicationMenu()),
        QStringList({"About Corvane", "Check for Updates…", "—", "Quit Corvane"}));
    // Index 1 is "Check for Updates…" in the list just checked.
    with.applicationMenu()->actions().at(1)->trigger();
    // The recording plugin counts its calls; one trigger means one start and one check.
    EXPECT_EQ(updates.plugin()->property("starts").toInt(), 1);
    EXPECT_EQ(updates.plugin()->property("checks").toInt(), 1);
}

TEST_F(ShellOnSimulator, WindowLooksRightInLightAndDark)
{
    for (const bool dark : {false, true}) {
        // The scope lasts one iteration, so each window is built under its own palette, and the
        // old palette returns before the next one.
        PaletteScope scope(dark ? screens::darkPalette() : screens::lightPalette());
        QTemporaryDir empty;
        UpdatePluginHost none(empty.path());
        corvane::ui::MainWindow window(*model, none);
        window.show();
        // The grab waits until the model is idle, so it shows the settled link screen.
        ASSERT_TRUE(QTest::qWaitFor([this]() { return !model->busy(); }));
        EXPECT_TRUE(grabSettled(window, {460, 600}, dark ? "window-link-dark" : "window-link-light"));
        model->open(pbx.enrollmentLink(pbx.issueEnrollmentToken()));
        Question* question = window.rootView()->linkQuestion();
        ASSERT_NE(question, nullptr);
        EXPECT_TRUE(
            grabSettled(*question, question->size(), dark ? "link-question-dark" : "link-question-light"));
        // Rejecting closes the question, so the next iteration opens a fresh one.
        question->reject();
    }
}
