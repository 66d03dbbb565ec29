#pragma once

#include "Corvane/ui/Card.h"

#include "Corvane/phone/Phone.h"

#include <QDateTime>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace corvane {
class AppModel;
}

namespace corvane::ui {

class CallKey;
class Keypad;

// The screen of the phone's one call: who it is with and how it stands; Decline and Answer while an
// incoming call rings; otherwise the banner of a transfer that asks first, or the controls (mute,
// keypad, hold, transfer, park, hang up) with the transfer panel and the tone keypad below them when
// opened; and the last failed call action.
class CallView final : public Card {
    Q_OBJECT
public:
    CallView(AppModel& model, const Phone::CallInfo& call, QWidget* parent = nullptr);

    // Shows the call as it is now; the panels stay as they are.
    void setCall(const Phone::CallInfo& call);

    // The call's title: the name when it differs from the number, else the number, else "Unknown caller".
    static QString title(const Phone::CallInfo& call);
    // The number under the title: only when the title is the name.
    static std::optional<QString> numberLine(const Phone::CallInfo& call);
    // The status line; for an active call counting since it began, the time elapsed at `now`.
    static QString statusText(
        const Phone::CallInfo& call, const std::optional<kit::CallStatus>& server, const QDateTime& now);
    // Elapsed time as a running timer shows it: "0:07", "12:34", "1:02:03".
    static QString elapsedText(qint64 seconds);
    // The consult banner's text while the user asks a transfer target first; none otherwise.
    static std::optional<QString> consultText(const std::optional<kit::CallStatus>& server);

    bool keysOpen() const { return m_showKeys; }
    bool transferOpen() const { return m_showTransfer; }
    void toggleKeys();
    void toggleTransfer();
    // The transfer panel's action: hands the call to the typed extension unless it holds no digit.
    void transfer(bool askFirst);

    // The first key on show that can be pressed now (Decline while ringing, the consult banner's first,
    // else Mute): where the keyboard focus goes when this screen takes the dial screen's place, and
    // when the focused key leaves the screen or turns off.
    QWidget* firstControl() const;

protected:
    // A focused key that leaves the screen or turns off (Answer once the call is answered, Hold while
    // an action runs) hands the focus to firstControl(), once the screen shows it: passed on along the
    // window's chain it would leave the call screen, and a scroll area would scroll to wherever it
    // landed. Tab and Backtab move on as usual.
    bool focusNextPrevChild(bool next) override;

private:
    void refresh();
    void controlChanged();

    AppModel& m_model;
    Phone::CallInfo m_call;
    bool m_showKeys = false;
    bool m_showTransfer = false;
    bool m_couldControl = false;

    QLabel* m_title;
    QLabel* m_number;
    QLabel* m_status;
    QTimer* m_ticker;
    QWidget* m_incoming;
    CallKey* m_decline;
    CallKey* m_answer;
    QWidget* m_consult;
    QLabel* m_consultText;
    QWidget* m_consultActions;
    CallKey* m_back;
    CallKey* m_complete;
    CallKey* m_consultMute;
    QWidget* m_controls;
    CallKey* m_mute;
    CallKey* m_keys;
    CallKey* m_hold;
    CallKey* m_transfer;
    CallKey* m_park;
    CallKey* m_hangUp;
    QWidget* m_transferPanel;
    QWidget* m_transferRow;
    QLineEdit* m_target;
    Keypad* m_keypad;
    QLabel* m_problem;
    QList<QObject*> m_answerKeys;
};

} // namespace corvane::ui
