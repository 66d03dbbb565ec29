#include "Corvane/ui/VoicemailView.h"

#include "Corvane/ui/Badge.h"
#include "Corvane/ui/Buttons.h"
#include "Corvane/ui/Card.h"
#include "Corvane/ui/Look.h"
#include "Corvane/ui/MinutesSeconds.h"
#include "Corvane/ui/OneLineLabel.h"
#include "Corvane/ui/Question.h"
#include "Corvane/ui/Spinner.h"
#include "Corvane/ui/Stacks.h"
#include "Corvane/ui/Symbols.h"

#include "kit/DayAndTime.h"
#include "kit/Phonebook.h"

#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QTimeZone>
#include <QToolButton>

namespace corvane::ui {

namespace {

// Whether a message is still unheard: a blue dot, which keeps its place once heard.
class HeardDot final : public QWidget {
public:
    explicit HeardDot(bool heard, QWidget* parent = nullptr)
        : QWidget(parent)
        , m_heard(heard)
    {
        setFixedSize(8, 8);
        setAccessibleName(heard ? QStringLiteral("Heard") : QStringLiteral("New"));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (m_heard)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(hue(Hue::blue, palette()));
        painter.drawEllipse(QRectF(rect()));
    }

private:
    bool m_heard;
};

QColor withAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(alpha);
    return color;
}

const QString blockTitle = QStringLiteral("Block this caller?");
const QString blockMessage = QStringLiteral("Their calls to your extension will no longer ring. They will "
                                            "hear that the number does not accept calls. "
                                            "The rest of the office still gets their calls.");

} // namespace

VoicemailView::VoicemailView(Mailbox& mailbox, PhoneControls& phone, ScreenTime time, QWidget* parent)
    : RebuiltView(parent)
    , m_mailbox(mailbox)
    , m_phone(&phone)
    , m_time(std::move(time))
{
    for (auto changed : {&Mailbox::voicemailChanged, &Mailbox::playingChanged, &Mailbox::loadingChanged,
             &Mailbox::problemChanged, &Mailbox::noticeChanged})
        connect(&m_mailbox, changed, this, &VoicemailView::rebuild);
    connect(&phone, &PhoneControls::changed, this, &VoicemailView::rebuild);
    connect(&m_mailbox, &Mailbox::confirmingChanged, this, &VoicemailView::showConfirmation);
    connect(&m_mailbox, &Mailbox::blockingChanged, this, &VoicemailView::showBlockQuestion);
    rebuild();
    showConfirmation();
    showBlockQuestion();
}

VoicemailView::~VoicemailView() = default;

QString VoicemailView::length(qint64 seconds)
{
    return formatMinutesSeconds(double(seconds));
}

QString VoicemailView::callerLine(const kit::Voicemail::Message& message)
{
    const QString number = kit::Phonebook::displayNumber(message.fromNumber);
    if (!message.fromName.isEmpty() && !number.isEmpty())
        return message.fromName + QStringLiteral(" · ") + number;
    if (!message.fromName.isEmpty())
        return message.fromName;
    if (!number.isEmpty())
        return number;
    return QStringLiteral("Unknown caller");
}

bool VoicemailView::canCall() const
{
    return m_phone && m_phone->isReady() && !m_phone->hasCall();
}

QWidget* VoicemailView::build()
{
    const kit::Voicemail voicemail = m_mailbox.voicemail().value_or(kit::Voicemail());
    const QPalette& pal = palette();
    auto* content = new QWidget;
    QVBoxLayout* layout = vstack(8, content);

    QHBoxLayout* header = hstack(6);
    header->addWidget(plainLabel(QStringLiteral("Voicemail"), TextStyle::headline));
    if (voicemail.newCount >= 1) {
        auto* badge = new Badge(
            QString::number(voicemail.newCount) + QStringLiteral(" new"), hue(Hue::red, pal), Qt::white);
        setTextStyle(badge, TextStyle::footnote, QFont::DemiBold);
        header->addWidget(badge);
    }
    header->addStretch(1);
    layout->addLayout(header);

    if (const std::optional<QString> problem = m_mailbox.problem())
        layout->addWidget(wrappedLabel(*problem, hue(Hue::red, pal)));
    if (const std::optional<QString> notice = m_mailbox.notice())
        layout->addWidget(wrappedLabel(*notice, secondaryText(pal)));
    if (voicemail.messages.isEmpty())
        layout->addWidget(plainLabel(QStringLiteral("No messages."), TextStyle::body, tertiaryText(pal)));
    for (const kit::Voicemail::Message& message : voicemail.messages)
        layout->addWidget(card(message));
    return content;
}

