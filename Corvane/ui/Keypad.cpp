/*
 * Builds the in-call tone keypad as a grid from the rows() table, which is a static built on first
 * call. DialView builds its dial pad from the same table. Each key's click is re-emitted as
 * pressed() with that key's text.
 */
#include "Corvane/ui/Keypad.h"

#include "Corvane/ui/CallKey.h"

#include <QGridLayout>

namespace corvane::ui {

const std::array<QStringList, 4>& Keypad::rows()
{
    static const std::array<QStringList, 4> table {
        QStringList {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")},
        QStringList {QStringLiteral("4"), QStringLiteral("5"), QStringLiteral("6")},
        QStringList {QStringLiteral("7"), QStringLiteral("8"), QStringLiteral("9")},
        QStringList {QStringLiteral("*"), QStringLiteral("0"), QStringLiteral("#")},
    };
    return table;
}

Keypad::Keypad(QWidget* parent)
    : QWidget(parent)
{
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins({});
    grid->setSpacing(8);
    for (int row = 0; row < int(rows().size()); ++row) {
        for (int column = 0; column < rows()[row].size(); ++column) {
            const QString key = rows()[row].at(column);
            CallKey* button = CallKey::dialKey(key, true, this);
            // The key text is captured by value, so each button reports its own character.
            connect(button, &CallKey::clicked, this, [this, key]() { Q_EMIT pressed(key); });
            grid->addWidget(button, row, column);
        }
    }
    setMaximumWidth(200);
}

} // namespace corvane::ui
