#include "Corvane/ui/ConsoleView.h"

#include "Corvane/ui/Buttons.h"
#include "Corvane/ui/Card.h"
#include "Corvane/ui/FlowGridLayout.h"
#include "Corvane/ui/Light.h"
#include "Corvane/ui/Look.h"
#include "Corvane/ui/OneLineLabel.h"
#include "Corvane/ui/RunningTime.h"
#include "Corvane/ui/Stacks.h"
#include "Corvane/ui/Symbols.h"

#include "Corvane/office/Board.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvane::ui {

namespace {

// The coloured bar at the start of a call row.
class Bar final : public QWidget {
public:
    Bar(const QColor& color, QWidget* parent = nullptr)
        : QWidget(parent)
        , m_color(color)
    {
        setFixedWidth(4);
        setMinimumHeight(34);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_color);
        painter.drawRoundedRect(QRectF(rect()), 2, 2);
    }

private:
    QColor m_color;
};

// A titled block: the title with a count when there is one above zero, then the empty text or the
// content.
QWidget* section(const QString& title, std::optional<qsizetype> count,
    const std::optional<QString>& emptyText, const QList<QWidget*>& content, const QPalette& palette)
{
    QVBoxLayout* layout = vstack(8);
    QHBoxLayout* header = hstack(6);
    header->addWidget(plainLabel(title, TextStyle::headline, {}));
    if (count && *count >= 1)
        header->addWidget(
            plainLabel(QString::number(*count), TextStyle::subheadline, secondaryText(palette)));
    header->addStretch(1);
    layout->addLayout(header);
    if (emptyText) {
        layout->addWidget(wrappedLabel(*emptyText, tertiaryText(palette)));
    } else {
        for (QWidget* widget : content)
            layout->addWidget(widget);
    }
    return holding(layout);
}

// A call: the bar, the main part, a flexible space and the trailing part, on a card.
QWidget* callRow(const QColor& barColor, const QList<QWidget*>& main, const QList<QWidget*>& trailing)
{
    auto* card = new Card(10);
    QHBoxLayout* layout = hstack(12, card);
    layout->setContentsMargins(10, 8, 10, 8);
    layout->addWidget(new Bar(barColor));
    for (QWidget* widget : main)
        layout->addWidget(widget);
    layout->addSpacing(8 - layout->spacing());
    layout->addStretch(1);
    for (QWidget* widget : trailing)
        layout->addWidget(widget);
    return card;
}

} // namespace

ConsoleView::ConsoleView(Board& board, PhoneControls& phone, ScreenTime time, QWidget* parent)
    : RebuiltView(parent)
    , m_board(board)
    , m_phone(&phone)
    , m_time(std::move(time))
{
    for (auto changed :
        {&Board::consoleChanged, &Board::staleChanged, &Board::problemChanged, &Board::actingChanged})
        connect(&m_board, changed, this, &ConsoleView::rebuild);
    connect(&phone, &PhoneControls::changed, this, &ConsoleView::rebuild);
    rebuild();
}

