#include "kit/DayAndTime.h"

namespace kit::DayAndTime {

QString day(const QDateTime& date, const QDateTime& now, const QTimeZone& zone, const QLocale& locale)
{
    const QDateTime local = date.toTimeZone(zone);
    const QDate day = local.date();
    const QDate today = now.toTimeZone(zone).date();
    // Calendar days, not 24-hour spans: a change to or from summer time does not shift the count.
    const qint64 daysBack = day.isValid() && today.isValid() ? day.daysTo(today) : 0;
    if (daysBack == 0)
        return QStringLiteral("Today");
    if (daysBack >= 1 && daysBack <= 6)
        return locale.toString(local, u"dddd");
    const QDate yearEarlier = today.addYears(-1);
    if (yearEarlier.isValid() && daysBack > 0 && day > yearEarlier)
        return locale.toString(local, u"MMM d");
    return locale.toString(local, u"MMM d yyyy");
}

QString time(const QDateTime& date, const QTimeZone& zone, const QLocale& locale)
{
    return locale.toString(date.toTimeZone(zone).time(), QLocale::ShortFormat);
}

} // namespace kit::DayAndTime
