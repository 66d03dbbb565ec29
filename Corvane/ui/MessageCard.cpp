/*
 * Shows one voicemail message as a card: an unheard dot, caller line, box badge, claimed, length
 * and date lines, a play button with a loading spinner, and a More menu. User actions only emit
 * signals, such as playWanted, heardWanted and claimWanted; the owner feeds state back through
 * setMessage, setPlayback and setPhone. setMessage calls restyle only when heard, claim or urgency
 * changed. restyle also runs on palette changes, and a locale change re-formats the date.
 */
#include "Corvane/ui/MessageCard.h"

#include "Corvane/ui/Badge.h"
#include "Corvane/ui/Buttons.h"
#include "Corvane/ui/CallKey.h"
#include "Corvane/ui/Look.h"
#include "Corvane/ui/Mark.h"
#include "Corvane/ui/MinutesSeconds.h"
#include "Corvane/ui/OneLineLabel.h"
#include "Corvane/ui/Spinner.h"
#include "Corvane/ui/Stacks.h"
#include "Corvane/ui/Symbols.h"

#include "kit/DayAndTime.h"
#include "kit/Phonebook.h"

#include <QEvent>
#include <QMenu>
#include <QTimeZone>

namespace corvane::ui {

QString MessageCard::callerLine(const kit::Voicemail::Message& message)
{
    const QString number = kit::Phonebook::displayNumber(message.fromNumber);
    // A name and a number give "name · number"; either one alone is shown as it is; neither gives
    // "Unknown caller".
    if (!message.fromName.isEmpty() && !number.isEmpty())
        return message.fromName + QStringLiteral(" · ") + number;
    if (!message.fromName.isEmpty())
        return message.fromName;
    if (!number.isEmpty())
        return number;
    return QStringLiteral("Unknown caller");
}

MessageCard::MessageCard(const kit::Voicemail::Message& message, ScreenTime time, QWidget* parent)
    : Card(10, parent)
    , m_time(std::move(time))
    , m_dot(new Mark({Mark::Shape::disc, Hue::blue}))
    , m_caller(new OneLineLabel)
    , m_box(new Badge({}, {}, {}))
    , m_claimed(new OneLineLabel(QStringLiteral("Claimed by you")))
    , m_length(new OneLineLabel)
    , m_date(new OneLineLabel)
    , m_play(symbolButton(u"play.fill", {}, {}, this))
    , m_spinner(new Spinner(12))
    , m_more(nullptr)
{
    QHBoxLayout* layout = hstack(10, this);
    layout->setContentsMargins(10, 7, 10, 7);

    // Whether the message is still unheard; once heard the dot goes but keeps its place.
    m_dot->setFixedSize(8, 8);
    QSizePolicy keepsPlace = m_dot->sizePolicy();
    // Retaining size when hidden keeps the caller's text aligned whether or not the dot shows.
    keepsPlace.setRetainSizeWhenHidden(true);
    m_dot->setSizePolicy(keepsPlace);
    QVBoxLayout* dotColumn = vstack(0);
    dotColumn->setContentsMargins(0, 7, 0, 0);
    dotColumn->addWidget(m_dot);
    dotColumn->addStretch(1);

    QVBoxLayout* details = vstack(3);
    setTextStyle(m_caller, TextStyle::body);
    details->addWidget(m_caller);
    m_box->setPadding(6, 2);
    setTextStyle(m_box, TextStyle::caption, QFont::DemiBold);
    details->addWidget(m_box, 0, Qt::AlignLeft);
    for (OneLineLabel* line : {m_claimed, m_length, m_date}) {
        setTextStyle(line, TextStyle::callout);
        details->addWidget(line);
    }

    QHBoxLayout* lead = hstack(10);
    lead->addLayout(dotColumn);
    lead->addLayout(details, 1);
    layout->addLayout(lead, 1);
    layout->addSpacing(4 - layout->spacing());

    // The spinner is laid out inside the play button itself and stands in for the symbol while
    // loading.
    QHBoxLayout* inside = hstack(0, m_play);
    inside->addWidget(m_spinner, 0, Qt::AlignCenter);
    m_spinner->hide();
    connect(m_play, &CallKey::clicked, this, &MessageCard::playWanted);
    layout->addWidget(m_play);

    auto* menu = new QMenu;
    m_callBack = menu->addAction(QStringLiteral("Call back"), this, &MessageCard::callBackWanted);
    // Both lambdas read m_message at click time and emit the opposite of its current state.
    m_heard = menu->addAction(QString(), this, [this]() { Q_EMIT heardWanted(!m_message.heard); });
    m_claim = menu->addAction(QString(), this, [this]() { Q_EMIT claimWanted(!m_message.claimedByMe); });
    menu->addSeparator();
    m_block = menu->addAction(QStringLiteral("Block caller…"), this, &MessageCard::blockWanted);
    m_delete = menu->addAction(QStringLiteral("Delete"), this, &MessageCard::deleteWanted);
    m_more = symbolMenuButton(u"ellipsis", QStringLiteral("More"), QString(), menu, this);
    layout->addWidget(m_more);

    setMessage(message);
    setPlayback(Playback::none);
    restyle();
}

MessageCard::~MessageCard() = default;

void MessageCard::setMessage(const kit::Voicemail::Message& message)
{
    // This is compared before m_message is overwritten, so restyle runs only when a colour-bearing
    // field actually changes.
    const bool restyled = message.heard != m_message.heard || message.claimedByMe != m_message.claimedByMe
        || message.urgent != m_message.urgent;
    m_message = message;
    m_dot->setVisible(!message.heard);
    m_dot->setAccessibleName(message.heard ? QStringLiteral("Heard") : QStringLiteral("New"));
    m_caller->setText(callerLine(message));
    setTextStyle(m_caller, TextStyle::body, message.heard ? QFont::Normal : QFont::DemiBold);
    m_box->setText(message.box);
    // The box badge shows only for shared messages, and "Claimed by you" only for shared messages
    // this user claimed.
    m_box->setVisible(message.shared);
    m_claimed->setVisible(message.shared && message.claimedByMe);
    m_length->setText(QStringLiteral("Message length ") + formatMinutesSeconds(double(message.seconds)));
    showDate();

    // Call back needs a number; block is offered only for a message that is not shared and has a
    // number.
    m_callBack->setVisible(!message.fromNumber.isEmpty());
    m_heard->setText(message.heard ? QStringLiteral("Mark as new") : QStringLiteral("Mark as heard"));
    m_claim->setVisible(message.shared);
    m_claim->setText(message.claimedByMe ? QStringLiteral("Unclaim") : QStringLiteral("Claim"));
    m_block->setVisible(!message.shared && !message.fromNumber.isEmpty());
    if (restyled)
        restyle();
}

void MessageCard::showDate()
{
    const QTimeZone zone = QTimeZone::systemTimeZone();
    // The day is worked out against the injected clock's wall time, in the system time zone and
    // the widget's locale.
    m_date->setText(kit::DayAndTime::day(m_message.received, m_time.clock->wallNow(), zone, locale())
        + QStringLiteral(", ") + kit::DayAndTime::time(m_message.received, zone, locale()));
}

void MessageCard::setPlayback(Playback playback)
{
    const bool playing = playback != Playback::none;
    const QString name = playing ? QStringLiteral("Stop") : QStringLiteral("Play");
    m_play->setAccessibleName(name);
    setPlainToolTip(m_play, name);
    // While loading, the symbol is empty and the spinner shows in its place.
    m_play->setSymbol(playback == Playback::loading ? QString()
            : playing                               ? QStringLiteral("stop.fill")
                                                    : QStringLiteral("play.fill"));
    m_spinner->setVisible(playback == Playback::loading);
}

void MessageCard::setPhone(bool canPlay, bool canCall)
{
    m_play->setEnabled(canPlay);
    m_callBack->setEnabled(canCall);
}

void MessageCard::changeEvent(QEvent* event)
{
    Card::changeEvent(event);
    // A palette change recolours the card; a locale change re-formats the date.
    if (event->type() == QEvent::PaletteChange)
        restyle();
    else if (event->type() == QEvent::LocaleChange)
        showDate();
}

void MessageCard::restyle()
{
    const QPalette& pal = palette();
    const QColor secondary = secondaryText(pal);
    setTextColor(m_caller, pal.color(QPalette::WindowText));
    // An urgent message turns the box badge red; its fill is the same tone at 15% opacity.
    const QColor tone = m_message.urgent ? hue(Hue::red, pal) : secondary;
    m_box->setFill(withAlpha(tone, 0.15));
    setTextColor(m_box, tone);
    for (OneLineLabel* line : {m_claimed, m_length, m_date})
        setTextColor(line, secondary);
    const QColor tint = pal.color(QPalette::WindowText);
    m_callBack->setIcon(symbol(u"phone", tint));
    m_heard->setIcon(symbol(m_message.heard ? u"circle.fill" : u"circle", tint));
    m_claim->setIcon(symbol(m_message.claimedByMe ? u"hand.raised.slash" : u"hand.raised", tint));
    m_block->setIcon(symbol(u"nosign", tint));
    // Delete alone takes red, which is worked out afresh from the palette.
    m_delete->setIcon(symbol(u"trash", hue(Hue::red, pal)));
}

} // namespace corvane::ui
