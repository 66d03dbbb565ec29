// Date labels of list items: which label a date gets, seen from a fixed moment, in a zone and a locale.
#include "KitPrinters.h"

#include "kit/DayAndTime.h"

#include <gtest/gtest.h>

namespace {

QDateTime at(const char* iso)
{
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate);
}

struct DayCase {
    const char* date;
    const char* zone;
    const char* locale;
    QString expected;
};

TEST(DayAndTime, DayLabelsCountCalendarDaysBackFromNow)
{
    const QDateTime now = at("2024-05-01T00:01:00Z");
    const DayCase cases[] = {
        {"2024-05-01T00:00:00Z", "UTC", "en_US", "Today"},
        {"2024-05-01T23:00:00Z", "UTC", "en_US", "Today"},
        // One minute before midnight is yesterday: a weekday, not "Today".
        {"2024-04-30T23:59:00Z", "UTC", "en_US", "Tuesday"},
        {"2024-04-25T08:00:00Z", "UTC", "en_US", "Thursday"},
        {"2024-04-24T08:00:00Z", "UTC", "en_US", "Apr 24"},
        {"2023-05-02T08:00:00Z", "UTC", "en_US", "May 2"},
        // The same date a year before, and anything in the future, carry the year.
        {"2023-05-01T08:00:00Z", "UTC", "en_US", "May 1 2023"},
        {"2021-12-25T08:00:00Z", "UTC", "en_US", "Dec 25 2021"},
        {"2024-05-02T08:00:00Z", "UTC", "en_US", "May 2 2024"},
        // Days are the zone's: in Berlin both moments fall on May 1; in New York, now is still April 30.
        {"2024-04-30T23:30:00Z", "Europe/Berlin", "en_US", "Today"},
        {"2024-04-30T03:00:00Z", "America/New_York", "en_US", "Monday"},
        // Another language names the days and months; the order stays month, day, year.
        {"2024-04-30T23:59:00Z", "UTC", "de_DE", "Dienstag"},
        {"2023-05-01T08:00:00Z", "UTC", "de_DE", "Mai 1 2023"},
    };
    for (const DayCase& c : cases) {
        SCOPED_TRACE(std::string(c.date) + " " + c.zone + " " + c.locale);
        EXPECT_EQ(
            kit::DayAndTime::day(at(c.date), now, QTimeZone(c.zone), QLocale(QString::fromLatin1(c.locale))),
            c.expected);
    }
}

TEST(DayAndTime, ASummerTimeChangeDoesNotShiftTheDayCount)
{
    // The night of 10 March 2024 has 23 hours in New York: from 23:59 on the 8th to 00:30 on the 15th is
    // less than seven times 24 hours, yet seven calendar days.
    const QTimeZone newYork("America/New_York");
    const QDateTime now = at("2024-03-15T04:30:00Z");
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    EXPECT_EQ(
        kit::DayAndTime::day(at("2024-03-09T04:59:00Z"), now, newYork, english), QStringLiteral("Mar 8"));
    EXPECT_EQ(
        kit::DayAndTime::day(at("2024-03-09T05:00:00Z"), now, newYork, english), QStringLiteral("Saturday"));
}

TEST(DayAndTime, TimeLabelsAreTheLocalesShortTimeWithoutTheDate)
{
    const QDateTime date = at("2024-04-30T13:41:00Z");
    const QString english = kit::DayAndTime::time(date, QTimeZone("UTC"), QLocale(QStringLiteral("en_US")));
    EXPECT_TRUE(english.startsWith(QStringLiteral("1:41"))) << english.toStdString();
    EXPECT_TRUE(english.endsWith(QStringLiteral("PM"))) << english.toStdString();
    EXPECT_EQ(kit::DayAndTime::time(date, QTimeZone("Europe/Berlin"), QLocale(QStringLiteral("de_DE"))),
        QStringLiteral("15:41"));
    // A locale whose short format carries seconds still gives hours and minutes.
    EXPECT_EQ(kit::DayAndTime::time(at("2024-04-30T13:41:27Z"), QTimeZone("UTC"), QLocale::c()),
        QStringLiteral("13:41"));
}

} // namespace
