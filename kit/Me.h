#pragma once

#include "kit/Json.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace kit {

// Whom the linked device belongs to: the user, the extension (phone line) the device is linked to,
// the device as the server knows it, and whether the operator console is offered.
struct Me {
    struct User {
        QString id;
        QString username;
        QString name;
        QString role;

        static User fromJson(const json::Reader& reader);
        QJsonObject toJson() const;
        friend bool operator==(const User& a, const User& b);
    };

    struct Extension {
        QString id;
        QString number;
        QString displayName;

        static Extension fromJson(const json::Reader& reader);
        QJsonObject toJson() const;
        friend bool operator==(const Extension& a, const Extension& b);
    };

    struct Device {
        QString id;
        QString kind;
        QString label;

        static Device fromJson(const json::Reader& reader);
        QJsonObject toJson() const;
        friend bool operator==(const Device& a, const Device& b);
    };

    User user;
    Extension extension;
    Device device;
    // Empty reads like false: the console is offered only when this holds true.
    std::optional<bool> console;

    static Me fromJson(const json::Reader& reader);
    QJsonObject toJson() const;
    friend bool operator==(const Me& a, const Me& b);
};

} // namespace kit
