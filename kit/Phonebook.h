#pragma once

#include "kit/Json.h"
#include "kit/RawText.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

namespace kit {

// The office phonebook: its contacts and the staff.
struct Phonebook {
    struct Contact {
        QString id;
        QString name;
        QString number;
        QString note;

        QString identity() const { return id; }

        static Contact fromJson(const json::Reader& reader);
        QJsonObject toJson() const;
        friend bool operator==(const Contact& a, const Contact& b);
    };

    // A member of staff; has no identity of its own.
    struct Staff {
        QString name;
        QString extension;
        QString mobile;

        static Staff fromJson(const json::Reader& reader);
        QJsonObject toJson() const;
        friend bool operator==(const Staff& a, const Staff& b);
    };

    // One row of a phonebook list, whatever it came from: an office contact, a staff member's mobile,
    // or an extension of the console (made by the app with the detail "Extension").
    struct Entry {
        enum class Kind { contact, mobile, extension };

        // `id` is made of the kind's name, the name and the number as given: "contact/Pat Lee/(555) …".
        Entry(Kind kind, const QString& name, const QString& detail, const QString& number);

        Kind kind;
        QString name;
        // The second line: a contact's note, "Mobile" for staff, "Extension" for console rows.
        QString detail;
        // The number to dial, as shown.
        QString number;
        QString id;

        friend bool operator==(const Entry& a, const Entry& b) = default;
    };

    QList<Contact> contacts;
    QList<Staff> staff;

    // The contacts as rows, in order, their numbers in display form.
    QList<Entry> contactEntries() const;
    // The staff as mobile rows, in order (one with no mobile too), their numbers in display form.
    QList<Entry> staffEntries() const;

    // "+1" and ten digits as "(AAA) BBB-CCCC"; any other text unchanged.
    static QString displayNumber(const QString& number);
    // The query's words: lower-cased, split at everything that is neither a letter nor a digit.
    static QStringList searchWords(const QString& text);

    // The rows that match every word of `query`, best first, at most `limit` of them: `extra` rows
    // (the console's extensions), then contacts, then staff. A word beginning the first name word is
    // the best match; then a name word, then a detail word, then digits anywhere in the number. Equal
    // matches keep that order. A query without words finds nothing.
    QList<Entry> search(const QString& query, const QList<Entry>& extra, qsizetype limit) const;

    static Phonebook fromJson(const json::Reader& reader);
    QJsonObject toJson() const;
    friend bool operator==(const Phonebook& a, const Phonebook& b);
};

template <> struct RawTexts<Phonebook::Entry::Kind> {
    static constexpr std::array<QStringView, 3> texts {u"contact", u"mobile", u"extension"};
};

} // namespace kit
