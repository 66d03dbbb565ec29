#pragma once

#include "kit/Json.h"
#include "kit/RawText.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace kit {

// The server's view of the user's current call.
struct CallStatus {
    // The typed reading of `state`.
    enum class State { talking, held, consulting, parked, other };

    // A transfer under way: whom the call goes to and whether that party has answered.
    struct Transfer {
        QString target;
        bool answered = false;

        static Transfer fromJson(const json::Reader& reader);
        QJsonObject toJson() const;
        friend bool operator==(const Transfer& a, const Transfer& b);
    };

    QString id;
    // The state word as the server sent it, whatever it is.
    QString state;
    // The hold was placed by this user.
    bool heldByMe = false;
    std::optional<Transfer> transfer;
    // The park slot of a parked call.
    std::optional<QString> slot;

    CallStatus() = default;
    CallStatus(QString id, State state, bool heldByMe, std::optional<Transfer> transfer = std::nullopt,
        std::optional<QString> slot = std::nullopt);

    // The case whose text `state` is; `other` for any other word.
    State phase() const;

    static CallStatus fromJson(const json::Reader& reader);
    QJsonObject toJson() const;
    friend bool operator==(const CallStatus& a, const CallStatus& b);
};

template <> struct RawTexts<CallStatus::State> {
    static constexpr std::array<QStringView, 5> texts {
        u"talking", u"held", u"consulting", u"parked", u"other"};
};

} // namespace kit
