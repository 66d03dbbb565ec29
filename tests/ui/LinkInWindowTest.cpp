// Linking, linking anew while linked, unlinking and losing the link, through the whole window against
// corvane-sim: the screens the user sees, the line the phone keeps and what each server knows.
#include "Screens.h"
#include "WindowFixture.h"

#include "Corvane/ui/LinkView.h"
#include "Corvane/ui/PreferencesView.h"
#include "Corvane/ui/Question.h"

#include "support/QtPrinters.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>

namespace {

using corvane::AppModel;
using corvane::ui::Question;

const QString notLinkedText = QStringLiteral("This device is no longer linked. Ask for a new link.");

// Whether all of `widget` can be seen in its window: inside the window and inside every scrolling
// view it lies in.
bool inSight(const QWidget& widget)
{
    if (!widget.isVisible())
        return false;
    const QWidget* window = widget.window();
    const QRect inWindow(widget.mapTo(window, QPoint(0, 0)), widget.size());
    if (!window->rect().contains(inWindow))
        return false;
    for (const QWidget* up = widget.parentWidget(); up; up = up->parentWidget()) {
        if (const auto* area = qobject_cast<const QScrollArea*>(up)) {
            const QRect inViewport(widget.mapTo(area->viewport(), QPoint(0, 0)), widget.size());
            if (!area->viewport()->rect().contains(inViewport))
                return false;
        }
    }
    return true;
}

class LinkInWindow : public WindowFixture {
protected:
    // How often the state turned unlinked, and the problem turned to the not-linked text.
    struct Turns {
        explicit Turns(AppModel& model)
        {
            QObject::connect(&model, &AppModel::stateChanged, &counting, [this, &model]() {
                if (model.state() == AppModel::State::unlinked())
                    ++unlinked;
            });
            QObject::connect(&model, &AppModel::problemChanged, &counting, [this, &model]() {
                if (model.problem() == notLinkedText)
                    ++notLinked;
            });
        }
        int unlinked = 0;
        int notLinked = 0;
        // Counts while it lives.
        QObject counting;
    };

    QString deviceId() const { return model->client()->currentLink().value().deviceID; }

    // Waits for the link screen; checks that it says the link is gone and that nothing runs on.
    void expectLinkScreenWithTheNotice(const Turns& turns)
    {
        ASSERT_TRUE(waitFor([this]() { return root().current() == root().linkView(); }))
            << "the window never showed the link screen";
        settle();
        EXPECT_NE(screens::labelWithText(*root().linkView(), notLinkedText), nullptr);
        EXPECT_EQ(turns.unlinked, 1);
        EXPECT_EQ(turns.notLinked, 1);
        EXPECT_FALSE(model->phone().wanted());
        EXPECT_EQ(model->phone().status(), Status::off());
        EXPECT_FALSE(model->board().isPolling());
        EXPECT_FALSE(model->mailbox().isPolling());
        EXPECT_FALSE(model->directory().isPolling());
        EXPECT_FALSE(model->client()->currentLink());
    }
};

TEST_F(LinkInWindow, LinkingAnewWhileLinkedMovesTheLineToTheNewServerAndUnlinkingEndsIt)
{
    openWindow();
    linkInTheWindow();
    const QString firstDevice = deviceId();
    ASSERT_TRUE(pbx.device(firstDevice));
    // What an office shows of a device's phone: ready, or not.
    const auto phoneReady = [](const Office& shown, const QString& device) {
        const Office::Device* seen = shown.device(device);
        return seen && seen->phoneReady;
    };
    ASSERT_TRUE(waitFor([&]() { return phoneReady(office, firstDevice); }));
    const qsizetype loginsBefore = gateway.requestsFromClients(QStringLiteral("login")).size();

    // A second PBX of the same voice service.
    Office otherOffice;
    PbxServer other {sim.voiceTokens};
    OfficeApi::install(other, otherOffice, sim.voiceTokens);
    ASSERT_TRUE(other.listen(0));

    // The desktop hands the app a link to it; the question says what agreeing replaces and does not
    // link on Return.
    model->open(other.enrollmentLink(other.issueEnrollmentToken()));
    ASSERT_TRUE(waitFor([this]() { return root().linkQuestion() && root().linkQuestion()->isVisible(); }));
    Question* question = root().linkQuestion();
    EXPECT_EQ(question->title(), QStringLiteral("Link this computer to 127.0.0.1?"));
    EXPECT_TRUE(question->message().contains(QStringLiteral("stop working with its current extension")));
    EXPECT_TRUE(question->isDestructive());
    EXPECT_FALSE(question->actionButton()->isDefault());
    EXPECT_TRUE(question->cancelButton()->isDefault());
    click(*question->actionButton());

    // The old server let the device go, the new one gave the line its voice token, and the line is
    // ready on the new link.
    ASSERT_TRUE(waitFor([this, &other]() {
        return model->state().server == other.url() && model->state().me
            && model->phone().status() == Status::ready();
    })) << "the line never came up on the new link";
    EXPECT_EQ(pbx.device(firstDevice), std::nullopt);
    EXPECT_FALSE(phoneReady(office, firstDevice)) << "the old office was told the phone is off";
    const QString secondDevice = deviceId();
    EXPECT_TRUE(other.device(secondDevice));
    ASSERT_TRUE(waitFor([&]() { return phoneReady(otherOffice, secondDevice); }));
    EXPECT_GE(other.requestCount(QStringLiteral("POST"), QStringLiteral("devices/*/voice-token")), 1);
    EXPECT_GT(gateway.requestsFromClients(QStringLiteral("login")).size(), loginsBefore);
    EXPECT_EQ(root().current(), root().linkedView());
    EXPECT_EQ(model->problem(), std::nullopt);

    // Unlinking from the preferences: asked first, and Return would not unlink.
    window().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window()));
    shortcut(Qt::Key_Comma, Qt::ControlModifier);
    ASSERT_TRUE(waitFor([this]() { return linked().preferences(); }));
    corvane::ui::PreferencesView* preferences = linked().preferences();
    click(button(*preferences, QStringLiteral("Unlink this device…")));
    ASSERT_NE(preferences->confirmation(), nullptr);
    Question* confirmation = preferences->confirmation();
    EXPECT_TRUE(confirmation->cancelButton()->isDefault());
    click(*confirmation->actionButton());
    ASSERT_TRUE(waitFor([this]() { return root().current() == root().linkView() && !model->busy(); }));
    EXPECT_TRUE(other.devices().isEmpty());
    EXPECT_FALSE(phoneReady(otherOffice, secondDevice)) << "the office was told the phone is off";
    EXPECT_FALSE(model->phone().wanted());
    EXPECT_EQ(model->problem(), std::nullopt);
}

