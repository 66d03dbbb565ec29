#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTimeZone>

// Labels for the dates of list items, the way a phone's recents list writes them: "Today", the
// weekday within the past week, month and day within the past year, and the year too beyond that;
// and a separate short time. The caller gives the current moment, the time zone and the locale, so
// the labels follow the user's settings and are reproducible. The fields stay in month, day, year
// order whatever the locale; the locale names the months and weekdays.
namespace kit::DayAndTime {

// The day of `date` as seen at `now`, both taken in `zone`.
QString day(const QDateTime& date, const QDateTime& now, const QTimeZone& zone, const QLocale& locale);
// The time of day of `date` in `zone`, in the locale's short form ("9:41 AM", "09:41").
QString time(const QDateTime& date, const QTimeZone& zone, const QLocale& locale);

} // namespace kit::DayAndTime
