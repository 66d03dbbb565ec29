#pragma once

#include "kit/Json.h"
#include "kit/RawText.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace kit {

// An incoming call that the server announced to this device, looked up by its id.
struct IncomingCall {
    // The typed reading of `state`.
    enum class State { ringing, answered, ended };

    struct Caller {
        QString number;
        QString name;

        static Caller fromJson(const json::Reader& reader);
        QJsonObject toJson() const;
        friend bool operator==(const Caller& a, const Caller& b);
    };

    QString id;
    // The state word as the server sent it, whatever it is.
    QString state;
    // The caller, when the server knows it.
    std::optional<Caller> from;

    IncomingCall() = default;
    IncomingCall(QString id, State state, std::optional<Caller> from = std::nullopt);

    // `ringing` and `answered` for exactly those words; any other word, "ended" included, is `ended`.
    State phase() const;

    // Whether `id` may stand as one segment of a request path: 1 to 64 bytes of UTF-8, each an ASCII
    // letter, digit, underscore or hyphen.
    static bool isValidID(const QString& id);

    static IncomingCall fromJson(const json::Reader& reader);
    QJsonObject toJson() const;
    friend bool operator==(const IncomingCall& a, const IncomingCall& b);
};

template <> struct RawTexts<IncomingCall::State> {
    static constexpr std::array<QStringView, 3> texts {u"ringing", u"answered", u"ended"};
};

} // namespace kit
