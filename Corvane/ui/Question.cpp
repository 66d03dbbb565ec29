#include "Corvane/ui/Question.h"

#include "Corvane/ui/Look.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvane::ui {

Question::Question(
    const QString& title, const QString& message, const QString& action, bool destructive, QWidget* parent)
    : QDialog(parent)
    , m_title(title)
    , m_message(message)
    , m_action(new QPushButton(withoutMnemonic(action)))
    , m_cancel(new QPushButton(QStringLiteral("Cancel")))
    , m_destructive(destructive)
{
    setWindowModality(Qt::WindowModal);
    setWindowTitle(title);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 16);
    layout->setSpacing(10);

    QLabel* heading = plainLabel(title);
    setTextStyle(heading, TextStyle::headline);
    heading->setWordWrap(true);
    layout->addWidget(heading);
    QLabel* explanation = plainLabel(message);
    explanation->setWordWrap(true);
    explanation->setMinimumWidth(300);
    layout->addWidget(explanation);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_action);
    layout->addSpacing(6);
    layout->addLayout(buttons);

    colourAction();
    // A destructive action is never the default: Return cancels it.
    (destructive ? m_cancel : m_action)->setDefault(true);
    connect(m_action, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void Question::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        colourAction();
}

void Question::colourAction()
{
    if (m_destructive)
        setTextColor(m_action, hue(Hue::red, palette()));
}

} // namespace corvane::ui
