/*
 * Shows the linking form, whose server and code fields feed canLink(). canLink() decides both
 * whether the Link button is enabled and whether submit() goes ahead. refresh() recomputes the
 * problem label, the busy bar and the button's enabled state from the fields and the model. It
 * runs on every edit, on the model's problemChanged and busyChanged signals, and once at the end
 * of construction. submit() leaves both fields as they are.
 */
#include "Corvane/ui/LinkView.h"

#include "Corvane/app/AppModel.h"
#include "Corvane/ui/Look.h"

#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvane::ui {

namespace {

// True when every character is a space or a tab, and for empty text.
bool isBlank(const QString& text)
{
    return std::all_of(
        text.cbegin(), text.cend(), [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); });
}

} // namespace

LinkView::LinkView(AppModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_server(new QLineEdit(this))
    , m_code(new QLineEdit(this))
    , m_problem(plainLabel({}, this))
    , m_busy(new QProgressBar(this))
    , m_link(new QPushButton(QStringLiteral("Link"), this))
{
    auto* title = new QLabel(QStringLiteral("Link this computer to your extension"), this);
    setTextStyle(title, TextStyle::title2, QFont::Bold);
    title->setWordWrap(true);

    auto* instructions = new QLabel(this);
    instructions->setTextFormat(Qt::RichText);
    instructions->setText(QStringLiteral(
        "Ask an administrator to open your extension in Corvane and choose <b>Link an app</b>. "
        "On this computer, click <b>Open the Corvane app</b> on that page. Or type the server "
        "and code it shows:"));
    instructions->setWordWrap(true);
    setTextColor(instructions, secondaryText(palette()));

    m_server->setObjectName(QStringLiteral("server"));
    m_server->setPlaceholderText(QStringLiteral("pbx.example.com"));
    m_server->setInputMethodHints(
        Qt::ImhUrlCharactersOnly | Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
    m_code->setObjectName(QStringLiteral("code"));
    m_code->setPlaceholderText(QStringLiteral("K7QF-2MXP"));
    m_code->setInputMethodHints(Qt::ImhUppercaseOnly | Qt::ImhNoPredictiveText);
    m_code->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(8);
    grid->addWidget(new QLabel(QStringLiteral("Server"), this), 0, 0);
    grid->addWidget(m_server, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Code"), this), 1, 0);
    grid->addWidget(m_code, 1, 1);

    m_problem->setObjectName(QStringLiteral("problem"));
    m_problem->setWordWrap(true);
    setTextColor(m_problem, hue(Hue::red, palette()));

    m_busy->setObjectName(QStringLiteral("busy"));
    // A 0-to-0 range makes the progress bar show an indefinite busy animation instead of a
    // percentage.
    m_busy->setRange(0, 0);
    m_busy->setTextVisible(false);
    m_busy->setFixedWidth(60);
    m_link->setObjectName(QStringLiteral("link"));
    m_link->setDefault(true);

    auto* actions = new QHBoxLayout;
    actions->addStretch();
    actions->addWidget(m_busy);
    actions->addWidget(m_link);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins({});
    column->setSpacing(16);
    column->addWidget(title);
    column->addWidget(instructions);
    column->addLayout(grid);
    column->addWidget(m_problem);
    column->addLayout(actions);
    column->addStretch();

    // Any edit re-checks whether Link can be enabled.
    connect(m_server, &QLineEdit::textChanged, this, &LinkView::refresh);
    connect(m_code, &QLineEdit::textChanged, this, &LinkView::refresh);
    // returnPressed bypasses the button's enabled state, which is why submit() checks canLink()
    // itself.
    connect(m_server, &QLineEdit::returnPressed, this, &LinkView::submit);
    connect(m_code, &QLineEdit::returnPressed, this, &LinkView::submit);
    connect(m_link, &QPushButton::clicked, this, &LinkView::submit);
    connect(&m_model, &AppModel::problemChanged, this, &LinkView::refresh);
    connect(&m_model, &AppModel::busyChanged, this, &LinkView::refresh);
    refresh();
}

bool LinkView::canLink(const QString& server, const QString& code)
{
    // For example, " " with "K7QF" fails, while "pbx" with "K7QF" passes.
    return !isBlank(server) && !isBlank(code);
}

void LinkView::submit()
{
    if (!canLink(m_server->text(), m_code->text()))
        return;
    // The texts are passed as typed, without trimming.
    m_model.link(m_server->text(), m_code->text());
}

void LinkView::refresh()
{
    const std::optional<QString> problem = m_model.problem();
    m_problem->setText(problem.value_or(QString()));
    // The problem label takes space only while the model reports a problem.
    m_problem->setVisible(problem.has_value());
    m_busy->setVisible(m_model.busy());
    // Link is also disabled while the model is busy.
    m_link->setEnabled(canLink(m_server->text(), m_code->text()) && !m_model.busy());
}

} // namespace corvane::ui