bool ConsoleView::canTake() const
{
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

QWidget* ConsoleView::build()
{
    const kit::Console console = m_board.console().value_or(kit::Console());
    const QPalette& pal = palette();

    auto* content = new QWidget;
    QVBoxLayout* layout = vstack(18, content);

    if (m_board.stale()) {
        const QColor orange = hue(Hue::orange, pal);
        QHBoxLayout* line = hstack(6);
        line->addWidget(symbolLabel(u"wifi.slash", orange, 16));
        line->addWidget(
            wrappedLabel(QStringLiteral("Can't reach the server. This may be out of date."), orange), 1);
        layout->addLayout(line);
    }
    if (const std::optional<QString> problem = m_board.problem())
        layout->addWidget(wrappedLabel(*problem, hue(Hue::red, pal)));

    const auto callSection
        = [this, &console, &pal](const QString& title, const QList<kit::Console::Call>& calls,
              const QString& emptyText, auto makeRow) {
              QList<QWidget*> rows;
              for (const kit::Console::Call& call : calls)
                  rows.append(makeRow(call));
              return section(
                  title, calls.size(), calls.isEmpty() ? std::optional(emptyText) : std::nullopt, rows, pal);
          };
    layout->addWidget(
        callSection(QStringLiteral("Ringing"), console.ringing, QStringLiteral("No calls ringing."),
            [this, &console](const kit::Console::Call& call) { return ringingRow(console, call); }));
    layout->addWidget(
        callSection(QStringLiteral("On a call"), console.talking, QStringLiteral("Nobody is on a call."),
            [this](const kit::Console::Call& call) { return talkingRow(call); }));
    layout->addWidget(
        callSection(QStringLiteral("Parked"), console.parked, QStringLiteral("No parked calls."),
            [this, &console](const kit::Console::Call& call) { return parkedRow(console, call); }));

    auto* grid = new QWidget;
    auto* cards = new FlowGridLayout(200, 8, grid);
    for (const kit::Console::Person& person : console.people)
        cards->addWidget(personCard(person));
    layout->addWidget(section(QStringLiteral("Team"), std::nullopt, std::nullopt, {grid}, pal));
    layout->addStretch(1);
    return content;
}

QWidget* ConsoleView::callerLines(const kit::Console::Call& call)
{
    QVBoxLayout* lines = vstack(2);
    lines->addWidget(new OneLineLabel(call.caller));
    setTextStyle(lines->itemAt(0)->widget(), TextStyle::body, QFont::DemiBold);
    if (!call.number.isEmpty())
        lines->addWidget(plainLabel(call.number, TextStyle::callout, secondaryText(palette())));
    QWidget* widget = holding(lines);
    widget->setMinimumWidth(130);
    return widget;
}

QWidget* ConsoleView::ringingRow(const kit::Console& console, const kit::Console::Call& call)
{
    const QPalette& pal = palette();
    QVBoxLayout* about = vstack(2);
    about->addWidget(plainLabel(QStringLiteral("For ") + call.forWhom, TextStyle::callout, {}));
    if (call.detail && !call.detail->isEmpty())
        about->addWidget(plainLabel(*call.detail, TextStyle::callout, secondaryText(pal)));

    QList<QWidget*> trailing {new RunningTime(RunningTime::Direction::since, call.since, m_time)};
    if (call.ringingMe != true && console.mine.hasPhone) {
        QPushButton* button = prominentButton(QStringLiteral("Answer"), hue(Hue::green, pal), this);
        setPlainToolTip(button, QStringLiteral("Ring this app with the call and answer it"));
        button->setEnabled(canTake());
        connect(button, &QPushButton::clicked, this, [this, call]() { answer(call); });
        trailing.append(button);
    }
    return callRow(hue(Hue::yellow, pal), {callerLines(call), holding(about)}, trailing);
}

QWidget* ConsoleView::talkingRow(const kit::Console::Call& call)
{
    const QPalette& pal = palette();
    const bool held = call.held == true;
    QVBoxLayout* about = vstack(2);
    about->addWidget(plainLabel(QStringLiteral("With ") + call.forWhom, TextStyle::callout, {}));
    if (held)
        about->addWidget(plainLabel(QStringLiteral("On hold"), TextStyle::callout, hue(Hue::orange, pal)));

    QList<QWidget*> trailing;
    if (call.mine == true)
        trailing.append(plainLabel(QStringLiteral("Your call"), TextStyle::callout, secondaryText(pal)));
    trailing.append(new RunningTime(RunningTime::Direction::since, call.since, m_time));
    return callRow(hue(held ? Hue::orange : Hue::red, pal), {callerLines(call), holding(about)}, trailing);
}

QWidget* ConsoleView::parkedRow(const kit::Console& console, const kit::Console::Call& call)
{
    const QPalette& pal = palette();
    QLabel* slot = plainLabel(call.slot.value_or(QString()), TextStyle::title3, {}, QFont::DemiBold);
    slot->setMinimumWidth(40);
    QVBoxLayout* about = vstack(2);
    about->addWidget(callerLines(call));
    if (!call.forWhom.isEmpty()) {
        auto* parkedBy = new OneLineLabel(QStringLiteral("Parked by ") + call.forWhom);
        setTextStyle(parkedBy, TextStyle::callout);
        setTextColor(parkedBy, secondaryText(pal));
        about->addWidget(parkedBy);
    }
    QHBoxLayout* main = hstack(12);
    main->addWidget(slot);
    main->addLayout(about, 1);
    QWidget* mainPart = holding(main);
    mainPart->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    QList<QWidget*> trailing;
    if (call.recallAt) {
        auto* countdown = new RunningTime(RunningTime::Direction::until, *call.recallAt, m_time);
        setPlainToolTip(countdown, QStringLiteral("When this runs out, the call rings whoever parked it"));
        trailing.append(countdown);
    }
    auto* targets = new QMenu;
    for (const kit::Console::Target& target : console.targets) {
        if (target.number == console.mine.number)
            continue;
        QAction* item = targets->addAction(withoutMnemonic(target.label));
        connect(item, &QAction::triggered, this,
            [this, call, number = target.number]() { sendTo(call, number); });
    }
    QPushButton* sendButton = menuButton(QStringLiteral("Send to"), targets, this);
    sendButton->setEnabled(!m_board.acting());
    trailing.append(sendButton);
    if (console.mine.hasPhone) {
        QPushButton* pickUpButton
            = prominentButton(QStringLiteral("Pick up"), pal.color(QPalette::Highlight), this);
        setPlainToolTip(pickUpButton, QStringLiteral("Ring this app with the call and answer it"));
        pickUpButton->setEnabled(canTake());
        connect(pickUpButton, &QPushButton::clicked, this, [this, call]() { pickUp(call); });
        trailing.append(pickUpButton);
    }
    return callRow(hue(Hue::blue, pal), {mainPart}, trailing);
}

QWidget* ConsoleView::personCard(const kit::Console::Person& person)
{
    const QPalette& pal = palette();
    auto* card = new Card(10);
    QHBoxLayout* layout = hstack(8, card);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setAlignment(Qt::AlignTop);

    QVBoxLayout* lightColumn = vstack(0);
    lightColumn->setContentsMargins(0, 5, 0, 0);
    lightColumn->addWidget(new Light(person.kind));
    lightColumn->addStretch(1);
    layout->addLayout(lightColumn);

    QVBoxLayout* lines = vstack(2);
    QHBoxLayout* title = hstack(6);
    title->addWidget(plainLabel(person.number, TextStyle::body, {}, QFont::DemiBold));
    title->addWidget(new OneLineLabel(person.name));
    if (person.app == true) {
        QLabel* online = symbolLabel(u"laptopcomputer.and.iphone", hue(Hue::green, pal), 14);
        setPlainToolTip(online, QStringLiteral("Their softphone app is online"));
        online->setAccessibleName(QStringLiteral("Softphone online"));
        title->addWidget(online);
    }
    title->addStretch(1);
    lines->addLayout(title);
    if (!person.detail.isEmpty()) {
        QLabel* detail = plainLabel(person.detail, TextStyle::callout, secondaryText(pal));
        detail->setWordWrap(true);
        detail->setMaximumHeight(2 * detail->fontMetrics().lineSpacing());
        lines->addWidget(detail);
    }
    if (person.newMessages >= 1) {
        QHBoxLayout* messages = hstack(4);
        messages->addWidget(symbolLabel(u"envelope.fill", secondaryText(pal), 12));
        messages->addWidget(plainLabel(QString::number(person.newMessages) + QStringLiteral(" new"),
            TextStyle::footnote, secondaryText(pal)));
        messages->addStretch(1);
        lines->addLayout(messages);
    }
    layout->addLayout(lines, 1);
    layout->addSpacing(4 - layout->spacing());

    if (!person.me && m_phone) {
        const QColor tint = pal.color(QPalette::ButtonText);
        if (m_phone->canControl()) {
            const QString tip = QStringLiteral("Transfer your call to ") + person.number;
            auto* menu = new QMenu;
            connect(menu->addAction(QStringLiteral("Transfer now")), &QAction::triggered, this,
                [this, person]() { transferCall(person, false); });
            connect(menu->addAction(QStringLiteral("Ask first")), &QAction::triggered, this,
                [this, person]() { transferCall(person, true); });
            QToolButton* transfer
                = symbolMenuButton(u"arrowshape.turn.up.right.fill", tint, tip, tip, menu, this);
            layout->addWidget(transfer, 0, Qt::AlignTop);
        } else {
            const QString tip = QStringLiteral("Call ") + person.number;
            QToolButton* call = symbolButton(u"phone.fill", tint, tip, tip, this);
            call->setEnabled(m_phone->isReady() && !m_phone->hasCall());
            connect(call, &QToolButton::clicked, this, [this, person]() { callPerson(person); });
            layout->addWidget(call, 0, Qt::AlignTop);
        }
    }
    return card;
}

} // namespace corvane::ui
