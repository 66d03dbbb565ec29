#pragma once

// What the app shell's screen tests share: the root model against corvane-sim (ShellFixture.h), the
// application palette for the screens a test builds, and grabs.

#include "ShellFixture.h"

#include <QPalette>
#include <QSize>
#include <QString>

#include <gtest/gtest.h>

namespace kit {

inline void PrintTo(const Phonebook::Entry& entry, std::ostream* out)
{
    *out << entry.id.toStdString();
}

} // namespace kit

class QWidget;

// While it lives, new widgets take `palette` (the screens work out their colours when they are made).
class PaletteScope {
public:
    explicit PaletteScope(const QPalette& palette);
    ~PaletteScope();
    PaletteScope(const PaletteScope&) = delete;
    PaletteScope& operator=(const PaletteScope&) = delete;

private:
    QPalette m_previous;
};

// Shows `widget` at `size`, lets its layouts settle, and grabs it as screens::grabShowsSomething does.
bool grabSettled(QWidget& widget, const QSize& size, const QString& name);
