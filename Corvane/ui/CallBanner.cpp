/*
 * Shows a clickable band for the phone's current call. The constructor lays out a phone symbol,
 * the caller's name, room for a state widget and a chevron, then ties follow() to the phone's
 * changed signal. follow() hides the band when there is no call, refreshes the caller text, and
 * replaces the state widget only when the call's id, direction, ringing flag or start time differ
 * from m_shown. restyle() gives every part the ink worked out for the palette's green, and
 * paintEvent() fills the band with that green, darkened while pressed.
 */
#include "Corvane/ui/CallBanner.h"

#include "Corvane/ui/Look.h"
#include "Corvane/ui/OneLineLabel.h"
#include "Corvane/ui/RunningTime.h"
#include "Corvane/ui/Stacks.h"
#include "Corvane/ui/Symbols.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>

namespace corvane::ui {

CallBanner::CallBanner(PhoneControls& phone, ScreenTime time, QWidget* parent)
    : QAbstractButton(parent)
    , m_phone(&phone)
    , m_time(std::move(time))
    , m_caller(new OneLineLabel)
    , m_layout(hstack(8, this))
    , m_phoneSymbol(new QLabel)
    , m_chevron(new QLabel)
{
    setAccessibleName(QStringLiteral("Back to the call"));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    const QFont font = textFont(TextStyle::callout, this->font(), QFont::DemiBold);
    setFont(font);
    m_layout->setContentsMargins(16, 9, 16, 9);
    m_phoneSymbol->setFixedSize(14, 14);
    m_layout->addWidget(m_phoneSymbol);
    m_layout->addWidget(m_caller);
    // Sized as 8 less the layout's own spacing, so that together with that spacing the gap after
    // the caller's name aims at 8 whatever spacing hstack gave the layout.
    m_layout->addSpacing(8 - m_layout->spacing());
    m_layout->addStretch(1);
    m_chevron->setFixedSize(10, 10);
    m_layout->addWidget(m_chevron);
    // Runs before follow() so the name and both symbols already carry the ink when the banner is
    // first shown.
    restyle();
    connect(&phone, &PhoneControls::changed, this, &CallBanner::follow);
    // Fills or hides the banner for a call the phone may already be showing, since changed() only
    // reports later changes.
    follow();
}

QString CallBanner::callerText(const PhoneControls::ShownCall& call)
{
    // The name wins only when it adds something: name "Ana" with number "201" gives "Ana", name
    // "201" with number "201" gives "201", and both empty falls through to "Unknown caller".
    const QString chosen = !call.name.isEmpty() && call.name != call.number ? call.name : call.number;
    return chosen.isEmpty() ? QStringLiteral("Unknown caller") : chosen;
}

QSize CallBanner::sizeHint() const
{
    return m_layout->sizeHint();
}

void CallBanner::follow()
{
    // m_phone is a QPointer, so once the phone object is gone this reads as no call and the banner
    // hides.
    const std::optional<PhoneControls::ShownCall> call = m_phone ? m_phone->call() : std::nullopt;
    setVisible(call.has_value());
    if (!call)
        return;
    m_caller->setText(callerText(*call));
    // The caller text above is refreshed on every change, but the state widget is rebuilt only
    // when one of these four fields differs.
    const bool sameState = m_shown && m_shown->id == call->id && m_shown->incoming == call->incoming
        && m_shown->ringing == call->ringing && m_shown->since == call->since;
    if (sameState)
        return;
    m_shown = call;
    retire(m_state);
    m_state = nullptr;
    // An outgoing or answered call without a start time gets no state widget, only the caller's
    // name.
    if (call->incoming && call->ringing)
        m_state = plainLabel(QStringLiteral("Incoming call"));
    else if (call->since)
        m_state = new RunningTime(RunningTime::Direction::since, *call->since, m_time);
    if (m_state) {
        // Recolours before insertion so the new label or running time appears in the ink straight
        // away.
        restyle();
        // count() - 1 places the state widget just before the chevron, after the stretch, so it
        // sits at the right edge.
        m_layout->insertWidget(m_layout->count() - 1, m_state);
        m_state->show();
    }
}

void CallBanner::restyle()
{
    m_ink = textOn(hue(Hue::green, palette()));
    m_phoneSymbol->setPixmap(symbol(u"phone.fill", m_ink).pixmap(m_phoneSymbol->size()));
    m_chevron->setPixmap(symbol(u"chevron.right", m_ink).pixmap(m_chevron->size()));
    setTextColor(m_caller, m_ink);
    if (auto* running = qobject_cast<RunningTime*>(m_state.data()))
        running->setFixedColor(m_ink);
    else if (m_state)
        setTextColor(m_state, m_ink);
}

void CallBanner::changeEvent(QEvent* event)
{
    QAbstractButton::changeEvent(event);
    // The green and the text on it follow a palette that changes after the banner was made.
    if (event->type() == QEvent::PaletteChange)
        restyle();
}

void CallBanner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QColor fill = hue(Hue::green, palette());
    if (isDown())
        fill = fill.darker(115);
    painter.fillRect(rect(), fill);
    if (hasFocus()) {
        QColor focus = m_ink;
        focus.setAlphaF(0.6);
        painter.setPen(QPen(focus, 1, Qt::DotLine));
        painter.drawRect(rect().adjusted(2, 2, -3, -3));
    }
}

} // namespace corvane::ui
