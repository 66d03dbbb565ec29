// Phonebook rows and the ranked word search the directory screens run as the user types.
#include "kit/Phonebook.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace kit {

namespace {

// The user-perceived characters of a text.
QStringList graphemes(const QString& text)
{
    // Each step moves to the end of the next grapheme cluster and copies the span since the
    // previous end. A base letter with its combining marks, or a surrogate pair, therefore stays
    // one entry.
    QStringList characters;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        characters.append(text.mid(start, finder.position() - start));
        start = finder.position();
    }
    return characters;
}

// A character's first code point, which decides whether it is a letter or numeric.
char32_t leadOf(const QString& character)
{
    // toUcs4 joins surrogate pairs, so the lead is a whole code point. An empty character gives 0,
    // which is neither a letter nor a number.
    return character.isEmpty() ? 0 : character.toUcs4().constFirst();
}

bool isNumeric(const QString& character)
{
    return QChar::isNumber(leadOf(character));
}

bool isLetterOrNumeric(const QString& character)
{
    const char32_t lead = leadOf(character);
    return QChar::isLetter(lead) || QChar::isNumber(lead);
}

// Whether `word` begins with `prefix`, character by character under canonical equivalence (both are
// compared in composed form, and the prefix must end where one of the word's characters ends).
bool beginsWith(const QString& word, const QString& prefix)
{
    const QString composed = word.normalized(QString::NormalizationForm_C);
    const QString head = prefix.normalized(QString::NormalizationForm_C);
    if (!composed.startsWith(head))
        return false;
    if (head.size() == composed.size())
        return true;
    // A prefix that stops inside a cluster does not count. "x" does not begin "x" plus a combining
    // circumflex, which stays two code points after composition, because position 1 is not a
    // boundary.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, composed);
    finder.setPosition(head.size());
    return finder.isAtBoundary();
}

bool anyBeginsWith(const QStringList& words, const QString& prefix)
{
    return std::any_of(
        words.cbegin(), words.cend(), [&prefix](const QString& word) { return beginsWith(word, prefix); });
}

bool allNumeric(const QString& word)
{
    const QStringList characters = graphemes(word);
    return std::all_of(characters.cbegin(), characters.cend(), isNumeric);
}

// The numeric characters of a number, in order, all else removed.
QString digitsOf(const QString& number)
{
    // Punctuation, spaces and plus signs drop out, so "(415) 555-0100" gives "4155550100". The
    // result is composed to match the composed query word it is searched with.
    QString digits;
    for (const QString& character : graphemes(number)) {
        if (isNumeric(character))
            digits += character;
    }
    return digits.normalized(QString::NormalizationForm_C);
}

// How well a row matches the query words (0 best), or none when some word does not match.
std::optional<int> rankOf(const Phonebook::Entry& entry, const QStringList& query)
{
    // Callers pass a non-empty query, since constFirst needs an element; search returns early on
    // an empty one. Rank 0 needs a one-word query that begins the name's first word: "alex"
    // against "Alex Morgan" gives 0.
    const QStringList names = Phonebook::searchWords(entry.name);
    qsizetype next = 0;
    if (!names.isEmpty() && beginsWith(names.constFirst(), query.constFirst())) {
        if (query.size() == 1)
            return 0;
        // The first query word is used up on the first name word. Only the remaining words are
        // checked below.
        next = 1;
    }
    const QStringList details = Phonebook::searchWords(entry.detail);
    const QString digits = digitsOf(entry.number);
    // The rank is the worst tier any remaining word needed: 1 for a name word, 2 for a detail
    // word, 3 for digits. Thus "alex mob" against "Alex Morgan" with detail "Mobile" gives 2.
    int rank = 0;
    for (const QString& word : query.mid(next)) {
        if (anyBeginsWith(names, word))
            rank = std::max(rank, 1);
        else if (anyBeginsWith(details, word))
            rank = std::max(rank, 2);
        else if (allNumeric(word) && digits.contains(word.normalized(QString::NormalizationForm_C)))
            rank = 3;
        else
            return std::nullopt;
    }
    return rank;
}

} // namespace

