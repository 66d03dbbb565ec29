/*
 * Switches a stacked layout between a busy page, a centred link page and a linked page made on
 * first need, following the model's state, and puts a window-modal Question about a pending link
 * over them. Showing watches the window for activation, fits it, starts a model still starting and
 * queues the link question for the next event-loop turn. Console changes refit the window. A link
 * question waits until the state is past starting and the view is visible, and one open Question
 * is reused for later ones.
 */
#include "Corvane/ui/RootView.h"

#include "Corvane/app/AppModel.h"
#include "Corvane/ui/LinkView.h"
#include "Corvane/ui/LinkedView.h"
#include "Corvane/ui/Question.h"
#include "Corvane/ui/WindowFit.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace corvane::ui {

RootView::RootView(AppModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_pages(new QStackedLayout(this))
    , m_starting(new QWidget(this))
    , m_linkPage(new QWidget(this))
    , m_link(new LinkView(model, m_linkPage))
{
    auto* progress = new QProgressBar(m_starting);
    progress->setObjectName(QStringLiteral("starting"));
    // A range of 0 to 0 turns the bar into a busy indicator with no value.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setMaximumWidth(160);
    auto* starting = new QVBoxLayout(m_starting);
    starting->setContentsMargins(inset, inset, inset, inset);
    starting->addWidget(progress, 0, Qt::AlignCenter);

    m_link->setMaximumWidth(linkViewMaximum - 2 * inset);
    auto* link = new QHBoxLayout(m_linkPage);
    link->setContentsMargins(inset, inset, inset, inset);
    link->setSpacing(0);
    link->addStretch(1);
    // A stretch of 1000 against the two stretches of 1 gives the link view nearly all the width up
    // to its maximum (460 - 2 × 24 = 412), and centres it once it reaches that.
    link->addWidget(m_link, 1000);
    link->addStretch(1);

    m_pages->addWidget(m_starting);
    m_pages->addWidget(m_linkPage);

    // Read before the connections are made, so that consoleChanged refits the window only on a
    // real change.
    m_consolePresent = m_model.board().console().has_value();
    connect(&m_model, &AppModel::stateChanged, this, &RootView::showState);
    connect(&m_model, &AppModel::stateChanged, this, &RootView::askAboutLink);
    connect(&m_model, &AppModel::pendingLinkChanged, this, &RootView::askAboutLink);
    connect(&m_model.board(), &Board::consoleChanged, this, &RootView::consoleChanged);
    showState();
}

QWidget* RootView::current() const
{
    // The link page is only a centring wrapper, so the link view itself counts as the screen.
    return m_pages->currentWidget() == m_linkPage ? m_link : m_pages->currentWidget();
}

Question* RootView::linkQuestion() const
{
    return m_question;
}

void RootView::showState()
{
    const AppModel::State state = m_model.state();
    switch (state.kind) {
    case AppModel::State::Kind::starting:
        m_pages->setCurrentWidget(m_starting);
        break;
    case AppModel::State::Kind::unlinked:
        m_pages->setCurrentWidget(m_linkPage);
        break;
    case AppModel::State::Kind::linked:
        // One LinkedView is made on the first linked state, and each later server and identity is
        // handed to it.
        if (m_linked) {
            m_linked->setLinked(state.server, state.me);
        } else {
            m_linked = new LinkedView(m_model, state.server, state.me, this);
            m_pages->addWidget(m_linked);
        }
        m_pages->setCurrentWidget(m_linked);
        break;
    }
}

void RootView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    QWidget* shownIn = window();
    if (shownIn != m_watchedWindow) {
        if (m_watchedWindow)
            m_watchedWindow->removeEventFilter(this);
        m_watchedWindow = shownIn;
        shownIn->installEventFilter(this);
    }
    WindowFit::apply(*shownIn, m_consolePresent, false);
    if (m_model.state() == AppModel::State::starting())
        m_model.start();
    // On a later turn: the window is in its place by then, and the question opens over it.
    QTimer::singleShot(0, this, &RootView::askAboutLink);
}

bool RootView::eventFilter(QObject* watched, QEvent* event)
{
    // Activation of the watched window is the only event acted on; every event still goes on to
    // the base filter.
    if (watched == m_watchedWindow && event->type() == QEvent::WindowActivate)
        m_model.inbox().check();
    return QWidget::eventFilter(watched, event);
}

void RootView::consoleChanged()
{
    const bool present = m_model.board().console().has_value();
    if (present == m_consolePresent)
        return;
    m_consolePresent = present;
    WindowFit::apply(*window(), present, true);
}

void RootView::askAboutLink()
{
    const std::optional<AppModel::LinkQuestion> question = m_model.linkQuestion();
    if (!question) {
        // A QDialog closed while visible rejects, so finished still reaches answerLink with false,
        // and WA_DeleteOnClose then clears m_question.
        if (m_question)
            m_question->close();
        return;
    }
    // Asked once the device's state is known, so that the question can say what it replaces.
    if (m_model.state() == AppModel::State::starting() || !isVisible())
        return;
    // While linked, agreeing replaces the device's link: the action is then a destructive one.
    const bool replacing = m_model.state().isLinked();
    // An open question takes the new texts and destructiveness instead of a second dialog stacking
    // over it.
    if (m_question) {
        m_question->setTexts(question->title, question->detail);
        m_question->setDestructive(replacing);
        return;
    }
    // The title and detail name a server, which came from outside: a Question shows them as plain text.
    m_question = new Question(question->title, question->detail, QStringLiteral("Link"), replacing, this);
    m_question->setAttribute(Qt::WA_DeleteOnClose);
    // Accepted means Link was chosen; Cancel, Escape or closing all answer false.
    connect(m_question, &QDialog::finished, this,
        [this](int result) { m_model.answerLink(result == QDialog::Accepted); });
    m_question->open();
}

} // namespace corvane::ui
