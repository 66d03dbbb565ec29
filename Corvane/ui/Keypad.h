#pragma once

#include <QStringList>
#include <QWidget>

#include <array>

namespace corvane::ui {

// The in-call tone keypad: 3 × 4 compact keys, at most 200 wide, that report each press.
class Keypad final : public QWidget {
    Q_OBJECT
public:
    // The keys, row by row, with no letters under the digits.
    static const std::array<QStringList, 4>& rows();

    explicit Keypad(QWidget* parent = nullptr);

Q_SIGNALS:
    // A key was pressed: its one-character text ("0"–"9", "*", "#").
    void pressed(const QString& key);
};

} // namespace corvane::ui
