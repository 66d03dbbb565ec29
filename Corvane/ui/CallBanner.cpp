#include "Corvane/ui/CallBanner.h"

#include "Corvane/ui/Look.h"
#include "Corvane/ui/OneLineLabel.h"
#include "Corvane/ui/RunningTime.h"
#include "Corvane/ui/Stacks.h"

#include <QLabel>
#include <QPainter>

namespace corvane::ui {

CallBanner::CallBanner(PhoneControls& phone, ScreenTime time, QWidget* parent)
    : QAbstractButton(parent)
    , m_phone(&phone)
    , m_time(std::move(time))
    , m_caller(new OneLineLabel)
    , m_layout(hstack(8, this))
{
    setAccessibleName(QStringLiteral("Back to the call"));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    const QFont font = textFont(TextStyle::callout, this->font(), QFont::DemiBold);
    setFont(font);
    m_layout->setContentsMargins(16, 9, 16, 9);
    m_layout->addWidget(symbolLabel(u"phone.fill", Qt::white, 14));
    setTextColor(m_caller, Qt::white);
    m_layout->addWidget(m_caller);
    m_layout->addSpacing(8 - m_layout->spacing());
    m_layout->addStretch(1);
    m_layout->addWidget(symbolLabel(u"chevron.right", Qt::white, 10));
    connect(&phone, &PhoneControls::changed, this, &CallBanner::follow);
    follow();
}

QString CallBanner::callerText(const PhoneControls::ShownCall& call)
{
    const QString chosen = !call.name.isEmpty() && call.name != call.number ? call.name : call.number;
    return chosen.isEmpty() ? QStringLiteral("Unknown caller") : chosen;
}

QSize CallBanner::sizeHint() const
{
    return m_layout->sizeHint();
}

void CallBanner::follow()
{
    const std::optional<PhoneControls::ShownCall> call = m_phone ? m_phone->call() : std::nullopt;
    setVisible(call.has_value());
    if (!call)
        return;
    m_caller->setText(callerText(*call));
    const bool sameState = m_shown && m_shown->id == call->id && m_shown->incoming == call->incoming
        && m_shown->ringing == call->ringing && m_shown->since == call->since;
    if (sameState)
        return;
    m_shown = call;
    delete m_state;
    m_state = nullptr;
    if (call->incoming && call->ringing) {
        m_state = plainLabel(QStringLiteral("Incoming call"));
        setTextColor(m_state, Qt::white);
    } else if (call->since) {
        auto* running = new RunningTime(RunningTime::Direction::since, *call->since, m_time);
        running->setFixedColor(Qt::white);
        m_state = running;
    }
    if (m_state) {
        m_layout->insertWidget(m_layout->count() - 1, m_state);
        m_state->show();
    }
}

void CallBanner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QColor fill = hue(Hue::green, palette());
    if (isDown())
        fill = fill.darker(115);
    painter.fillRect(rect(), fill);
    if (hasFocus()) {
        painter.setPen(QPen(QColor(255, 255, 255, 160), 1, Qt::DotLine));
        painter.drawRect(rect().adjusted(2, 2, -3, -3));
    }
}

} // namespace corvane::ui
