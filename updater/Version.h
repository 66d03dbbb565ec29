#pragma once

#include <QList>
#include <QString>

#include <compare>
#include <optional>

namespace updater {

// A release's version number: one to four dot-separated whole numbers, "2", "2.3" or "2.3.1". Missing
// trailing parts count as zero, so "2.3" and "2.3.0" are the same version.
class Version {
public:
    // Version "0".
    Version();
    // None for anything else: signs, letters, blanks, empty parts or more than nine digits in a part.
    static std::optional<Version> parse(const QString& text);

    // The parts joined by dots, as parsed.
    QString toString() const;

    friend std::strong_ordering operator<=>(const Version& a, const Version& b);
    friend bool operator==(const Version& a, const Version& b) { return (a <=> b) == 0; }

private:
    explicit Version(QList<quint32> parts);

    QList<quint32> m_parts {0};
};

} // namespace updater
