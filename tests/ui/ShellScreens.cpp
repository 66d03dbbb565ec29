#include "ShellScreens.h"

#include "Screens.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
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

QAbstractButton* buttonNamed(const QMessageBox& box, const QString& text)
{
    for (QAbstractButton* candidate : box.buttons()) {
        if (candidate->text() == text)
            return candidate;
    }
    return nullptr;
}
