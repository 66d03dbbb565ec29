#pragma once

#include "Corvane/ui/PersonCard.h"

#include "kit/Console.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <optional>

namespace corvane::ui {

// The console's team: a card per colleague in as many equal columns as fit at 200 points or more,
// filled row by row, each card at the top of its cell. Cards are made lazily: only those from the
// start of the team down to a screenful past the part of the grid on screen; the rest are made as
// scrolling brings them near. Changing the team touches only the cards of people who changed, came or
// went; a card stays the same widget while its colleague stays. A number listed twice shows once.
class TeamGrid final : public QWidget {
    Q_OBJECT
public:
    static constexpr int minimumColumnWidth = 200;
    static constexpr int spacing = 8;

    explicit TeamGrid(QWidget* parent = nullptr);
    ~TeamGrid() override;

    void setPeople(const QList<kit::Console::Person>& people);
    void setPhone(PersonCard::Phone phone);

    // The number of columns at `width`.
    static int columnsAt(int width);
    // The cards made so far, in the team's order: the first ones of the team.
    const QList<PersonCard*>& cards() const { return m_cards; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void callWanted(const kit::Console::Person& person);
    void transferWanted(const kit::Console::Person& person, bool askFirst);

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    PersonCard* makeCard(const kit::Console::Person& person);
    // Makes the cards down to a screenful past the part of the grid on screen.
    void makeCardsInView();
    // The part of the grid that its window shows, in the grid's coordinates.
    QRect partOnScreen() const;
    // Lays out the cards at `width`, moving them when `place`; the tops of the rows and the height.
    struct Rows {
        QList<int> tops;
        int height = 0;
    };
    Rows arrange(int width, bool place) const;
    void contentChanged();
    void watchAncestors();
    void forgetAncestors();

    QList<kit::Console::Person> m_people;
    // The cards of the first m_cards.size() people.
    QList<PersonCard*> m_cards;
    PersonCard::Phone m_phone;
    mutable std::optional<std::pair<int, int>> m_heightAt;
    // The widgets whose moves and resizes scroll the grid or change how much of it is on screen.
    QList<QPointer<QWidget>> m_ancestors;
};

} // namespace corvane::ui
