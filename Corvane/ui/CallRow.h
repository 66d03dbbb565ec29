#pragma once

#include "Corvane/ui/Card.h"
#include "Corvane/ui/ScreenTime.h"

#include "kit/Console.h"

class QLabel;
class QMenu;
class QPushButton;

namespace corvane::ui {

class Mark;
class OneLineLabel;
class RunningTime;

// One call of the console screen, updated in place as the call changes: a coloured bar; who calls and
// for whom; and, at the right, its running time and buttons, which go under the rest when the row is
// too narrow for one line. A ringing call may offer "Answer"; a parked one "Send to" and "Pick up".
class CallRow final : public Card {
    Q_OBJECT
public:
    enum class Kind { ringing, talking, parked };

    // The row's buttons, as the console, the phone and the console model allow them.
    struct Offers {
        // "Answer" (ringing) or "Pick up" (parked) is shown; and enabled.
        bool take = false;
        bool canTake = false;
        // "Send to" (parked) is enabled; its items, in order.
        bool canSend = false;
        QList<kit::Console::Target> targets;

        friend bool operator==(const Offers&, const Offers&) = default;
    };

    CallRow(Kind kind, const kit::Console::Call& call, ScreenTime time, QWidget* parent = nullptr);
    ~CallRow() override;

    Kind kind() const { return m_kind; }
    const kit::Console::Call& call() const { return m_call; }
    void setCall(const kit::Console::Call& call);
    void setOffers(const Offers& offers);

Q_SIGNALS:
    // "Answer" or "Pick up".
    void takeWanted();
    // An item of "Send to": the target's number.
    void sendWanted(const QString& number);

protected:
    void changeEvent(QEvent* event) override;

private:
    QWidget* callerLines();
    void restyle();

    Kind m_kind;
    kit::Console::Call m_call;
    Offers m_offers;
    Mark* m_bar;
    OneLineLabel* m_caller;
    OneLineLabel* m_number;
    // "For …" or "With …", and the line under it (a ringing call's detail, "On hold"); the parked
    // call's slot and "Parked by …".
    OneLineLabel* m_about = nullptr;
    OneLineLabel* m_aboutMore = nullptr;
    QLabel* m_slot = nullptr;
    OneLineLabel* m_parkedBy = nullptr;
    QLabel* m_yourCall = nullptr;
    RunningTime* m_running;
    QPushButton* m_take = nullptr;
    QPushButton* m_send = nullptr;
    QMenu* m_targets = nullptr;
};

} // namespace corvane::ui
