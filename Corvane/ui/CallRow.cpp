/*
 * Builds one console row for a ringing, talking or parked call and keeps it in step with later
 * data. The constructor creates only the parts its kind uses, so m_about, m_aboutMore, m_slot,
 * m_parkedBy, m_yourCall, m_take, m_send and m_targets stay null for the other kinds, and later
 * code either tests them or switches on m_kind first. setCall() rewrites the texts and what is
 * visible from the call, setOffers() shows, enables and fills the buttons, and restyle() recolours
 * the bar and the secondary lines from the palette and the held state.
 */
#include "Corvane/ui/CallRow.h"

#include "Corvane/ui/Buttons.h"
#include "Corvane/ui/Look.h"
#include "Corvane/ui/Mark.h"
#include "Corvane/ui/OneLineLabel.h"
#include "Corvane/ui/RunningTime.h"
#include "Corvane/ui/Stacks.h"
#include "Corvane/ui/WrapRowLayout.h"

#include <QEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>

namespace corvane::ui {

namespace {

// Returns the new label so the row can set its text later; it is placed at the end of layout.
OneLineLabel* lineIn(QBoxLayout* layout, TextStyle style, QFont::Weight weight = QFont::Normal)
{
    auto* label = new OneLineLabel;
    setTextStyle(label, style, weight);
    layout->addWidget(label);
    return label;
}

} // namespace

// A parked call counts down to its recall time, falling back to its start time when there is none;
// every other kind counts up from its start.
CallRow::CallRow(Kind kind, const kit::Console::Call& call, ScreenTime time, QWidget* parent)
    : Card(10, parent)
    , m_kind(kind)
    , m_bar(new Mark({Mark::Shape::bar, Hue::red}, this))
    , m_caller(new OneLineLabel)
    , m_number(new OneLineLabel)
    , m_running(new RunningTime(
          kind == Kind::parked ? RunningTime::Direction::until : RunningTime::Direction::since,
          kind == Kind::parked ? call.recallAt.value_or(call.since) : call.since, std::move(time)))
{
    // Its colour follows the call (restyle()).
    m_bar->setFixedWidth(4);
    // Keeps the bar visible as a stripe even when the row's text is short.
    m_bar->setMinimumHeight(34);
    m_bar->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    auto* mainPart = new QWidget;
    QHBoxLayout* main = hstack(12, mainPart);
    auto* trailingPart = new QWidget;
    QHBoxLayout* trailing = hstack(12, trailingPart);

    if (kind == Kind::parked) {
        m_slot = plainLabel({}, TextStyle::title3, {}, QFont::DemiBold);
        m_slot->setMinimumWidth(40);
        main->addWidget(m_slot);
        QVBoxLayout* about = vstack(2);
        about->addWidget(callerLines());
        m_parkedBy = lineIn(about, TextStyle::callout);
        main->addLayout(about, 1);
        setPlainToolTip(m_running, QStringLiteral("When this runs out, the call rings whoever parked it"));
    } else {
        main->addWidget(callerLines());
        QVBoxLayout* about = vstack(2);
        m_about = lineIn(about, TextStyle::callout);
        m_aboutMore = lineIn(about, TextStyle::callout);
        main->addLayout(about, 1);
    }

    if (kind == Kind::talking) {
        m_yourCall = plainLabel(QStringLiteral("Your call"), TextStyle::callout);
        trailing->addWidget(m_yourCall);
    }
    trailing->addWidget(m_running);
    if (kind == Kind::parked) {
        m_targets = new QMenu;
        m_send = menuButton(QStringLiteral("Send to"), m_targets);
        trailing->addWidget(m_send);
    }
    if (kind != Kind::talking) {
        // Starts with an invalid colour; restyle() gives the button its real tint, green for
        // ringing calls and the highlight colour for parked ones.
        m_take = prominentButton(
            kind == Kind::ringing ? QStringLiteral("Answer") : QStringLiteral("Pick up"), QColor(), this);
        setPlainToolTip(m_take, QStringLiteral("Ring this app with the call and answer it"));
        connect(m_take, &QPushButton::clicked, this, &CallRow::takeWanted);
        trailing->addWidget(m_take);
        // Hidden until setOffers() reports that the button may be shown.
        m_take->hide();
    }

    auto* layout = new WrapRowLayout(12, this);
    layout->setContentsMargins(10, 8, 10, 8);
    layout->setParts(m_bar, mainPart, trailingPart);

    // setCall() runs before restyle() so the held state that picks the bar colour comes from this
    // call and not from the default m_call.
    setCall(call);
    restyle();
}

CallRow::~CallRow() = default;

QWidget* CallRow::callerLines()
{
    QVBoxLayout* lines = vstack(2);
    lines->addWidget(m_caller);
    setTextStyle(m_caller, TextStyle::body, QFont::DemiBold);
    lines->addWidget(m_number);
    setTextStyle(m_number, TextStyle::callout);
    QWidget* widget = holding(lines);
    widget->setMinimumWidth(130);
    return widget;
}

void CallRow::setCall(const kit::Console::Call& call)
{
    // Read before m_call is overwritten so a change in held can be detected below; only a value
    // equal to true counts as held.
    const bool heldBefore = m_call.held == true;
    m_call = call;
    m_caller->setText(call.caller);
    m_number->setText(call.number);
    m_number->setVisible(!call.number.isEmpty());
    switch (m_kind) {
    case Kind::ringing:
        m_about->setText(QStringLiteral("For ") + call.forWhom);
        m_aboutMore->setText(call.detail.value_or(QString()));
        // The detail line shows only when the call has a non-empty detail.
        m_aboutMore->setVisible(call.detail && !call.detail->isEmpty());
        m_running->setMoment(call.since);
        break;
    case Kind::talking:
        m_about->setText(QStringLiteral("With ") + call.forWhom);
        m_aboutMore->setText(QStringLiteral("On hold"));
        m_aboutMore->setVisible(call.held == true);
        m_yourCall->setVisible(call.mine == true);
        m_running->setMoment(call.since);
        // The bar is orange while held and red otherwise, so it is recoloured only when held
        // actually flips.
        if (heldBefore != (call.held == true))
            restyle();
        break;
    case Kind::parked:
        m_slot->setText(call.slot.value_or(QString()));
        m_parkedBy->setText(QStringLiteral("Parked by ") + call.forWhom);
        m_parkedBy->setVisible(!call.forWhom.isEmpty());
        m_running->setMoment(call.recallAt.value_or(call.since));
        // Without a recall time the countdown shows nothing meaningful and is hidden.
        m_running->setVisible(call.recallAt.has_value());
        break;
    }
}

void CallRow::setOffers(const Offers& offers)
{
    if (m_take) {
        m_take->setVisible(offers.take);
        m_take->setEnabled(offers.canTake);
    }
    if (m_send) {
        m_send->setEnabled(offers.canSend);
        // Rebuilds the menu only when the targets differ, not when only the flags change. Each
        // action captures its own number by value, so a later rebuild cannot change what an
        // earlier item sends.
        if (offers.targets != m_offers.targets) {
            m_targets->clear();
            for (const kit::Console::Target& target : offers.targets) {
                QAction* item = m_targets->addAction(withoutMnemonic(target.label));
                connect(item, &QAction::triggered, this,
                    [this, number = target.number]() { Q_EMIT sendWanted(number); });
            }
        }
    }
    // Stored only after the comparison above, which needs the previous list.
    m_offers = offers;
}

void CallRow::changeEvent(QEvent* event)
{
    Card::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        restyle();
}

void CallRow::restyle()
{
    const QPalette& pal = palette();
    // Ringing calls are yellow, parked ones blue, and talking calls orange while held, otherwise
    // red.
    const Hue bar = m_kind == Kind::ringing ? Hue::yellow
        : m_kind == Kind::parked            ? Hue::blue
        : m_call.held == true               ? Hue::orange
                                            : Hue::red;
    m_bar->setLook({Mark::Shape::bar, bar});
    setTextColor(m_number, secondaryText(pal));
    if (m_aboutMore)
        setTextColor(m_aboutMore, m_kind == Kind::talking ? hue(Hue::orange, pal) : secondaryText(pal));
    if (m_parkedBy)
        setTextColor(m_parkedBy, secondaryText(pal));
    if (m_yourCall)
        setTextColor(m_yourCall, secondaryText(pal));
    if (m_take)
        setProminentLook(
            m_take, m_kind == Kind::ringing ? hue(Hue::green, pal) : pal.color(QPalette::Highlight));
}

} // namespace corvane::ui
