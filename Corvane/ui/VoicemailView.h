#pragma once

#include "Corvane/ui/KeyedRows.h"
#include "Corvane/ui/MessageCard.h"
#include "Corvane/ui/PhoneControls.h"
#include "Corvane/ui/Question.h"
#include "Corvane/ui/ScreenTime.h"

#include "Corvane/office/Mailbox.h"

#include "kit/Voicemail.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class QLabel;

namespace corvane::ui {

class Badge;

// The extension's voicemail: a header with the count of new messages, the mailbox's last problem and
// notice, and a card per message with play/stop and a menu (call back, heard or new, claim or unclaim,
// block the caller, delete). It puts the mailbox's two questions to the user: the server's request to
// confirm a claim or a delete, and whether to block a caller; closing either clears it in the mailbox.
//
// It shows the mailbox's current reply (an empty one while there is none; the screens that embed it
// show it only for an extension with a mailbox), and follows the mailbox and the phone in place: a
// message's card stays the same widget while the message stays (its open menu stays open). Main
// thread only.
class VoicemailView final : public QWidget {
    Q_OBJECT
public:
    VoicemailView(Mailbox& mailbox, PhoneControls& phone, ScreenTime time = {}, QWidget* parent = nullptr);
    ~VoicemailView() override;

    // A length in whole seconds as minutes and seconds ("1:05"); a negative length is "0:00".
    static QString length(qint64 seconds);
    // Who left the message: name and number, either one, or "Unknown caller".
    static QString callerLine(const kit::Voicemail::Message& message);

    // The phone is ready and shows no call.
    bool canCall() const;

    // The questions on screen; null while none is.
    Question* confirmation() const { return m_confirmation; }
    Question* blockQuestion() const { return m_blockQuestion; }

protected:
    void changeEvent(QEvent* event) override;

private:
    using Cards = KeyedRows<MessageCard, kit::Voicemail::Message>;

    MessageCard* makeCard(const kit::Voicemail::Message& message);
    void showVoicemail();
    void showPlayback();
    void showPhone();
    void showProblem();
    void showNotice();
    void restyle();
    void showConfirmation();
    void showBlockQuestion();

    Mailbox& m_mailbox;
    QPointer<PhoneControls> m_phone;
    ScreenTime m_time;
    Badge* m_newCount;
    QLabel* m_problem;
    QLabel* m_notice;
    QLabel* m_noMessages;
    QWidget* m_list;
    std::unique_ptr<Cards> m_cards;
    QPointer<Question> m_confirmation;
    // The question m_confirmation asks.
    std::optional<Mailbox::Confirmation> m_asked;
    QPointer<Question> m_blockQuestion;
};

} // namespace corvane::ui
