/*
 * Checks one ICE candidate line field by field. The text after "candidate:" is split on spaces,
 * and the eight fixed fields are tested in order with small character-class and range helpers. The
 * remaining fields are read as name and value pairs, of which only raddr and rport are checked.
 * Any failed check returns false with no detail.
 */
#include <Halyard/gst/IceCandidateLine.h>

#include <QHostAddress>
#include <QList>
#include <QString>

namespace halyard {

namespace {

bool allOf(QStringView text, bool (*allowed)(QChar))
{
    for (const QChar c : text) {
        if (!allowed(c))
            return false;
    }
    return true;
}

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

bool isIceChar(QChar c)
{
    return isDigit(c) || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'+' || c == u'/';
}

bool isLabelChar(QChar c)
{
    return isDigit(c) || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'-';
}

// A decimal of at most `digits` digits, within [low, high].
bool isNumber(QStringView text, int digits, qint64 low, qint64 high)
{
    // The digit limit bounds the text before toLongLong, so the value always fits in qint64.
    // Leading zeros pass: "00080" is a five-digit port 80.
    if (text.isEmpty() || text.size() > digits || !allOf(text, isDigit))
        return false;
    const qint64 value = text.toLongLong();
    return value >= low && value <= high;
}

bool isHostName(QStringView text)
{
    if (text.isEmpty() || text.size() > 253 || allOf(text, [](QChar c) { return isDigit(c) || c == u'.'; }))
        return false;
    for (const QStringView label : text.split(u'.')) {
        // Empty labels catch leading, trailing and doubled dots.
        if (label.isEmpty() || label.size() > 63 || !allOf(label, isLabelChar) || label.startsWith(u'-')
            || label.endsWith(u'-'))
            return false;
    }
    return true;
}

bool isAddress(QStringView text)
{
    return QHostAddress().setAddress(text.toString()) || isHostName(text);
}

bool isPort(QStringView text)
{
    return isNumber(text, 5, 0, 65535);
}

} // namespace

bool isUsableIceCandidateLine(QStringView line)
{
    constexpr QStringView prefix = u"candidate:";
    if (!line.startsWith(prefix))
        return false;
    // SkipEmptyParts makes runs of spaces count as one separator.
    const QList<QStringView> fields = line.mid(prefix.size()).split(u' ', Qt::SkipEmptyParts);
    if (fields.size() < 8 || fields.size() % 2 != 0)
        return false;
    const QStringView foundation = fields.at(0);
    const QStringView transport = fields.at(2);
    const QStringView type = fields.at(7);
    // Component must be 1 to 256, priority at most 2^32−1 in ten digits, and transport and type
    // are compared exactly except for transport's case.
    if (foundation.size() > 32 || !allOf(foundation, isIceChar) || !isNumber(fields.at(1), 3, 1, 256)
        || (transport.compare(u"UDP", Qt::CaseInsensitive) != 0
            && transport.compare(u"TCP", Qt::CaseInsensitive) != 0)
        || !isNumber(fields.at(3), 10, 0, 4294967295) || !isAddress(fields.at(4)) || !isPort(fields.at(5))
        || fields.at(6) != u"typ"
        || (type != u"host" && type != u"srflx" && type != u"prflx" && type != u"relay"))
        return false;
    // Names other than raddr and rport pass with any value.
    for (qsizetype i = 8; i < fields.size(); i += 2) {
        if ((fields.at(i) == u"raddr" && !isAddress(fields.at(i + 1)))
            || (fields.at(i) == u"rport" && !isPort(fields.at(i + 1))))
            return false;
    }
    return true;
}

} // namespace halyard
