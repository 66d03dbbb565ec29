#pragma once

#include "kit/Json.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace kit {

// One snapshot of the operator console: the user's own line, the office's calls ringing, in progress
// and parked (each in the server's order), the staff and the targets a call can be sent to.
struct Console {
    // The user's own line.
    struct Mine {
        QString number;
        QString name;
        bool hasPhone = false;

        static Mine fromJson(const json::Reader& reader);
        QJsonObject toJson() const;
        friend bool operator==(const Mine& a, const Mine& b);
    };

    // One call on the console; console actions name it by `id`.
    struct Call {
        QString id;
        // The calling party.
        QString caller;
        QString number;
        // Whom the call is for (the key "for").
        QString forWhom;
        QDateTime since;
        std::optional<QString> detail;
        // Three-valued: empty, false and true are distinct, also for equality.
        std::optional<bool> ringingMe;
        std::optional<bool> held;
        std::optional<bool> mine;
        // The park slot of a parked call.
        std::optional<QString> slot;
        // When a parked call comes back.
        std::optional<QDateTime> recallAt;

        QString identity() const { return id; }

        static Call fromJson(const json::Reader& reader);
        QJsonObject toJson() const;
        friend bool operator==(const Call& a, const Call& b);
    };

    // One member of the office staff.
    struct Person {
        QString number;
        QString name;
        // The presence word as sent: "available", "oncall", "held", "ringing", "dnd", "offline", or another.
        QString kind;
        QString detail;
        qint64 newMessages = 0;
        // True on the user's own entry.
        bool me = false;
        // Whether the person's softphone app is online.
        std::optional<bool> app;

        QString identity() const { return number; }

        static Person fromJson(const json::Reader& reader);
        QJsonObject toJson() const;
        friend bool operator==(const Person& a, const Person& b);
    };

    // Somewhere a call can be sent.
    struct Target {
        QString number;
        QString label;

        QString identity() const { return number; }

        static Target fromJson(const json::Reader& reader);
        QJsonObject toJson() const;
        friend bool operator==(const Target& a, const Target& b);
    };

    Mine mine;
    QList<Call> ringing;
    QList<Call> talking;
    QList<Call> parked;
    QList<Person> people;
    QList<Target> targets;

    static Console fromJson(const json::Reader& reader);
    QJsonObject toJson() const;
    friend bool operator==(const Console& a, const Console& b);
};

} // namespace kit
