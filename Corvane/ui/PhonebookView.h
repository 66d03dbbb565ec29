#pragma once

#include "kit/Phonebook.h"

#include <QWidget>

#include <functional>

class QLineEdit;
class QPushButton;

namespace corvane {
class Board;
class Directory;
} // namespace corvane

namespace corvane::ui {

class RebuiltView;

// The phonebook sheet: the office's numbers, the staff's mobiles and the console's other extensions,
// searched by name or number as the user types (the 50 best matches). Picking a row, or Return with
// matches, hands the entry to `choose` and dismisses the sheet; "Done" and Escape only dismiss it.
// Each time it comes on screen it asks the phonebook model for a fresh copy. It is a framed panel, so that
// it reads as one also where it lies over the window it was opened from. Main thread only.
class PhonebookView final : public QWidget {
    Q_OBJECT
public:
    static constexpr qsizetype resultLimit = 50;

    PhonebookView(Directory& directory, Board& board,
        std::function<void(const kit::Phonebook::Entry&)> choose, QWidget* parent = nullptr);
    ~PhonebookView() override;

    QLineEdit* searchField() const { return m_search; }
    QPushButton* doneButton() const { return m_done; }
    QSize sizeHint() const override { return {420, 520}; }

    // What the list shows for the current query: the matches in search mode, else nothing.
    QList<kit::Phonebook::Entry> results() const;

    // Closes the sheet: signals dismissed() and, when the sheet is a window of its own, closes it.
    void dismiss();

Q_SIGNALS:
    void dismissed();

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QWidget* buildList();
    void pick(const kit::Phonebook::Entry& entry);
    QList<kit::Phonebook::Entry> extensions() const;

    Directory& m_directory;
    Board& m_board;
    std::function<void(const kit::Phonebook::Entry&)> m_choose;
    QLineEdit* m_search;
    QPushButton* m_done;
    RebuiltView* m_list;
    bool m_shown = false;
};

} // namespace corvane::ui
