#pragma once

#include "Corvane/ui/Card.h"

#include "kit/Phonebook.h"

namespace corvane::ui {

// One phonebook entry as a row: its kind's symbol, the name and detail, and the number; faintly filled
// while the pointer is over it. A click anywhere on it, or Return or Space while it has the focus,
// chooses it.
class PhonebookRow final : public Card {
    Q_OBJECT
public:
    explicit PhonebookRow(const kit::Phonebook::Entry& entry, QWidget* parent = nullptr);

    const kit::Phonebook::Entry& entry() const { return m_entry; }
    // The symbol of an entry's kind.
    static QString symbolName(kit::Phonebook::Entry::Kind kind);

Q_SIGNALS:
    void chosen(const kit::Phonebook::Entry& entry);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    kit::Phonebook::Entry m_entry;
};

} // namespace corvane::ui
