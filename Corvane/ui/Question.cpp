#include "Corvane/ui/Question.h"

#include "Corvane/ui/Look.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace corvane::ui {

namespace {

constexpr int sideMargin = 20;
// The explanation wraps, but never into a column narrower than this.
constexpr int narrowestText = 300;
// Room the window's frame takes beside the title in its title bar (buttons, padding).
constexpr int titleBarExtra = 140;
// A title longer than this (it may name a server from outside) wraps in the dialog instead.
constexpr int widestForTitle = 560;

} // namespace

Question::Question(
    const QString& title, const QString& message, const QString& action, bool destructive, QWidget* parent)
    : QDialog(parent)
    , m_heading(plainLabel({}))
    , m_explanation(plainLabel({}))
    , m_action(new QPushButton(withoutMnemonic(action)))
    , m_cancel(new QPushButton(QStringLiteral("Cancel")))
    , m_destructive(destructive)
{
    setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(sideMargin, 20, sideMargin, 16);
    layout->setSpacing(10);

    m_heading->setObjectName(QStringLiteral("questionTitle"));
    setTextStyle(m_heading, TextStyle::headline);
    m_heading->setWordWrap(true);
    layout->addWidget(m_heading);
    m_explanation->setObjectName(QStringLiteral("questionMessage"));
    m_explanation->setWordWrap(true);
    m_explanation->setMinimumWidth(narrowestText);
    layout->addWidget(m_explanation);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_action);
    layout->addSpacing(6);
    layout->addLayout(buttons);

    setTexts(title, message);
    markAction();
    connect(m_action, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void Question::setTexts(const QString& title, const QString& message)
{
    m_title = title;
    m_message = message;
    setWindowTitle(title);
    m_heading->setText(title);
    m_explanation->setText(message);
    fitTitle();
}

void Question::setDestructive(bool destructive)
{
    m_destructive = destructive;
    markAction();
}

void Question::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange) {
        markAction();
        fitTitle();
    }
}

void Question::markAction()
{
    // Red for a destructive action; the dialog's own colours otherwise.
    if (m_destructive)
        setTextColor(m_action, hue(Hue::red, palette()));
    else
        m_action->setPalette(QPalette());
    // A destructive action is never the default: Return cancels it.
    m_action->setDefault(!m_destructive);
    m_action->setAutoDefault(!m_destructive);
    m_cancel->setDefault(m_destructive);
    m_cancel->setAutoDefault(m_destructive);
}

void Question::fitTitle()
{
    // Wide enough that the title reads whole, in the heading and in the title bar.
    const int heading = m_heading->fontMetrics().horizontalAdvance(m_title) + 2 * sideMargin;
    const int titleBar = fontMetrics().horizontalAdvance(m_title) + titleBarExtra;
    setMinimumWidth(
        std::max(std::min(std::max(heading, titleBar), widestForTitle), narrowestText + 2 * sideMargin));
    if (isVisible())
        adjustSize();
}

void Question::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    QWidget* window = parentWidget() ? parentWidget()->window() : nullptr;
    if (window != m_watchedWindow) {
        if (m_watchedWindow)
            m_watchedWindow->removeEventFilter(this);
        m_watchedWindow = window;
        if (window)
            window->installEventFilter(this);
    }
    centreOnParent();
}

bool Question::eventFilter(QObject* watched, QEvent* event)
{
    // The window may be placed or moved after the question opened (the first start's window is
    // placed by the desktop after it was shown): the question follows it.
    if (watched == m_watchedWindow && isVisible()
        && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        centreOnParent();
    return QDialog::eventFilter(watched, event);
}

void Question::centreOnParent()
{
    if (!m_watchedWindow)
        return;
    const QRect over = m_watchedWindow->frameGeometry();
    QRect placed = frameGeometry();
    placed.moveCenter(over.center());
    move(placed.topLeft());
}

} // namespace corvane::ui
