/*
 * A version is a list of unsigned parts. `parse` accepts a string only if it matches the form,
 * then converts each dot-separated piece. Comparison pads the shorter list with zeros, which makes
 * "2.3" equal to "2.3.0".
 */
#include "updater/Version.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

namespace updater {

Version::Version() = default;

Version::Version(QList<quint32> parts)
    : m_parts(std::move(parts))
{
}

std::optional<Version> Version::parse(const QString& text)
{
    // At most nine digits keeps each part below 1,000,000,000, inside quint32, so `toUInt` below
    // cannot overflow. The match already ensures there are one to four parts.
    static const QRegularExpression form(QStringLiteral("^[0-9]{1,9}(\\.[0-9]{1,9}){0,3}$"));
    if (!form.match(text).hasMatch())
        return std::nullopt;
    QList<quint32> parts;
    for (const QString& part : text.split(QLatin1Char('.')))
        parts.append(part.toUInt());
    return Version(std::move(parts));
}

QString Version::toString() const
{
    QStringList parts;
    for (const quint32 part : m_parts)
        parts.append(QString::number(part));
    return parts.join(QLatin1Char('.'));
}

std::strong_ordering operator<=>(const Version& a, const Version& b)
{
    // For "2.3" against "2.3.1" the loop runs three times; at index 2, 0 is less than 1, so "2.3"
    // is less.
    const qsizetype length = std::max(a.m_parts.size(), b.m_parts.size());
    for (qsizetype i = 0; i < length; ++i) {
        // A missing part reads as 0 here, which is what the padding relies on.
        const quint32 left = a.m_parts.value(i, 0);
        const quint32 right = b.m_parts.value(i, 0);
        if (left != right)
            return left <=> right;
    }
    return std::strong_ordering::equal;
}

} // namespace updater
