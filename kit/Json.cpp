#include "kit/Json.h"

#include <QJsonDocument>
#include <QRegularExpression>

namespace kit::json {

QString snakeCase(QStringView field)
{
    QString key;
    key.reserve(field.size() + 4);
    for (qsizetype i = 0; i < field.size(); ++i) {
        const QChar c = field.at(i);
        if (c.isUpper() && i > 0 && (field.at(i - 1).isLower() || field.at(i - 1).isDigit()))
            key.append(QLatin1Char('_'));
        key.append(c.toLower());
    }
    return key;
}

QString fieldName(QStringView key)
{
    QString field;
    field.reserve(key.size());
    bool upperNext = false;
    for (const QChar c : key) {
        if (c == QLatin1Char('_') && !field.isEmpty()) {
            upperNext = true;
            continue;
        }
        field.append(upperNext ? c.toUpper() : c);
        upperNext = false;
    }
    return field;
}

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Whether every integer written in `body` (outside strings) fits in 64 bits. The JSON reader turns an
// integer it cannot hold into the nearest double, and one just below -2^63 into -2^63 itself: only
// the text tells them apart.
bool integersFitSixtyFourBits(const QByteArray& body)
{
    for (qsizetype at = 0; at < body.size(); ++at) {
        if (body.at(at) == '"') {
            for (++at; at < body.size() && body.at(at) != '"'; ++at)
                at += body.at(at) == '\\' ? 1 : 0;
            continue;
        }
        if (body.at(at) != '-' && !isDigit(body.at(at)))
            continue;
        // A number runs to its end; an integer is one without a fraction or an exponent.
        qsizetype end = at + 1;
        bool integer = true;
        for (; end < body.size() && (isDigit(body.at(end)) || QByteArrayView("-+.eE").contains(body.at(end)));
             ++end)
            integer = integer && isDigit(body.at(end));
        bool fits = true;
        if (integer)
            body.mid(at, end - at).toLongLong(&fits);
        if (!fits)
            return false;
        at = end - 1;
    }
    return true;
}

} // namespace

QJsonObject parseObject(const QByteArray& body)
{
    if (!integersFitSixtyFourBits(body))
        throw CorvaneError::badReply();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw CorvaneError::badReply();
    return document.object();
}

template <>
QString read<QString>(const QJsonValue& value)
{
    if (!value.isString())
        throw CorvaneError::badReply();
    return value.toString();
}

template <>
bool read<bool>(const QJsonValue& value)
{
    if (!value.isBool())
        throw CorvaneError::badReply();
    return value.toBool();
}

template <>
qint64 read<qint64>(const QJsonValue& value)
{
    if (!value.isDouble())
        throw CorvaneError::badReply();
    // toInteger() answers its fallback for a fraction or a number outside 64 bits: two different
    // fallbacks tell those apart from a real value that happens to equal one of them.
    const qint64 first = value.toInteger(0);
    const qint64 second = value.toInteger(1);
    if (first != second)
        throw CorvaneError::badReply();
    return first;
}

template <>
QDateTime read<QDateTime>(const QJsonValue& value)
{
    // One per thread: large lists are read on worker threads.
    thread_local const QRegularExpression shape(QStringLiteral(
        R"(^\d{4}-\d{2}-\d{2}T([01]\d|2[0-3]):[0-5]\d:[0-5]\d(Z|[+-]([01]\d|2[0-3]):[0-5]\d)$)"));
    const QString text = read<QString>(value);
    if (!shape.match(text).hasMatch())
        throw CorvaneError::badReply();
    const QDateTime date = QDateTime::fromString(text, Qt::ISODate);
    // A date is written in UTC with a four-digit year: one whose instant falls outside years 1 to 9999
    // there (9999-12-31T23:30:00-01:00) would be written as no text at all, and never read again.
    if (!date.isValid() || writeDate(date).isEmpty())
        throw CorvaneError::badReply();
    return date;
}

QString writeDate(const QDateTime& date)
{
    const QDateTime utc = date.toUTC();
    return utc.addMSecs(-utc.time().msec()).toString(Qt::ISODate);
}

Reader::Reader(const QJsonObject& object)
{
    for (auto it = object.begin(); it != object.end(); ++it)
        m_fields.insert(fieldName(it.key()), it.value());
}

QJsonValue Reader::find(QStringView field) const
{
    return m_fields.value(field.toString(), QJsonValue(QJsonValue::Undefined));
}

bool same(const QString& a, const QString& b)
{
    return a == b || a.normalized(QString::NormalizationForm_D) == b.normalized(QString::NormalizationForm_D);
}

} // namespace kit::json
