#include "Corvane/ui/LinkedView.h"

#include "Corvane/app/AppModel.h"
#include "Corvane/ui/Look.h"
#include "Corvane/ui/OfficeScreens.h"
#include "Corvane/ui/PhoneHeader.h"
#include "Corvane/ui/PreferencesButton.h"
#include "Corvane/ui/PreferencesView.h"
#include "Corvane/ui/Stacks.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

namespace corvane::ui {

namespace {

// Draws a plain frame line, horizontal or vertical, in the palette's Mid role so that it follows
// the light or dark theme.
QFrame* divider(QFrame::Shape shape, QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(shape);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    return line;
}

// A scrolling view of `content` inset on every edge, filling the width or (`centred`) as wide as its
// maximum at most, in the middle.
QScrollArea* scrolling(QWidget* content, bool centred, QWidget* parent)
{
    // The inner widget is created without a parent; setWidget below makes the scroll area its
    // owner.
    auto* inner = new QWidget;
    auto* row = new QHBoxLayout(inner);
    row->setContentsMargins(LinkedView::inset, LinkedView::inset, LinkedView::inset, LinkedView::inset);
    row->setSpacing(0);
    if (centred)
        row->addStretch(1);
    // A stretch of 1000 against two side stretches of 1 gives the content nearly all the spare
    // width until it reaches its maximum width. After that, the side stretches split what remains
    // equally, which centres the content.
    row->addWidget(content, centred ? 1000 : 1);
    if (centred)
        row->addStretch(1);
    auto* area = new QScrollArea(parent);
    area->setFrameShape(QFrame::NoFrame);
    // With a resizable widget and no horizontal bar, the content always matches the viewport's
    // width and scrolls only vertically.
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setWidget(inner);
    return area;
}

} // namespace

// The initialisers rely on declaration order in the header: m_title needs m_titleRow and m_screens
// needs *m_profiled, and each is declared before its user.
LinkedView::LinkedView(AppModel& model, const QUrl& server, const std::optional<kit::Me>& me, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_frame(new QVBoxLayout(this))
    , m_phoneColumn(new QWidget(this))
    , m_console(nullptr)
    , m_titleRow(new QWidget(m_phoneColumn))
    , m_title(plainLabel({}, m_titleRow))
    , m_busy(new QProgressBar(m_phoneColumn))
    , m_tryAgain(new QPushButton(QStringLiteral("Try again"), m_phoneColumn))
    , m_profiled(new QVBoxLayout)
    , m_screens(model, *m_profiled, 0, m_phoneColumn)
    , m_voicemailDivider(divider(QFrame::HLine, m_phoneColumn))
    , m_voicemail(OfficeScreens::voicemail(model, m_phoneColumn))
    , m_problem(plainLabel({}, m_phoneColumn))
{
    m_frame->setContentsMargins({});
    m_phoneColumn->setObjectName(QStringLiteral("phoneColumn"));
    m_console = OfficeScreens::console(model, this);
    if (!m_console)
        m_console = new QWidget(this);
    m_console->setObjectName(QStringLiteral("consoleColumn"));

    m_title->setObjectName(QStringLiteral("linkedTitle"));
    m_title->setWordWrap(true);
    setTextStyle(m_title, TextStyle::title2, QFont::Bold);
    auto* preferences = new PreferencesButton(m_titleRow);
    auto* titleRow = new QHBoxLayout(m_titleRow);
    titleRow->setContentsMargins({});
    titleRow->addWidget(m_title, 1, Qt::AlignTop);
    titleRow->addSpacing(8);
    titleRow->addWidget(preferences, 0, Qt::AlignTop);

    m_busy->setObjectName(QStringLiteral("busy"));
    // A range of 0 to 0 makes the bar indeterminate, an animated busy indicator with no
    // percentage.
    m_busy->setRange(0, 0);
    m_busy->setTextVisible(false);
    m_busy->setMaximumWidth(160);
    m_tryAgain->setObjectName(QStringLiteral("tryAgain"));
    m_problem->setObjectName(QStringLiteral("problem"));
    m_problem->setWordWrap(true);
    // The red is worked out from the palette at construction time only.
    setTextColor(m_problem, hue(Hue::red, palette()));

    m_profiled->setContentsMargins({});
    m_profiled->setSpacing(16);
    m_profiled->addWidget(m_voicemailDivider);
    // The voicemail screen can be null, so refresh checks m_voicemail before touching it.
    if (m_voicemail)
        m_profiled->addWidget(m_voicemail);

    // The problem shows right under the header, where the user is looking, beside the call or the
    // dial screen rather than below the voicemail list.
    m_column = new QVBoxLayout(m_phoneColumn);
    m_column->setContentsMargins({});
    m_column->setSpacing(16);
    m_column->addWidget(m_titleRow);
    m_column->addWidget(m_busy, 0, Qt::AlignLeft);
    m_column->addWidget(m_problem);
    m_column->addLayout(m_profiled);
    m_column->addWidget(m_tryAgain, 0, Qt::AlignLeft);
    m_column->addStretch();

    connect(preferences, &PreferencesButton::clicked, this, &LinkedView::openPreferences);
    // "Try again" simply restarts the model; the busy and problem signals that follow drive
    // refresh.
    connect(m_tryAgain, &QPushButton::clicked, this, [this]() { m_model.start(); });
    connect(&m_model, &AppModel::busyChanged, this, &LinkedView::refresh);
    connect(&m_model, &AppModel::problemChanged, this, &LinkedView::refresh);
    connect(&m_model.board(), &Board::consoleChanged, this, &LinkedView::arrange);
    connect(&m_model.mailbox(), &Mailbox::voicemailChanged, this, &LinkedView::refresh);
    connect(&m_model.phone(), &Phone::callChanged, this, &LinkedView::showCall);
    // m_column must already exist here, because setLinked inserts the header just above m_problem
    // in it.
    setLinked(server, me);
    // The first arrange always builds, because m_arranged is still false, even though the default
    // m_arrangement may equal the wanted one.
    arrange();
}

// For example, with a console a width of 900 gives twoColumns and 859 gives stacked. Without a
// console the result is singleColumn at any width.
LinkedView::Arrangement LinkedView::arrangementFor(bool console, int width)
{
    if (!console)
        return Arrangement::singleColumn;
    return width >= twoColumnWidth ? Arrangement::twoColumns : Arrangement::stacked;
}

QString LinkedView::linkedTitle(const QUrl& server)
{
    return QStringLiteral("Linked to ") + AppModel::hostText(server);
}

void LinkedView::setLinked(const QUrl& server, const std::optional<kit::Me>& me)
{
    m_server = server;
    m_me = me;
    m_title->setText(linkedTitle(server));
    if (me) {
        // An existing header is updated in place rather than rebuilt.
        if (m_header) {
            m_header->setMe(*me);
        } else {
            m_header = new PhoneHeader(*me, m_model.phone(), m_phoneColumn);
            // The header goes just above the problem label, so the column reads: title row, busy
            // bar, header, problem, profiled screens, "Try again".
            m_column->insertWidget(m_column->indexOf(m_problem), m_header);
            m_header->show();
            connect(m_header, &PhoneHeader::preferencesWanted, this, &LinkedView::openPreferences);
        }
    } else if (m_header) {
        // m_header is cleared before retire receives the old pointer, so refresh and showCall
        // below never see the outgoing header.
        retire(std::exchange(m_header, nullptr));
    }
    // The screens depend on m_me, so they are shown again for the new profile.
    showCall();
    // m_preferences is a QPointer and is null once the sheet is gone, so only an open sheet is
    // told the new server and profile.
    if (m_preferences)
        m_preferences->setLinked(server, me);
    refresh();
}

void LinkedView::refresh()
{
    const bool profiled = m_me.has_value();
    m_titleRow->setVisible(!profiled);
    // Before a profile exists, either the busy bar (while busy) or "Try again" (while idle) shows,
    // never both. Once profiled, both are hidden.
    m_busy->setVisible(!profiled && m_model.busy());
    m_tryAgain->setVisible(!profiled && !m_model.busy());
    const std::optional<kit::Voicemail> voicemail = m_model.mailbox().voicemail();
    // Voicemail shows only when the widget exists, a profile is present and the mailbox reports a
    // box.
    const bool voicemailShown = m_voicemail && profiled && voicemail && voicemail->hasBox;
    m_voicemailDivider->setVisible(voicemailShown);
    if (m_voicemail)
        m_voicemail->setVisible(voicemailShown);
    const std::optional<QString> problem = m_model.problem();
    // This is computed before the label is updated. A problem counts as news only if the label was
    // hidden or held other text, so re-sending the same visible problem does not scroll again.
    const bool news = problem && (m_problem->isHidden() || m_problem->text() != *problem);
    m_problem->setText(problem.value_or(QString()));
    m_problem->setVisible(problem.has_value());
    if (news)
        scrollToProblem();
}

// The zero-delay timer waits until the event loop has run the layout. The QPointer covers the
// label being destroyed before then. The walk finds the nearest QScrollArea ancestor, which
// differs per arrangement.
void LinkedView::scrollToProblem()
{
    // Once the layout has placed it.
    QTimer::singleShot(0, this, [problem = QPointer<QLabel>(m_problem)]() {
        if (!problem || problem->isHidden())
            return;
        for (QWidget* up = problem->parentWidget(); up; up = up->parentWidget()) {
            if (auto* area = qobject_cast<QScrollArea*>(up)) {
                area->ensureWidgetVisible(problem);
                return;
            }
        }
    });
}

void LinkedView::showCall()
{
    // Without a profile the screens get no call and false, whatever the phone reports.
    m_screens.show(m_me ? m_model.phone().call() : std::nullopt, m_me.has_value());
}

PreferencesView* LinkedView::preferences() const
{
    return m_preferences;
}

void LinkedView::openPreferences()
{
    PreferencesView::present(m_preferences, m_model, m_server, m_me, this);
}

// Every resize re-evaluates the arrangement; arrange returns early unless the arrangement actually
// changes.
void LinkedView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    arrange();
}

void LinkedView::arrange()
{
    const Arrangement wanted = arrangementFor(m_model.board().console().has_value(), width());
    // If the arrangement is unchanged, returning early avoids rebuilding the scroll areas, which
    // would reset scroll positions and focus.
    if (m_arranged && wanted == m_arrangement)
        return;
    m_arranged = true;
    m_arrangement = wanted;
    // Moving the columns takes the keyboard focus from them: the user typing goes on where they were.
    const QPointer<QWidget> focused
        = isAncestorOf(QApplication::focusWidget()) ? QApplication::focusWidget() : nullptr;

    // Take the two columns out of the old arrangement before it goes.
    m_phoneColumn->setParent(this);
    // Reparenting to this view keeps both columns alive when the old arrangement widget is
    // retired.
    m_console->setParent(this);
    m_console->hide();
    retire(m_shown);

    m_shown = new QWidget(this);
    m_shown->setObjectName(QStringLiteral("arrangement"));
    // The new arrangement takes the old one's place in m_frame.
    m_frame->addWidget(m_shown);
    auto* frame = new QHBoxLayout(m_shown);
    frame->setContentsMargins({});
    frame->setSpacing(0);
    switch (wanted) {
    case Arrangement::singleColumn: {
        // 460 − 2 × 24 = 412, so the column plus its insets is at most 460 wide.
        m_phoneColumn->setMaximumWidth(singleColumnMaximum - 2 * inset);
        frame->addWidget(scrolling(m_phoneColumn, true, m_shown));
        break;
    }
    case Arrangement::twoColumns: {
        m_phoneColumn->setMaximumWidth(QWIDGETSIZE_MAX);
        QScrollArea* phone = scrolling(m_phoneColumn, false, m_shown);
        phone->setObjectName(QStringLiteral("phoneScroll"));
        // The fixed 440 includes the scroll area's 24-pixel insets on each side, leaving 392 for
        // the column itself.
        phone->setFixedWidth(phoneColumnWidth);
        frame->addWidget(phone);
        frame->addWidget(divider(QFrame::VLine, m_shown));
        // With a stretch of 1, the console takes all the width left after the phone column and the
        // divider.
        frame->addWidget(scrolling(m_console, true, m_shown), 1);
        break;
    }
    case Arrangement::stacked: {
        m_phoneColumn->setMaximumWidth(QWIDGETSIZE_MAX);
        // Parentless until the scroll area takes it through setWidget.
        auto* stack = new QWidget;
        auto* column = new QVBoxLayout(stack);
        column->setContentsMargins({});
        column->setSpacing(inset);
        column->addWidget(m_phoneColumn);
        column->addWidget(divider(QFrame::HLine, stack));
        column->addWidget(m_console);
        frame->addWidget(scrolling(stack, false, m_shown));
        break;
    }
    }
    m_phoneColumn->show();
    m_console->setVisible(wanted != Arrangement::singleColumn);
    m_shown->show();
    // Focus returns only if the widget still shows; for example, a console field is not refocused
    // after a switch to singleColumn.
    if (focused && focused->isVisible())
        focused->setFocus(Qt::OtherFocusReason);
}

} // namespace corvane::ui