// The id joins the kind's text, the name and the displayed number with slashes. The detail is left
// out, so rows that differ only in detail share an id.
Phonebook::Entry::Entry(Kind kind, const QString& name, const QString& detail, const QString& number)
    : kind(kind)
    , name(name)
    , detail(detail)
    , number(number)
    , id(rawText(kind) + QLatin1Char('/') + name + QLatin1Char('/') + number)
{
}

QList<Phonebook::Entry> Phonebook::contactEntries() const
{
    QList<Entry> entries;
    for (const Contact& contact : contacts)
        entries.append(
            Entry(Entry::Kind::contact, contact.name, contact.note, displayNumber(contact.number)));
    return entries;
}

QList<Phonebook::Entry> Phonebook::staffEntries() const
{
    QList<Entry> entries;
    for (const Staff& member : staff) {
        entries.append(
            Entry(Entry::Kind::mobile, member.name, QStringLiteral("Mobile"), displayNumber(member.mobile)));
    }
    return entries;
}

QString Phonebook::displayNumber(const QString& number)
{
    const QStringList characters = graphemes(number);
    // Counted in graphemes: exactly "+1" and ten more numeric characters. The all_of starting at
    // index 1 checks the "1" along with the ten.
    const bool northAmerican = characters.size() == 12 && characters.at(0) == u"+" && characters.at(1) == u"1"
        && std::all_of(characters.cbegin() + 1, characters.cend(), isNumeric);
    if (!northAmerican)
        return number;
    // For example, "+14155550100" gives "(415) 555-0100" from graphemes 2–4, 5–7 and 8–11.
    return QLatin1Char('(') + characters.mid(2, 3).join(QString()) + QLatin1String(") ")
        + characters.mid(5, 3).join(QString()) + QLatin1Char('-') + characters.mid(8, 4).join(QString());
}

QStringList Phonebook::searchWords(const QString& text)
{
    QStringList words;
    QString word;
    // Lowering first makes matching case-blind, since beginsWith compares exactly. Any grapheme
    // not led by a letter or number ends a word, and runs of them make no empty words: "O'Neil,
    // desk" gives "o", "neil", "desk".
    for (const QString& character : graphemes(text.toLower())) {
        if (isLetterOrNumeric(character)) {
            word += character;
        } else if (!word.isEmpty()) {
            words.append(word);
            word.clear();
        }
    }
    if (!word.isEmpty())
        words.append(word);
    return words;
}

QList<Phonebook::Entry> Phonebook::search(
    const QString& query, const QList<Entry>& extra, qsizetype limit) const
{
    const QStringList words = searchWords(query);
    if (words.isEmpty() || limit <= 0)
        return {};
    struct Ranked {
        int rank;
        // Points into extra or into the two local lists, all of which outlive kept. The entries
        // are copied out before returning.
        const Entry* entry;
    };
    const QList<Entry> contactRows = contactEntries();
    const QList<Entry> staffRows = staffEntries();
    QList<Ranked> kept;
    // The order extra, then contacts, then staff survives the stable sort within each rank. Rows
    // are not merged by id, so a row present in two lists can appear twice.
    for (const QList<Entry>* rows : {&extra, &contactRows, &staffRows}) {
        for (const Entry& entry : *rows) {
            if (const std::optional<int> rank = rankOf(entry, words))
                kept.append({*rank, &entry});
        }
    }
    std::stable_sort(
        kept.begin(), kept.end(), [](const Ranked& a, const Ranked& b) { return a.rank < b.rank; });
    QList<Entry> found;
    for (const Ranked& ranked : kept.first(std::min(limit, kept.size())))
        found.append(*ranked.entry);
    return found;
}

} // namespace kit
