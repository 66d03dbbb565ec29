/*
 * Builds the console screen from the board's snapshot: a warning bar while the board is stale, the
 * last problem text, three call sections whose rows are kept by keyed row lists, and the team
 * grid. Each board signal redraws the part it concerns, and board or phone changes recompute which
 * buttons the rows and grid offer. Row buttons and team signals lead to act or to the phone
 * controls. act refuses to start while the board is acting, else marks it acting, clears its
 * problem and hands the request to the board.
 */
#include "Corvane/ui/ConsoleView.h"

#include "Corvane/ui/Look.h"
#include "Corvane/ui/Stacks.h"
#include "Corvane/ui/Symbols.h"
#include "Corvane/ui/TeamGrid.h"

#include "Corvane/office/Board.h"

#include <QEvent>
#include <QLabel>

namespace corvane::ui {

namespace {

// Used both as the label's fixed size and as the pixmap size drawn into it, so the two match.
constexpr int staleSymbolSide = 16;

} // namespace

// A titled block: the title with a count when there is one above zero, then the empty text or the
// content.
class ConsoleView::Section final : public QWidget {
public:
    // The count starts hidden until setCount shows one; the empty text, when given, sits between
    // the header and the content, and the layout takes the content in.
    Section(const QString& title, const std::optional<QString>& emptyText, QWidget* content, QWidget* parent)
        : QWidget(parent)
        , m_count(plainLabel({}, TextStyle::subheadline))
        , m_empty(emptyText ? plainLabel(*emptyText, TextStyle::body) : nullptr)
        , m_content(content)
    {
        QVBoxLayout* layout = vstack(8, this);
        QHBoxLayout* header = hstack(6);
        header->addWidget(plainLabel(title, TextStyle::headline));
        header->addWidget(m_count);
        header->addStretch(1);
        layout->addLayout(header);
        if (m_empty) {
            m_empty->setWordWrap(true);
            layout->addWidget(m_empty);
        }
        layout->addWidget(content);
        m_count->hide();
        restyle();
    }

    // Shows the count (none for no count) and, with an empty text, the empty text in place of the
    // content when the count is 0.
    void setCount(std::optional<qsizetype> count)
    {
        m_count->setText(QString::number(count.value_or(0)));
        m_count->setVisible(count && *count >= 1);
        // Only a section with an empty text swaps it for the content. No count acts like 0:
        // nullopt shows the empty text and hides both the content and the count.
        if (m_empty) {
            m_empty->setVisible(count.value_or(0) == 0);
            m_content->setVisible(count.value_or(0) > 0);
        }
    }

protected:
    void changeEvent(QEvent* event) override
    {
        QWidget::changeEvent(event);
        // Colours come from the palette, so a theme change has to set them again.
        if (event->type() == QEvent::PaletteChange)
            restyle();
    }

private:
    void restyle()
    {
        setTextColor(m_count, secondaryText(palette()));
        if (m_empty)
            setTextColor(m_empty, tertiaryText(palette()));
    }

