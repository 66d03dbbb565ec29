#pragma once

#include "kit/Json.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace kit {

// The extension's mailbox.
struct Voicemail {
    struct Message {
        QString id;
        QString fromName;
        QString fromNumber;
        QDateTime received;
        // Length in seconds.
        qint64 seconds = 0;
        bool heard = false;
        // Whether `box` is a shared mailbox.
        bool shared = false;
        // The mailbox the message is in.
        QString box;
        bool urgent = false;
        bool claimedByMe = false;

        QString identity() const { return id; }

        static Message fromJson(const json::Reader& reader);
        QJsonObject toJson() const;
        friend bool operator==(const Message& a, const Message& b);
    };

    QList<Message> messages;
    // The count of new messages as the server states it (the key "new"); not recounted from `messages`.
    qint64 newCount = 0;
    // Whether the extension has a mailbox at all.
    bool hasBox = false;

    static Voicemail fromJson(const json::Reader& reader);
    QJsonObject toJson() const;
    friend bool operator==(const Voicemail& a, const Voicemail& b);
};

} // namespace kit
