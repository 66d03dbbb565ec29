#pragma once

#include "Corvane/ui/PhoneControls.h"
#include "Corvane/ui/Question.h"
#include "Corvane/ui/RebuiltView.h"
#include "Corvane/ui/ScreenTime.h"

#include "Corvane/office/Mailbox.h"

#include "kit/Voicemail.h"

#include <QPointer>

class QMenu;

namespace corvane::ui {

// The extension's voicemail: a header with the count of new messages, the mailbox's last problem and
// notice, and a card per message with play/stop and a menu (call back, heard or new, claim or unclaim,
// block the caller, delete). It puts the mailbox's two questions to the user: the server's request to
// confirm a claim or a delete, and whether to block a caller; closing either clears it in the mailbox.
//
// It shows the mailbox's current reply (an empty one while there is none; the screens that embed it
// show it only for an extension with a mailbox). Main thread only.
class VoicemailView final : public RebuiltView {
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
    QWidget* build() override;

private:
    QWidget* card(const kit::Voicemail::Message& message);
    QWidget* playButton(const kit::Voicemail::Message& message);
    QMenu* actionsMenu(const kit::Voicemail::Message& message);
    void showConfirmation();
    void showBlockQuestion();

    Mailbox& m_mailbox;
    QPointer<PhoneControls> m_phone;
    ScreenTime m_time;
    QPointer<Question> m_confirmation;
    // The question m_confirmation asks.
    std::optional<Mailbox::Confirmation> m_asked;
    QPointer<Question> m_blockQuestion;
};

} // namespace corvane::ui
