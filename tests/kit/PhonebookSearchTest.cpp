// Phonebook rows, the display form of numbers, and the ranked word search.
#include "KitPrinters.h"

#include "kit/Phonebook.h"

#include <gtest/gtest.h>

using kit::Phonebook;
using Entry = kit::Phonebook::Entry;

namespace {

Phonebook office()
{
    Phonebook phonebook;
    phonebook.contacts = {
        {"k1", "Pat Lee", "+15551234567", "accountant"},
        {"k2", "Lee Marvin", "+15559876543", "patio repairs"},
        {"k3", "R2D2 Droid", "+15550000000", ""},
        {"k4", QString::fromUtf8("Ren\u00e9e Fournier"), "+15552223333", "landlord"},
        {"k5", "Cara Diaz", "+445551234567", "3M supplies"},
        {"k6", "3M Supplies", "+15553330000", ""},
    };
    phonebook.staff = {{"Blair Chen", "201", "+15557654321"}, {"Casey Patel", "202", ""}};
    return phonebook;
}

const QList<Entry> consoleRows = {
    Entry(Entry::Kind::extension, "Dana Okafor", "Extension", "203"),
    Entry(Entry::Kind::extension, "Lee Park", "Extension", "205"),
};

TEST(PhonebookEntries, ContactsAndStaffBecomeRowsWithShownNumbers)
{
    const Phonebook phonebook = office();
    const QList<Entry> contacts = phonebook.contactEntries();
    ASSERT_EQ(contacts.size(), 6);
    EXPECT_EQ(contacts.at(0), Entry(Entry::Kind::contact, "Pat Lee", "accountant", "(555) 123-4567"));
    EXPECT_EQ(contacts.at(0).id, "contact/Pat Lee/(555) 123-4567");
    EXPECT_EQ(contacts.at(4).number, "+445551234567");

    const QList<Entry> staff = phonebook.staffEntries();
    ASSERT_EQ(staff.size(), 2);
    EXPECT_EQ(staff.at(0), Entry(Entry::Kind::mobile, "Blair Chen", "Mobile", "(555) 765-4321"));
    EXPECT_EQ(staff.at(1).number, "");
    EXPECT_EQ(staff.at(1).id, "mobile/Casey Patel/");
    EXPECT_EQ(consoleRows.at(0).id, "extension/Dana Okafor/203");
}

TEST(PhonebookEntries, OnlyPlusOneAndTenDigitsAreShownBracketed)
{
    const std::pair<QString, QString> cases[] = {
        {"+15551234567", "(555) 123-4567"},
        {"+1555123456", "+1555123456"},
        {"+1555123456a", "+1555123456a"},
        {"+445551234567", "+445551234567"},
        {" +15551234567", " +15551234567"},
        {"+15551234567 ", "+15551234567 "},
        {"+155512345678", "+155512345678"},
        {"", ""},
        // Digits of another script are digits too.
        {QString::fromUtf8("+1555123456\u0667"), QString::fromUtf8("(555) 123-456\u0667")},
    };
    for (const auto& [number, shown] : cases) {
        SCOPED_TRACE(number.toStdString());
        EXPECT_EQ(Phonebook::displayNumber(number), shown);
    }
}

struct SearchCase {
    const char* query;
    qsizetype limit;
    QStringList ids;
};

TEST(PhonebookSearch, RanksRowsByTheWeakestMatchEachWordNeeded)
{
    const SearchCase cases[] = {
        // Beginning the first name word ranks before beginning another; equal ranks keep the order
        // console rows, contacts, staff.
        {"lee", 50,
            {"extension/Lee Park/205", "contact/Lee Marvin/(555) 987-6543",
                "contact/Pat Lee/(555) 123-4567"}},
        {"ca", 50, {"contact/Cara Diaz/+445551234567", "mobile/Casey Patel/"}},
        // The first word beginning the first name word scores nothing; the second then needs a name
        // (rank 1), while the other row needs its detail for "pat" (rank 2). Casey Patel has no "lee".
        {"pat lee", 50, {"contact/Pat Lee/(555) 123-4567", "contact/Lee Marvin/(555) 987-6543"}},
        // Digits anywhere in the number's digits, punctuation aside.
        {"1234", 50, {"contact/Pat Lee/(555) 123-4567", "contact/Cara Diaz/+445551234567"}},
        {"(123) 45", 50, {"contact/Pat Lee/(555) 123-4567", "contact/Cara Diaz/+445551234567"}},
        // A word mixing letters and digits is looked up in names and details only.
        {"r2", 50, {"contact/R2D2 Droid/(555) 000-0000"}},
        {"0a", 50, {}},
        // A digit word that begins a name word is a name match, then a detail match, and only then is
        // it looked up in the numbers.
        {"3", 50,
            {"contact/3M Supplies/(555) 333-0000", "contact/Cara Diaz/+445551234567",
                "extension/Dana Okafor/203", "contact/Pat Lee/(555) 123-4567",
                "contact/Lee Marvin/(555) 987-6543", "contact/Ren\u00e9e Fournier/(555) 222-3333",
                "mobile/Blair Chen/(555) 765-4321"}},
        {"333", 50, {"contact/Ren\u00e9e Fournier/(555) 222-3333", "contact/3M Supplies/(555) 333-0000"}},
        // Details: "Mobile" for staff, "Extension" for console rows.
        {"mob", 50, {"mobile/Blair Chen/(555) 765-4321", "mobile/Casey Patel/"}},
        {"EXT", 50, {"extension/Dana Okafor/203", "extension/Lee Park/205"}},
        // Every word must match.
        {"lee zzz", 50, {}},
        // Canonically equal texts match; an unaccented letter does not match an accented one.
        {"rene\u0301e", 50, {"contact/Ren\u00e9e Fournier/(555) 222-3333"}},
        {"rene", 50, {}},
        {"  ,. ", 50, {}},
        {"", 50, {}},
        {"lee", 0, {}},
        {"lee", 1, {"extension/Lee Park/205"}},
    };
    const Phonebook phonebook = office();
    for (const SearchCase& c : cases) {
        const QString query = QString::fromUtf8(c.query);
        SCOPED_TRACE(c.query);
        QStringList ids;
        for (const Entry& entry : phonebook.search(query, consoleRows, c.limit))
            ids.append(entry.id);
        QStringList expected;
        for (const QString& id : c.ids)
            expected.append(id);
        EXPECT_EQ(ids, expected);
    }
}

TEST(PhonebookSearch, WordsAreLowerCasedAndSplitAtAnythingButLettersAndDigits)
{
    const std::pair<QString, QStringList> cases[] = {
        {"O'Brien-Smith, Jo", {"o", "brien", "smith", "jo"}},
        {"  ", {}},
        {"R2D2\u00a0x", {"r2d2", "x"}},
        {"Ren\u00e9e", {"ren\u00e9e"}},
        // A combining accent belongs to its letter.
        {"Rene\u0301e L", {"rene\u0301e", "l"}},
    };
    for (const auto& [text, words] : cases) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(Phonebook::searchWords(text), words);
    }
}

} // namespace