    QLabel* m_count;
    QLabel* m_empty;
    QWidget* m_content;
};

ConsoleView::ConsoleView(Board& board, PhoneControls& phone, ScreenTime time, QWidget* parent)
    : QWidget(parent)
    , m_board(board)
    , m_phone(&phone)
    , m_time(std::move(time))
    , m_stale(new QWidget(this))
    , m_staleSymbol(new QLabel(m_stale))
    , m_staleText(wrappedLabel(QStringLiteral("Can't reach the server. This may be out of date.")))
    , m_problem(wrappedLabel({}))
    , m_team(new TeamGrid)
{
    QVBoxLayout* layout = vstack(18, this);
    QHBoxLayout* stale = hstack(6, m_stale);
    m_staleSymbol->setFixedSize(staleSymbolSide, staleSymbolSide);
    stale->addWidget(m_staleSymbol);
    stale->addWidget(m_staleText, 1);
    layout->addWidget(m_stale);
    layout->addWidget(m_problem);

    // Puts the rows in a holder that becomes the section's content, and writes the section and its
    // keyed rows back through the reference parameters. New calls get a row from makeRow for this
    // kind; a kept row is updated only when its call changed.
    const auto callSection = [this, layout](const QString& title, const QString& emptyText,
                                 CallRow::Kind kind, Section*& section, std::unique_ptr<Rows>& rows) {
        auto* holder = new QWidget;
        QVBoxLayout* rowLayout = vstack(8, holder);
        section = new Section(title, emptyText, holder, this);
        layout->addWidget(section);
        rows = std::make_unique<Rows>(
            rowLayout, [this, kind](const kit::Console::Call& call) { return makeRow(kind, call); },
            [](CallRow& row, const kit::Console::Call& call) {
                if (row.call() != call)
                    row.setCall(call);
            });
    };
    callSection(QStringLiteral("Ringing"), QStringLiteral("No calls ringing."), CallRow::Kind::ringing,
        m_ringing, m_ringingRows);
    callSection(QStringLiteral("On a call"), QStringLiteral("Nobody is on a call."), CallRow::Kind::talking,
        m_talking, m_talkingRows);
    callSection(QStringLiteral("Parked"), QStringLiteral("No parked calls."), CallRow::Kind::parked, m_parked,
        m_parkedRows);
    // No empty text and no count is ever set here, so this section always shows the grid with no
    // number.
    layout->addWidget(new Section(QStringLiteral("Team"), std::nullopt, m_team, this));
    layout->addStretch(1);

    connect(m_team, &TeamGrid::callWanted, this, &ConsoleView::callPerson);
    connect(m_team, &TeamGrid::transferWanted, this, &ConsoleView::transferCall);
    connect(&m_board, &Board::consoleChanged, this, &ConsoleView::showConsole);
    connect(&m_board, &Board::staleChanged, this, &ConsoleView::showStale);
    connect(&m_board, &Board::problemChanged, this, &ConsoleView::showProblem);
    connect(&m_board, &Board::actingChanged, this, &ConsoleView::showOffers);
    connect(&phone, &PhoneControls::changed, this, &ConsoleView::showOffers);
    // Sets the initial state, since the signals only fire on later changes; showConsole needs the
    // row lists made above.
    restyle();
    showStale();
    showProblem();
    showConsole();
}

ConsoleView::~ConsoleView() = default;

bool ConsoleView::canTake() const
{
    // m_phone is a QPointer, so it reads null once the phone controls are gone, and then nothing
    // can be taken.
    return m_phone && m_phone->isReady() && !m_phone->hasCall() && !m_board.acting();
}

void ConsoleView::answer(const kit::Console::Call& call)
{
    act(kit::ConsoleAction::answer, call, std::nullopt, true);
}

void ConsoleView::pickUp(const kit::Console::Call& call)
{
    act(kit::ConsoleAction::retrieve, call, std::nullopt, true);
}

void ConsoleView::sendTo(const kit::Console::Call& call, const QString& number)
{
    // The call goes to another number, so this phone isn't told to expect it.
    act(kit::ConsoleAction::retrieve, call, number, false);
}

void ConsoleView::transferCall(const kit::Console::Person& person, bool askFirst)
{
    if (m_phone)
        m_phone->transfer(person.number, askFirst);
}

void ConsoleView::callPerson(const kit::Console::Person& person)
{
    if (m_phone)
        m_phone->dial(person.number, QString());
}

void ConsoleView::act(kit::ConsoleAction action, const kit::Console::Call& call,
    const std::optional<QString>& target, bool expectingCall)
{
    const std::shared_ptr<kit::CorvaneClient> api = m_board.api();
    // Without a client, or while another action runs, the request is dropped and no problem is
    // shown.
    if (!api || m_board.acting())
        return;
    m_board.setActing(true);
    m_board.setProblem(std::nullopt);
    std::function<void()> followUp;
    if (expectingCall) {
        // Runs once the server has accepted the action: the call it now sends here is answered at once,
        // unless a voice call is already in progress.
        followUp = [phone = m_phone, clock = m_time.clock]() {
            if (phone && !phone->hasVoiceCall())
                phone->expectCallUntil(clock->wallNow().addSecs(expectSeconds));
        };
    }
    m_board.act(api, action, call, target, std::move(followUp));
}

CallRow* ConsoleView::makeRow(CallRow::Kind kind, const kit::Console::Call& call)
{
    auto* row = new CallRow(kind, call, m_time);
    // The row's call as it is when the button is used.
    connect(row, &CallRow::takeWanted, this, [this, row]() {
        // A ringing call is answered; any other row's call is retrieved.
        if (row->kind() == CallRow::Kind::ringing)
            answer(row->call());
        else
            pickUp(row->call());
    });
    connect(
        row, &CallRow::sendWanted, this, [this, row](const QString& number) { sendTo(row->call(), number); });
    return row;
}

void ConsoleView::showConsole()
{
    // With no snapshot an empty console is shown, so every section reads as empty.
    m_console = m_board.console().value_or(kit::Console());
    m_ringingRows->show(m_console.ringing);
    m_talkingRows->show(m_console.talking);
    m_parkedRows->show(m_console.parked);
    m_ringing->setCount(m_console.ringing.size());
    m_talking->setCount(m_console.talking.size());
    m_parked->setCount(m_console.parked.size());
    m_team->setPeople(m_console.people);
    showOffers();
}

void ConsoleView::showOffers()
{
    const bool take = canTake();
    for (CallRow* row : m_ringingRows->rows()) {
        // Taking is offered only when the call isn't marked as ringing the user and the user has a
        // phone; whether it works follows canTake. Ringing calls are never sent on.
        row->setOffers({.take = row->call().ringingMe != true && m_console.mine.hasPhone,
            .canTake = take,
            .canSend = false,
            .targets = {}});
    }
    // Send targets leave out the user's own number.
    QList<kit::Console::Target> targets;
    for (const kit::Console::Target& target : std::as_const(m_console.targets)) {
        if (target.number != m_console.mine.number)
            targets.append(target);
    }
    // Talking rows get no offers. A parked call can be sent on whenever no action runs, even while
    // the phone is busy, but taking it still needs canTake.
    for (CallRow* row : m_parkedRows->rows()) {
        row->setOffers({.take = m_console.mine.hasPhone,
            .canTake = take,
            .canSend = !m_board.acting(),
            .targets = targets});
    }
    // Transferring needs a call the phone can control; calling someone needs a ready phone with no
    // call.
    m_team->setPhone({.canTransfer = m_phone && m_phone->canControl(),
        .canCall = m_phone && m_phone->isReady() && !m_phone->hasCall()});
}

void ConsoleView::showStale()
{
    m_stale->setVisible(m_board.stale());
}

void ConsoleView::showProblem()
{
    const std::optional<QString> problem = m_board.problem();
    m_problem->setText(problem.value_or(QString()));
    // The label shows exactly when the board holds a problem.
    m_problem->setVisible(problem.has_value());
}

void ConsoleView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        restyle();
}

void ConsoleView::restyle()
{
    const QPalette& pal = palette();
    const QColor orange = hue(Hue::orange, pal);
    m_staleSymbol->setPixmap(symbol(u"wifi.slash", orange).pixmap(staleSymbolSide, staleSymbolSide));
    setTextColor(m_staleText, orange);
    setTextColor(m_problem, hue(Hue::red, pal));
}

} // namespace corvane::ui
