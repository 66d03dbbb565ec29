#pragma once

#include <QColor>
#include <QIcon>
#include <QStringView>

namespace corvane::ui {

// The screens' symbols, named as the design names them ("phone.fill", "trash", "bell.fill"). Each is
// the desktop icon theme's icon where the theme has a matching one, else a small drawing of our own,
// and is always drawn in one colour, so that it follows the palette (and a dark theme) like text does.
// Disabled icons are drawn faded.
//
// Known symbols: wifi.slash, moon.fill, laptopcomputer.and.iphone, envelope.fill,
// arrowshape.turn.up.right.fill, phone, phone.fill, play.fill, stop.fill, ellipsis, circle, circle.fill,
// hand.raised, hand.raised.slash, nosign, trash, building.2, iphone, person, book.closed,
// exclamationmark.triangle.fill, bell.fill, circle.grid.3x3.fill, recordingtape, person.3.fill,
// chevron.right, gearshape, phone.down.fill, delete.left, mic.fill, mic.slash.fill, pause.fill,
// parkingsign, person.crop.circle, arrow.uturn.backward. An unknown name gives a null icon.
QIcon symbol(QStringView name, const QColor& color);

// The app's own icon, in its colours: the windows' icon and the desktop entry's.
QIcon appIcon();

// The freedesktop icon-theme name used for a symbol; empty when no theme icon stands for it.
QString themeIconName(QStringView name);

} // namespace corvane::ui
