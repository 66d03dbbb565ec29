#include "kit/DayAndTime.h"

#include <QRegularExpression>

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
    // A short time is hours and minutes; some locales' short format (the C locale's "HH:mm:ss") also
    // carries the seconds, which a list's time label leaves out.
    static const QRegularExpression seconds(QStringLiteral("[:.]ss?(?![A-Za-z])"));
    QString format = locale.timeFormat(QLocale::ShortFormat);
    format.remove(seconds);
    return locale.toString(date.toTimeZone(zone).time(), format);
}

} // namespace kit::DayAndTime