QWidget* VoicemailView::card(const kit::Voicemail::Message& message)
{
    const QPalette& pal = palette();
    auto* card = new Card(10);
    QHBoxLayout* layout = hstack(10, card);
    layout->setContentsMargins(10, 7, 10, 7);

    QVBoxLayout* dotColumn = vstack(0);
    dotColumn->setContentsMargins(0, 7, 0, 0);
    dotColumn->addWidget(new HeardDot(message.heard));
    dotColumn->addStretch(1);

    QVBoxLayout* details = vstack(3);
    const auto line = [&details, &pal](const QString& text, TextStyle style, const QColor& color,
                          QFont::Weight weight = QFont::Normal) {
        auto* label = new OneLineLabel(text);
        setTextStyle(label, style, weight);
        setTextColor(label, color);
        details->addWidget(label);
    };
    line(callerLine(message), TextStyle::body, pal.color(QPalette::WindowText),
        message.heard ? QFont::Normal : QFont::DemiBold);
    if (message.shared) {
        const QColor tone = message.urgent ? hue(Hue::red, pal) : secondaryText(pal);
        auto* box = new Badge(message.box, withAlpha(tone, 0.15), tone);
        box->setPadding(6, 2);
        setTextStyle(box, TextStyle::caption, QFont::DemiBold);
        details->addWidget(box);
        if (message.claimedByMe)
            line(QStringLiteral("Claimed by you"), TextStyle::callout, secondaryText(pal));
    }
    line(QStringLiteral("Message length ") + length(message.seconds), TextStyle::callout, secondaryText(pal));
    const QTimeZone zone = QTimeZone::systemTimeZone();
    line(kit::DayAndTime::day(message.received, m_time.clock->wallNow(), zone, locale())
            + QStringLiteral(", ") + kit::DayAndTime::time(message.received, zone, locale()),
        TextStyle::callout, secondaryText(pal));

    QHBoxLayout* lead = hstack(10);
    lead->addLayout(dotColumn);
    lead->addLayout(details, 1);
    layout->addLayout(lead, 1);
    layout->addSpacing(4 - layout->spacing());
    layout->addWidget(playButton(message));

    QToolButton* more = symbolMenuButton(u"ellipsis", pal.color(QPalette::ButtonText), QStringLiteral("More"),
        QString(), actionsMenu(message), this);
    more->setAutoRaise(true);
    layout->addWidget(more);
    return card;
}

QWidget* VoicemailView::playButton(const kit::Voicemail::Message& message)
{
    const bool playing = m_mailbox.playing() == message.id;
    const QString name = playing ? QStringLiteral("Stop") : QStringLiteral("Play");
    const QColor tint = palette().color(QPalette::ButtonText);
    QToolButton* button = symbolButton(u"play.fill", tint, name, name, this);
    if (playing && m_mailbox.loading()) {
        button->setIcon(QIcon());
        QHBoxLayout* inside = hstack(0, button);
        inside->addWidget(new Spinner(12), 0, Qt::AlignCenter);
    } else if (playing) {
        button->setIcon(symbol(u"stop.fill", tint));
    }
    button->setFixedWidth(18 + 14);
    button->setEnabled(m_phone && !m_phone->hasCall());
    connect(button, &QToolButton::clicked, this, [this, message]() { m_mailbox.play(message); });
    return button;
}

