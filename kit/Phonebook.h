#pragma once

#include "kit/Json.h"

#include <QJsonObject>
#include <QList>
#include <QString>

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

    QList<Contact> contacts;
    QList<Staff> staff;

    static Phonebook fromJson(const json::Reader& reader);
    QJsonObject toJson() const;
    friend bool operator==(const Phonebook& a, const Phonebook& b);
};

} // namespace kit
