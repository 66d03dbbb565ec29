#pragma once

#include "Corvane/ui/Card.h"
#include "Corvane/ui/ScreenTime.h"

#include "kit/Voicemail.h"

class QAction;
class QMenu;

namespace corvane::ui {

class Badge;
class CallKey;
class Mark;
class OneLineLabel;
class Spinner;

// One voicemail message, updated in place as the message and its playback change: whether it is new,
// who left it, its shared box, its length and when it came; a play/stop button, and a menu of what
// can be done with it (call back, heard or new, claim or unclaim, block the caller, delete). The menu
// follows the message while it is open.
class MessageCard final : public Card {
    Q_OBJECT
public:
    enum class Playback { none, loading, playing };

    MessageCard(const kit::Voicemail::Message& message, ScreenTime time, QWidget* parent = nullptr);
    ~MessageCard() override;

    // Who left the message: name and number, either one, or "Unknown caller".
    static QString callerLine(const kit::Voicemail::Message& message);

    const kit::Voicemail::Message& message() const { return m_message; }
    // Shows `message`, and its date as of now.
    void setMessage(const kit::Voicemail::Message& message);
    void setPlayback(Playback playback);
    // Play works while the phone shows no call; "Call back" while it is also ready.
    void setPhone(bool canPlay, bool canCall);

    // The play/stop button and the menu's button.
    CallKey* playButton() const { return m_play; }
    CallKey* menuButton() const { return m_more; }

Q_SIGNALS:
    void playWanted();
    void callBackWanted();
    void heardWanted(bool heard);
    void claimWanted(bool claimed);
    void blockWanted();
    void deleteWanted();

protected:
    void changeEvent(QEvent* event) override;

private:
    // Colours and symbols for the palette and the message.
    void restyle();
    void showDate();

    kit::Voicemail::Message m_message;
    ScreenTime m_time;
    Mark* m_dot;
    OneLineLabel* m_caller;
    Badge* m_box;
    OneLineLabel* m_claimed;
    OneLineLabel* m_length;
    OneLineLabel* m_date;
    CallKey* m_play;
    Spinner* m_spinner;
    CallKey* m_more;
    QAction* m_callBack;
    QAction* m_heard;
    QAction* m_claim;
    QAction* m_block;
    QAction* m_delete;
};

} // namespace corvane::ui
