#pragma once

#include "kit/Phonebook.h"

#include <QWidget>

#include <optional>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace corvane {
class AppModel;
}

namespace corvane::ui {

class CallKey;

// The screen a call is placed from: one field that takes a number or a name, up to six phonebook
// matches while a name is typed, the entry whose number is in the field, the phone's last note, and the
// dial pad with Call and delete.
class DialView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int maximumMatches = 6;

    explicit DialView(AppModel& model, QWidget* parent = nullptr);

    // The field's text.
    QString number() const;
    void setNumber(const QString& number);
    std::optional<kit::Phonebook::Entry> chosen() const { return m_chosen; }

    // Whether `text` holds a letter: then it is a name to look up, not a number to dial.
    static bool isName(const QString& text);
    // Up to six phonebook rows that match the field while it holds a name.
    QList<kit::Phonebook::Entry> matches() const;
    bool canCall() const;

    // Return and the Call button: with a name, picks the first match; with a number, dials it (with the
    // chosen entry's name) and empties the field.
    void call();
    // Puts the entry's number into the field, keeps the entry, and gives the field the focus again.
    void choose(const kit::Phonebook::Entry& entry);
    void appendKey(const QString& key);
    // Removes the last character the user sees (a whole grapheme).
    void deleteLast();

    // The field: where the keyboard focus goes when this screen takes the call screen's place.
    QWidget* firstControl() const;

private:
    void numberChanged();
    void refresh();
    void showMatches();

    AppModel& m_model;
    std::optional<kit::Phonebook::Entry> m_chosen;
    QLineEdit* m_field;
    QWidget* m_phonebook;
    QWidget* m_matches;
    QVBoxLayout* m_matchRows;
    QLabel* m_noMatch;
    QWidget* m_chosenLine;
    QLabel* m_chosenName;
    QLabel* m_chosenDetail;
    QWidget* m_noteLine;
    QLabel* m_warning;
    QLabel* m_note;
    QWidget* m_pad;
    CallKey* m_call;
    QAbstractButton* m_delete;
    QList<kit::Phonebook::Entry> m_shownMatches;
};

} // namespace corvane::ui
