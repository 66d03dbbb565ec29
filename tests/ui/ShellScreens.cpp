/*
 * Sets the application palette for a scope and restores it afterwards, and grabs a widget once its
 * pending events have run.
 */
#include "ShellScreens.h"

#include "Screens.h"

#include <QApplication>
#include <QWidget>

PaletteScope::PaletteScope(const QPalette& palette)
    : m_previous(QApplication::palette())
{
    QApplication::setPalette(palette);
}

PaletteScope::~PaletteScope()
{
    QApplication::setPalette(m_previous);
}

bool grabSettled(QWidget& widget, const QSize& size, const QString& name)
{
    widget.resize(size);
    widget.show();
    QApplication::processEvents();
    return screens::grabShowsSomething(widget, size, name);
}
