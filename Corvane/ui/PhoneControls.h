#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace corvane::ui {

// What the office screens use of the phone: whether it can take or place a call, and its dial,
// transfer and auto-answer window. changed() follows every change of what the getters report.
class PhoneControls : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The call the phone shows, as far as the office screens tell of it.
    struct ShownCall {
        QUuid id;
        // Rang in here, rather than placed here.
        bool incoming = false;
        // Still ringing, not yet answered.
        bool ringing = false;
        QString name;
        QString number;
        // When the call became active.
        std::optional<QDateTime> since;

        friend bool operator==(const ShownCall&, const ShownCall&) = default;
    };

    // The line is registered and ready for calls.
    virtual bool isReady() const = 0;
    // The call the phone shows (ringing, connecting or in progress); none without a call.
    virtual std::optional<ShownCall> call() const = 0;
    bool hasCall() const { return call().has_value(); }
    // A voice call is in progress.
    virtual bool hasVoiceCall() const = 0;
    // The server's call can be transferred now.
    virtual bool canControl() const = 0;

    // Until `until`, an incoming call is answered at once.
    virtual void expectCallUntil(const QDateTime& until) = 0;
    // Places a call; ignored when the phone cannot place one.
    virtual void dial(const QString& number, const QString& name) = 0;
    // Transfers the call in progress to the extension `target`, asking the target first or not.
    virtual void transfer(const QString& target, bool askFirst) = 0;

Q_SIGNALS:
    void changed();
};

} // namespace corvane::ui
