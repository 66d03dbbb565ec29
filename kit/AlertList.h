/*
 * Declares the alerts inbox: a list of Items, each with its own seen flag, plus the server's
 * unseen count, all carried through JSON.
 */
#pragma once

#include "kit/Json.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace kit {

// The alerts inbox.
struct AlertList {
    struct Item {
        QString id;
        QString kind;
        QString title;
        QString body;
        bool urgent = false;
        QDateTime at;
        bool seen = false;

        // An item's identity is its id alone, so two items with one id match here even when their
        // other fields differ.
        QString identity() const { return id; }

        static Item fromJson(const json::Reader& reader);
        QJsonObject toJson() const;
        friend bool operator==(const Item& a, const Item& b);
    };

    QList<Item> alerts;
    // The server's count of alerts not yet seen.
    qint64 unseen = 0;

    static AlertList fromJson(const json::Reader& reader);
    QJsonObject toJson() const;
    friend bool operator==(const AlertList& a, const AlertList& b);
};

} // namespace kit
