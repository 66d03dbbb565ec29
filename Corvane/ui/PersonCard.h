#pragma once

#include "Corvane/ui/Card.h"
#include "Corvane/ui/Mark.h"

#include "kit/Console.h"

class QLabel;
class QMenu;

namespace corvane::ui {

class CallKey;
class OneLineLabel;

// A colleague on the console's team grid, updated in place as their entry changes: their presence,
// number, name and app, what they are doing, their new messages, and (not on the user's own card)
// a button to call them or, while the user's call can be transferred, a menu to transfer it to them.
class PersonCard final : public Card {
    Q_OBJECT
public:
    // What the phone allows now.
    struct Phone {
        // The user's call can be transferred: the transfer menu in place of the call button.
        bool canTransfer = false;
        // The call button is enabled.
        bool canCall = false;

        friend bool operator==(const Phone&, const Phone&) = default;
    };

    // The mark of a presence word as the server sends it ("available", "oncall", ...): a filled circle
    // in the presence's colour, a purple moon for "do not disturb", and a gray outline for anything the
    // app does not know.
    static Mark::Look presence(const QString& kind);

    PersonCard(const kit::Console::Person& person, Phone phone, QWidget* parent = nullptr);

    const kit::Console::Person& person() const { return m_person; }
    void setPerson(const kit::Console::Person& person);
    void setPhone(Phone phone);

Q_SIGNALS:
    void callWanted();
    void transferWanted(bool askFirst);

protected:
    void changeEvent(QEvent* event) override;

private:
    void showButtons();
    void restyle();

    kit::Console::Person m_person;
    Phone m_phone;
    Mark* m_light;
    QLabel* m_number;
    OneLineLabel* m_name;
    QLabel* m_app;
    QLabel* m_detail;
    QWidget* m_messages;
    QLabel* m_envelope;
    QLabel* m_messageCount;
    CallKey* m_call;
    CallKey* m_transfer;
};

} // namespace corvane::ui