QMenu* VoicemailView::actionsMenu(const kit::Voicemail::Message& message)
{
    const QColor tint = palette().color(QPalette::WindowText);
    auto* menu = new QMenu;
    const auto item = [this, menu, &tint](QStringView symbolName, const QString& text, auto effect) {
        QAction* action = menu->addAction(symbol(symbolName, tint), text);
        connect(action, &QAction::triggered, this, effect);
        return action;
    };
    if (!message.fromNumber.isEmpty()) {
        QAction* callBack = item(u"phone", QStringLiteral("Call back"), [this, message]() {
            m_mailbox.stopPlayback();
            if (m_phone)
                m_phone->dial(message.fromNumber, QString());
        });
        callBack->setEnabled(canCall());
    }
    if (message.heard)
        item(u"circle.fill", QStringLiteral("Mark as new"),
            [this, message]() { m_mailbox.setHeard(message, false); });
    else
        item(u"circle", QStringLiteral("Mark as heard"),
            [this, message]() { m_mailbox.setHeard(message, true); });
    if (message.shared) {
        if (message.claimedByMe) {
            item(u"hand.raised.slash", QStringLiteral("Unclaim"),
                [this, message]() { m_mailbox.claim(message, false, false); });
        } else {
            item(u"hand.raised", QStringLiteral("Claim"),
                [this, message]() { m_mailbox.claim(message, true, false); });
        }
    }
    menu->addSeparator();
    if (!message.shared && !message.fromNumber.isEmpty())
        item(u"nosign", QStringLiteral("Block caller…"),
            [this, message]() { m_mailbox.setBlocking(message); });
    QAction* remove = menu->addAction(symbol(u"trash", hue(Hue::red, palette())), QStringLiteral("Delete"));
    connect(remove, &QAction::triggered, this, [this, message]() { m_mailbox.remove(message, false); });
    return menu;
}

void VoicemailView::showConfirmation()
{
    const std::optional<Mailbox::Confirmation> pending = m_mailbox.confirming();
    if (m_confirmation && pending == m_asked)
        return;
    // A question no longer pending leaves the screen without an answer.
    if (Question* earlier = m_confirmation) {
        m_confirmation = nullptr;
        earlier->disconnect(this);
        earlier->hide();
        earlier->deleteLater();
    }
    m_asked = pending;
    if (!pending)
        return;

    const bool claim = pending->claim;
    auto* question
        = new Question(claim ? QStringLiteral("Claim this message?") : QStringLiteral("Delete this message?"),
            pending->question, claim ? QStringLiteral("Claim anyway") : QStringLiteral("Delete anyway"),
            !claim, this);
    m_confirmation = question;
    // The message as it was asked about: clearing the question below does not lose it.
    connect(
        question, &QDialog::finished, this, [this, question, message = pending->message, claim](int result) {
            m_confirmation = nullptr;
            question->deleteLater();
            if (result == QDialog::Accepted) {
                if (claim)
                    m_mailbox.claim(message, true, true);
                else
                    m_mailbox.remove(message, true);
            }
            m_mailbox.setConfirming(std::nullopt);
        });
    question->open();
}

void VoicemailView::showBlockQuestion()
{
    const bool asking = m_mailbox.blocking().has_value();
    if (asking == bool(m_blockQuestion))
        return;
    if (!asking) {
        Question* earlier = m_blockQuestion;
        m_blockQuestion = nullptr;
        earlier->disconnect(this);
        earlier->hide();
        earlier->deleteLater();
        return;
    }
    auto* question = new Question(blockTitle, blockMessage, QStringLiteral("Block"), true, this);
    m_blockQuestion = question;
    connect(question, &QDialog::finished, this, [this, question](int result) {
        m_blockQuestion = nullptr;
        question->deleteLater();
        if (result == QDialog::Accepted) {
            if (const std::optional<kit::Voicemail::Message> message = m_mailbox.blocking())
                m_mailbox.block(*message);
        }
        m_mailbox.setBlocking(std::nullopt);
    });
    question->open();
}

} // namespace corvane::ui
