/*
 * Builds the voicemail screen once in the constructor and wires each Mailbox and PhoneControls
 * signal to a show method that refreshes only its own part of the screen. showVoicemail rebuilds
 * the message cards and then runs showPlayback and showPhone, so new cards pick up the current
 * playback and phone state. Each card action calls the mailbox directly. The two questions are
 * dialogs opened with open(); when one finishes, its handler carries out an accepted action and
 * then clears that question in the mailbox. A palette change recolours the labels and the badge.
 */
#include "Corvane/ui/VoicemailView.h"

#include "Corvane/ui/Badge.h"
#include "Corvane/ui/Look.h"
#include "Corvane/ui/MinutesSeconds.h"
#include "Corvane/ui/Question.h"
#include "Corvane/ui/Stacks.h"

#include <QEvent>
#include <QLabel>

namespace corvane::ui {

namespace {

const QString blockTitle = QStringLiteral("Block this caller?");
const QString blockMessage = QStringLiteral("Their calls to your extension will no longer ring. They will "
                                            "hear that the number does not accept calls. "
                                            "The rest of the office still gets their calls.");

} // namespace

VoicemailView::VoicemailView(Mailbox& mailbox, PhoneControls& phone, ScreenTime time, QWidget* parent)
    : QWidget(parent)
    , m_mailbox(mailbox)
    , m_phone(&phone)
    , m_time(std::move(time))
    , m_newCount(new Badge({}, {}, Qt::white))
    , m_problem(wrappedLabel({}))
    , m_notice(wrappedLabel({}))
    , m_noMessages(plainLabel(QStringLiteral("No messages."), TextStyle::body))
    , m_list(new QWidget)
{
    QVBoxLayout* layout = vstack(8, this);
    QHBoxLayout* header = hstack(6);
    header->addWidget(plainLabel(QStringLiteral("Voicemail"), TextStyle::headline));
    setTextStyle(m_newCount, TextStyle::footnote, QFont::DemiBold);
    header->addWidget(m_newCount);
    header->addStretch(1);
    layout->addLayout(header);
    layout->addWidget(m_problem);
    layout->addWidget(m_notice);
    layout->addWidget(m_noMessages);
    layout->addWidget(m_list);
    // makeCard creates every card, so each card gets the same action connections. The second
    // function runs for kept cards too, so their relative dates are recomputed on each refresh.
    m_cards = std::make_unique<Cards>(
        vstack(8, m_list), [this](const kit::Voicemail::Message& message) { return makeCard(message); },
        // Always shown again: the date reads "Today" or "Yesterday" as of now.
        [](MessageCard& card, const kit::Voicemail::Message& message) { card.setMessage(message); });

    // Both signals change only which card shows playing or loading, so both go to showPlayback,
    // which recomputes that state for every card.
    for (auto changed : {&Mailbox::playingChanged, &Mailbox::loadingChanged})
        connect(&m_mailbox, changed, this, &VoicemailView::showPlayback);
    connect(&m_mailbox, &Mailbox::voicemailChanged, this, &VoicemailView::showVoicemail);
    connect(&m_mailbox, &Mailbox::problemChanged, this, &VoicemailView::showProblem);
    connect(&m_mailbox, &Mailbox::noticeChanged, this, &VoicemailView::showNotice);
    connect(&phone, &PhoneControls::changed, this, &VoicemailView::showPhone);
    connect(&m_mailbox, &Mailbox::confirmingChanged, this, &VoicemailView::showConfirmation);
    connect(&m_mailbox, &Mailbox::blockingChanged, this, &VoicemailView::showBlockQuestion);
    // The signals report only later changes, so the current state is shown once here.
    // showVoicemail also runs showPlayback and showPhone, which therefore need no call of their
    // own.
    restyle();
    showProblem();
    showNotice();
    showVoicemail();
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
    return MessageCard::callerLine(message);
}

bool VoicemailView::canCall() const
{
    // m_phone is a QPointer, so once the PhoneControls is destroyed this returns false instead of
    // reaching a deleted object.
    return m_phone && m_phone->isReady() && !m_phone->hasCall();
}

MessageCard* VoicemailView::makeCard(const kit::Voicemail::Message& message)
{
    auto* card = new MessageCard(message, m_time);
    // Each action takes the message as the card shows it when the action is chosen.
    connect(card, &MessageCard::playWanted, this, [this, card]() { m_mailbox.play(card->message()); });
    connect(card, &MessageCard::callBackWanted, this, [this, card]() {
        // Any message that is playing is stopped before the number is dialled.
        m_mailbox.stopPlayback();
        if (m_phone)
            m_phone->dial(card->message().fromNumber, QString());
    });
    connect(card, &MessageCard::heardWanted, this,
        [this, card](bool heard) { m_mailbox.setHeard(card->message(), heard); });
    // The last argument is false here; the handler for an accepted confirmation question calls
    // claim and remove again with true.
    connect(card, &MessageCard::claimWanted, this,
        [this, card](bool claimed) { m_mailbox.claim(card->message(), claimed, false); });
    connect(
        card, &MessageCard::blockWanted, this, [this, card]() { m_mailbox.setBlocking(card->message()); });
    connect(
        card, &MessageCard::deleteWanted, this, [this, card]() { m_mailbox.remove(card->message(), false); });
    return card;
}

void VoicemailView::showVoicemail()
{
    // While the mailbox has no reply, a default-constructed Voicemail is shown, so the empty-list
    // label appears and the card list is hidden.
    const kit::Voicemail voicemail = m_mailbox.voicemail().value_or(kit::Voicemail());
    m_newCount->setText(QString::number(voicemail.newCount) + QStringLiteral(" new"));
    // The badge shows only from one new message up: newCount 3 reads "3 new", and 0 hides it.
    m_newCount->setVisible(voicemail.newCount >= 1);
    m_noMessages->setVisible(voicemail.messages.isEmpty());
    m_list->setVisible(!voicemail.messages.isEmpty());
    m_cards->show(voicemail.messages);
    showPlayback();
    showPhone();
}

void VoicemailView::showPlayback()
{
    const std::optional<QString> playing = m_mailbox.playing();
    for (MessageCard* card : m_cards->rows()) {
        // The optional equals the id only when something is playing and it is this message, so
        // while nothing plays every card gets none.
        const bool thisOne = playing == card->message().id;
        card->setPlayback(!thisOne    ? MessageCard::Playback::none
                : m_mailbox.loading() ? MessageCard::Playback::loading
                                      : MessageCard::Playback::playing);
    }
}

void VoicemailView::showPhone()
{
    // Playing only needs the phone to exist and have no call. Calling back through canCall also
    // needs isReady, so a phone that is not ready still lets messages play.
    const bool canPlay = m_phone && !m_phone->hasCall();
    for (MessageCard* card : m_cards->rows())
        card->setPhone(canPlay, canCall());
}

void VoicemailView::showProblem()
{
    const std::optional<QString> problem = m_mailbox.problem();
    m_problem->setText(problem.value_or(QString()));
    // An empty optional clears the label and hides it, so an old problem does not stay on screen.
    m_problem->setVisible(problem.has_value());
}

void VoicemailView::showNotice()
{
    const std::optional<QString> notice = m_mailbox.notice();
    m_notice->setText(notice.value_or(QString()));
    m_notice->setVisible(notice.has_value());
}

void VoicemailView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The colours are set from the palette at the time they are applied, so they are set again
    // when the palette changes, for example on a switch to a dark theme.
    if (event->type() == QEvent::PaletteChange)
        restyle();
}