TEST_F(LinkInWindow, ALinkTheServerNoLongerTakesShowsTheLinkScreenOnceAndStopsEverything)
{
    const struct {
        const char* name;
        std::function<void()> refuse;
    } cases[] = {
        {"the server forgot the device", [this]() { pbx.forgetDevice(deviceId()); }},
        {"one route answers 401 twice",
            [this]() {
                pbx.failures().fail(QStringLiteral("GET"), QStringLiteral("console"), {401, {}, 2});
            }},
    };
    openWindow();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        linkInTheWindow();
        ASSERT_TRUE(waitFor([this]() { return model->board().console().has_value(); }));
        const Turns turns(*model);
        c.refuse();
        expectLinkScreenWithTheNotice(turns);
    }
}

TEST_F(LinkInWindow, ACallInProgressEndsFirstWithTheNoticeBesideIt)
{
    openWindow();
    linkInTheWindow();
    ASSERT_TRUE(waitFor([this]() { return model->board().console().has_value(); }));
    const QUuid call = activeCall();
    ASSERT_NE(linked().callView(), nullptr);
    const Turns turns(*model);

    pbx.forgetDevice(deviceId());
    // The loops learn it; the call goes on, with the notice in sight beside it.
    ASSERT_TRUE(waitFor([this]() { return model->problem() == notLinkedText; }));
    settle();
    EXPECT_TRUE(model->leavingAfterCall());
    EXPECT_EQ(root().current(), root().linkedView());
    ASSERT_NE(linked().callView(), nullptr);
    const QLabel* notice = screens::labelWithText(linked(), notLinkedText);
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(inSight(*notice));
    EXPECT_EQ(model->phone().call()->id, call);
    EXPECT_FALSE(model->board().isPolling());
    EXPECT_FALSE(model->mailbox().isPolling());
    EXPECT_EQ(turns.unlinked, 0);
    EXPECT_TRUE(
        screens::grabShowsSomething(window(), window().size(), QStringLiteral("window-call-link-gone")));

    // The user hangs up: now the phone stops and the link screen says why.
    click(button(callScreen(), QStringLiteral("Hang up")));
    expectLinkScreenWithTheNotice(turns);
    EXPECT_TRUE(screens::grabShowsSomething(window(), window().size(), QStringLiteral("window-link-gone")));
}

TEST_F(LinkInWindow, AnOpenedLinksOutcomeShowsWhereTheUserIsLookingAndItsQuestionSitsOnTheWindow)
{
    openWindow({460, 720});
    linkInTheWindow();
    ASSERT_TRUE(waitFor([this]() { return model->mailbox().voicemail().has_value(); }));
    settle();

    // A link the app can't follow: its text shows near the top, not below the voicemail list.
    model->open(QUrl(QStringLiteral("https://example.org/x")));
    settle();
    const QLabel* problem = screens::labelWithText(linked(), AppModel::notUnderstoodText);
    ASSERT_NE(problem, nullptr);
    EXPECT_TRUE(inSight(*problem));

    // A link it can: the question sits in the middle of the window, and follows it when it moves (as
    // the desktop places a new window after it was shown).
    model->open(pbx.enrollmentLink(pbx.issueEnrollmentToken()));
    ASSERT_TRUE(waitFor([this]() { return root().linkQuestion() && root().linkQuestion()->isVisible(); }));
    Question* question = root().linkQuestion();
    const auto centred = [this, question]() {
        const QPoint offset = question->frameGeometry().center() - window().frameGeometry().center();
        return offset.manhattanLength() <= 2;
    };
    EXPECT_TRUE(centred());
    window().move(window().pos() + QPoint(180, 90));
    EXPECT_TRUE(waitFor(centred)) << "the question stayed where the window was";
    question->reject();
}

} // namespace
