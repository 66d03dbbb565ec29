#pragma once

#include "kit/Json.h"

#include <QJsonObject>
#include <QString>

namespace kit {

// The words of one office alert, as the server seals them for this device.
struct AlertWords {
    // Set by the sender; passed through as it came.
    qint64 v = 0;
    QString id;
    QString kind;
    QString title;
    QString body;

    static AlertWords fromJson(const json::Reader& reader);
    QJsonObject toJson() const;
    friend bool operator==(const AlertWords& a, const AlertWords& b);
};

} // namespace kit