void VoicemailView::restyle()
{
    const QPalette& pal = palette();
    m_newCount->setFill(hue(Hue::red, pal));
    setTextColor(m_problem, hue(Hue::red, pal));
    setTextColor(m_notice, secondaryText(pal));
    setTextColor(m_noMessages, tertiaryText(pal));
}

void VoicemailView::showConfirmation()
{
    const std::optional<Mailbox::Confirmation> pending = m_mailbox.confirming();
    // If the same confirmation is already on screen, the open dialog is left as it is rather than
    // reopened.
    if (m_confirmation && pending == m_asked)
        return;
    // A question no longer pending leaves the screen without an answer.
    if (Question* earlier = m_confirmation) {
        m_confirmation = nullptr;
        // Disconnecting first keeps anything the dialog emits while it is retired from reaching
        // the finished handler, which would act on the message and clear the confirmation.
        earlier->disconnect(this);
        retire(earlier);
    }
    // Recorded so that the next confirmingChanged can tell whether it is still the same question.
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
            // The dialog is deleted later, not at once, because this handler runs inside the
            // dialog's own finished signal.
            m_confirmation = nullptr;
            question->deleteLater();
            if (result == QDialog::Accepted) {
                if (claim)
                    m_mailbox.claim(message, true, true);
                else
                    m_mailbox.remove(message, true);
            }
            // Every answer, including closing the dialog, ends the confirmation in the mailbox.
            m_mailbox.setConfirming(std::nullopt);
        });
    question->open();
}

void VoicemailView::showBlockQuestion()
{
    const bool asking = m_mailbox.blocking().has_value();
    // Nothing changes when the dialog's presence already matches the mailbox, so a new blocking
    // request while a question is open keeps the open dialog.
    if (asking == bool(m_blockQuestion))
        return;
    if (!asking) {
        Question* earlier = m_blockQuestion;
        m_blockQuestion = nullptr;
        earlier->disconnect(this);
        retire(earlier);
        return;
    }
    auto* question = new Question(blockTitle, blockMessage, QStringLiteral("Block"), true, this);
    m_blockQuestion = question;
    connect(question, &QDialog::finished, this, [this, question](int result) {
        m_blockQuestion = nullptr;
        question->deleteLater();
        if (result == QDialog::Accepted) {
            // The message is read when the user answers, not when the question opens, so the
            // caller blocked is the one the mailbox holds then. If blocking was cleared in the
            // meantime, nobody is blocked.
            if (const std::optional<kit::Voicemail::Message> message = m_mailbox.blocking())
                m_mailbox.block(*message);
        }
        m_mailbox.setBlocking(std::nullopt);
    });
    question->open();
}

} // namespace corvane::ui
