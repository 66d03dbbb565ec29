#pragma once

#include "Corvane/ui/CallRow.h"
#include "Corvane/ui/KeyedRows.h"
#include "Corvane/ui/PhoneControls.h"
#include "Corvane/ui/ScreenTime.h"

#include "kit/Console.h"
#include "kit/ConsoleAction.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class QLabel;

namespace corvane {
class Board;
}

namespace corvane::ui {

class TeamGrid;

// The office console as the user sees it: the calls ringing in the office, on a call and parked, and
// the team with their presence, with the buttons that act on them. "Answer" and "Pick up" have the
// server send the call to this app, which answers it at once; "Send to" sends a parked call on; a
// colleague can be called, or the user's call transferred to them. Above the sections: a warning
// while the console may be out of date, and the last failed action's text.
//
// It shows the console model's current snapshot (an empty one while there is none) and follows every
// change of the console model and the phone in place: a call's row, a colleague's card stays the same
// widget while its call or colleague stays (an open menu stays open), and a change costs as much as
// what changed. The team's cards are made as they come near the screen. Main thread only.
class ConsoleView final : public QWidget {
    Q_OBJECT
public:
    // How long after an accepted "Answer" or "Pick up" the phone answers the call by itself.
    static constexpr int expectSeconds = 8;

    ConsoleView(Board& board, PhoneControls& phone, ScreenTime time = {}, QWidget* parent = nullptr);
    ~ConsoleView() override;

    // The phone is ready, shows no call, and no console action is under way.
    bool canTake() const;
    // The console actions; each does nothing without a client or while another action runs.
    void answer(const kit::Console::Call& call);
    void pickUp(const kit::Console::Call& call);
    void sendTo(const kit::Console::Call& call, const QString& number);
    void transferCall(const kit::Console::Person& person, bool askFirst);
    void callPerson(const kit::Console::Person& person);

    // The team's grid.
    TeamGrid* team() const { return m_team; }

protected:
    void changeEvent(QEvent* event) override;

private:
    class Section;
    using Rows = KeyedRows<CallRow, kit::Console::Call>;

    void act(kit::ConsoleAction action, const kit::Console::Call& call, const std::optional<QString>& target,
        bool expectingCall);
    CallRow* makeRow(CallRow::Kind kind, const kit::Console::Call& call);
    void showConsole();
    void showOffers();
    void showStale();
    void showProblem();
    void restyle();

    Board& m_board;
    QPointer<PhoneControls> m_phone;
    ScreenTime m_time;
    kit::Console m_console;
    QWidget* m_stale;
    QLabel* m_staleSymbol;
    QLabel* m_staleText;
    QLabel* m_problem;
    Section* m_ringing;
    Section* m_talking;
    Section* m_parked;
    TeamGrid* m_team;
    std::unique_ptr<Rows> m_ringingRows;
    std::unique_ptr<Rows> m_talkingRows;
    std::unique_ptr<Rows> m_parkedRows;
};

} // namespace corvane::ui
