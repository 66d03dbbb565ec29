/*
 * Shows one colleague's console entry as a card that is built once and then refreshed by setPerson
 * and setPhone. setPerson fills the labels, tooltips and accessible names from the entry, setPhone
 * records what the phone allows, and both end in showButtons, which picks between the call button
 * and the transfer menu. Colours and icons taken from the palette are set in restyle, which runs
 * at construction and again on each palette change.
 */
#include "Corvane/ui/PersonCard.h"

#include "Corvane/ui/Buttons.h"
#include "Corvane/ui/CallKey.h"
#include "Corvane/ui/Look.h"
#include "Corvane/ui/OneLineLabel.h"
#include "Corvane/ui/Stacks.h"
#include "Corvane/ui/Symbols.h"

#include <QEvent>
#include <QLabel>
#include <QMenu>

namespace corvane::ui {

namespace {

constexpr int presenceSide = 10;
constexpr int appSide = 14;
constexpr int envelopeSide = 12;

} // namespace

Mark::Look PersonCard::presence(const QString& kind)
{
    using Shape = Mark::Shape;
    struct Known {
        QStringView kind;
        Mark::Look look;
    };
    // Matched exactly and case-sensitively against the presence word; the first matching entry
    // wins.
    static constexpr Known known[] = {
        {u"available", {Shape::disc, Hue::green}},
        {u"oncall", {Shape::disc, Hue::red}},
        {u"held", {Shape::disc, Hue::orange}},
        {u"ringing", {Shape::disc, Hue::yellow}},
        {u"dnd", {Shape::moon, Hue::purple}},
        {u"offline", {Shape::disc, Hue::gray}},
    };
    for (const Known& k : known) {
        if (k.kind == kind)
            return k.look;
    }
    // Any other word, the empty one included, gets the gray outline.
    return {Shape::ring, Hue::gray};
}

PersonCard::PersonCard(const kit::Console::Person& person, Phone phone, QWidget* parent)
    : Card(10, parent)
    , m_phone(phone)
    , m_light(new Mark(presence(person.kind)))
    , m_number(plainLabel({}, TextStyle::body, {}, QFont::DemiBold))
    , m_name(new OneLineLabel)
    , m_app(new QLabel)
    , m_detail(plainLabel({}, TextStyle::callout))
    , m_messages(new QWidget)
    , m_envelope(new QLabel)
    , m_messageCount(plainLabel({}, TextStyle::footnote))
    , m_call(symbolButton(u"phone.fill", {}, {}, this))
    , m_transfer(nullptr)
{
    QHBoxLayout* layout = hstack(8, this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setAlignment(Qt::AlignTop);

    QVBoxLayout* lightColumn = vstack(0);
    lightColumn->setContentsMargins(0, 5, 0, 0);
    m_light->setFixedSize(presenceSide, presenceSide);
    lightColumn->addWidget(m_light);
    lightColumn->addStretch(1);
    layout->addLayout(lightColumn);

    QVBoxLayout* lines = vstack(2);
    QHBoxLayout* title = hstack(6);
    title->addWidget(m_number);
    title->addWidget(m_name);
    m_app->setFixedSize(appSide, appSide);
    setPlainToolTip(m_app, QStringLiteral("Their softphone app is online"));
    m_app->setAccessibleName(QStringLiteral("Softphone online"));
    title->addWidget(m_app);
    title->addStretch(1);
    lines->addLayout(title);
    m_detail->setWordWrap(true);
    lines->addWidget(m_detail);
    QHBoxLayout* messages = hstack(4, m_messages);
    m_envelope->setFixedSize(envelopeSide, envelopeSide);
    messages->addWidget(m_envelope);
    messages->addWidget(m_messageCount);
    messages->addStretch(1);
    lines->addWidget(m_messages);
    layout->addLayout(lines, 1);
    layout->addSpacing(4 - layout->spacing());

    // Both actions emit transferWanted, with askFirst false for "Transfer now" and true for "Ask
    // first".
    auto* transferMenu = new QMenu;
    connect(transferMenu->addAction(QStringLiteral("Transfer now")), &QAction::triggered, this,
        [this]() { Q_EMIT transferWanted(false); });
    connect(transferMenu->addAction(QStringLiteral("Ask first")), &QAction::triggered, this,
        [this]() { Q_EMIT transferWanted(true); });
    m_transfer = symbolMenuButton(u"arrowshape.turn.up.right.fill", {}, {}, transferMenu, this);
    connect(m_call, &CallKey::clicked, this, &PersonCard::callWanted);
    layout->addWidget(m_call, 0, Qt::AlignTop);
    layout->addWidget(m_transfer, 0, Qt::AlignTop);

    // Runs only after both buttons exist, since setPerson ends in showButtons.
    setPerson(person);
    restyle();
}

void PersonCard::setPerson(const kit::Console::Person& person)
{
    m_person = person;
    m_light->setLook(presence(person.kind));
    m_number->setText(person.number);
    m_name->setText(person.name);
    // Compared with true, so the app icon shows only when the entry's app value is true.
    m_app->setVisible(person.app == true);
    m_detail->setText(person.detail);
    m_detail->setVisible(!person.detail.isEmpty());
    m_messageCount->setText(QString::number(person.newMessages) + QStringLiteral(" new"));
    // The message line shows for one or more new messages; zero hides it.
    m_messages->setVisible(person.newMessages >= 1);
    const QString call = QStringLiteral("Call ") + person.number;
    m_call->setAccessibleName(call);
    setPlainToolTip(m_call, call);
    const QString transfer = QStringLiteral("Transfer your call to ") + person.number;
    m_transfer->setAccessibleName(transfer);
    setPlainToolTip(m_transfer, transfer);
    showButtons();
}

void PersonCard::setPhone(Phone phone)
{
    // An unchanged Phone does nothing, so repeated updates leave the buttons alone.
    if (phone == m_phone)
        return;
    m_phone = phone;
    showButtons();
}

void PersonCard::showButtons()
{
    // The user's own card shows neither button. Otherwise exactly one shows: with canTransfer
    // false the call button, enabled only when canCall holds; with canTransfer true the transfer
    // menu. For example, canTransfer true and canCall false shows the transfer menu and hides the
    // call button.
    m_call->setVisible(!m_person.me && !m_phone.canTransfer);
    m_call->setEnabled(m_phone.canCall);
    m_transfer->setVisible(!m_person.me && m_phone.canTransfer);
}

void PersonCard::changeEvent(QEvent* event)
{
    Card::changeEvent(event);
    // The icons are pixmaps tinted with palette colours, so a palette change has to redraw them.
    if (event->type() == QEvent::PaletteChange)
        restyle();
}

void PersonCard::restyle()
{
    const QPalette& pal = palette();
    m_app->setPixmap(symbol(u"laptopcomputer.and.iphone", hue(Hue::green, pal)).pixmap(appSide, appSide));
    m_envelope->setPixmap(symbol(u"envelope.fill", secondaryText(pal)).pixmap(envelopeSide, envelopeSide));
    setTextColor(m_detail, secondaryText(pal));
    setTextColor(m_messageCount, secondaryText(pal));
    // Two lines of what they are doing at most.
    m_detail->setMaximumHeight(2 * m_detail->fontMetrics().lineSpacing());
}

} // namespace corvane::ui
