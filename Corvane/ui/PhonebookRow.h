#pragma once

#include "Corvane/ui/Card.h"

#include "kit/Phonebook.h"

#include <functional>

namespace corvane::ui {

// One phonebook entry as a row that can be picked: its kind's symbol, the name with the detail below
// it, and the number. The whole row takes clicks (and Return or Space when it has the focus); it
// tints while the pointer is over it.
class PhonebookRow final : public Card {
    Q_OBJECT
public:
    PhonebookRow(const kit::Phonebook::Entry& entry, std::function<void()> choose, QWidget* parent = nullptr);

    const kit::Phonebook::Entry& entry() const { return m_entry; }
    // The symbol of an entry's kind.
    static QString symbolOf(kit::Phonebook::Entry::Kind kind);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void showHighlight();

    kit::Phonebook::Entry m_entry;
    std::function<void()> m_choose;
    bool m_hovering = false;
};

} // namespace corvane::ui
