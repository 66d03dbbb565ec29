#pragma once

#include <QString>

namespace corvane::ui {

// A running time or a message length as minutes, ":" and two-digit seconds, with no hours: 3725 s is
// "62:05". The nearest whole second counts (halves away from zero); anything below one second,
// negative times included, is "0:00".
QString formatMinutesSeconds(double seconds);

} // namespace corvane::ui
