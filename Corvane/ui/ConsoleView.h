#pragma once

#include "Corvane/ui/PhoneControls.h"
#include "Corvane/ui/RebuiltView.h"
#include "Corvane/ui/ScreenTime.h"

#include "kit/Console.h"
#include "kit/ConsoleAction.h"

#include <QPointer>

namespace corvane {
class Board;
}

namespace corvane::ui {

// The office console as the user sees it: the calls ringing in the office, on a call and parked, and
// the team with their presence, with the buttons that act on them. "Answer" and "Pick up" have the
// server send the call to this app, which answers it at once; "Send to" sends a parked call on; a
// colleague can be called, or the user's call transferred to them. Above the sections: a warning
// while the console may be out of date, and the last failed action's text.
//
// It shows the console model's current snapshot (an empty one while there is none) and redraws on
// every change of the console model and the phone. Main thread only.
class ConsoleView final : public RebuiltView {
    Q_OBJECT
public:
    // How long after an accepted "Answer" or "Pick up" the phone answers the call by itself.
    static constexpr int expectSeconds = 8;

    ConsoleView(Board& board, PhoneControls& phone, ScreenTime time = {}, QWidget* parent = nullptr);

    // The phone is ready, shows no call, and no console action is under way.
    bool canTake() const;
    // The console actions; each does nothing without a client or while another action runs.
    void answer(const kit::Console::Call& call);
    void pickUp(const kit::Console::Call& call);
    void sendTo(const kit::Console::Call& call, const QString& number);
    void transferCall(const kit::Console::Person& person, bool askFirst);
    void callPerson(const kit::Console::Person& person);

protected:
    QWidget* build() override;

private:
    void act(kit::ConsoleAction action, const kit::Console::Call& call, const std::optional<QString>& target,
        bool expectingCall);

    QWidget* ringingRow(const kit::Console& console, const kit::Console::Call& call);
    QWidget* talkingRow(const kit::Console::Call& call);
    QWidget* parkedRow(const kit::Console& console, const kit::Console::Call& call);
    QWidget* personCard(const kit::Console::Person& person);
    QWidget* callerLines(const kit::Console::Call& call);

    Board& m_board;
    QPointer<PhoneControls> m_phone;
    ScreenTime m_time;
};

} // namespace corvane::ui
