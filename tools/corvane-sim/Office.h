#pragma once

#include "kit/AlertList.h"
#include "kit/CallStatus.h"
#include "kit/Console.h"
#include "kit/ConsoleAction.h"
#include "kit/IncomingCall.h"
#include "kit/Me.h"
#include "kit/Phonebook.h"
#include "kit/VoiceToken.h"
#include "kit/Voicemail.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <optional>

class VoiceTokenBook;

// The office the simulated PBX serves, in memory: a few staff with extensions and presence, calls
// ringing, in progress and parked, a phonebook, the linked user's mailbox (with a shared box) and
// alerts. Each operation of the REST API has its effect here, apart from HTTP; an operation the real
// server would refuse throws a Refusal, which the API answers with its status and error body.
//
// The linked user is Alex Morgan on extension 200, an operator with the console.
class Office {
public:
    // Answered as `status` with the body {"code": code, "detail": detail}.
    struct Refusal : std::exception {
        Refusal(int status, QString code, QString detail);
        const char* what() const noexcept override { return "refused by the office"; }

        int status;
        QString code;
        QString detail;
    };

    // What the office knows of one of the user's devices: its phone's presence and push registrations.
    // (The devices themselves, their kind and label, are the PBX server's.)
    struct Device {
        bool phoneReady = false;
        std::optional<QString> appVersion;
        std::optional<QString> model;
        std::optional<QString> pushToken;
        std::optional<QString> pushEnvironment;
        std::optional<QString> alertPushToken;
        std::optional<QString> alertPushEnvironment;
        QByteArray alertKey;
    };

    using Clock = std::function<QDateTime()>;

    // The office as it opens: calls already under way started shortly before `now()`.
    explicit Office(Clock now = &QDateTime::currentDateTimeUtc);

    // A device's state; none until the API has registered something for it.
    const Device* device(const QString& deviceId) const;

    void setConsoleOffered(bool offered) { m_consoleOffered = offered; }

    // The user's own call as the voice side sees it: a call starts talking, or the current one ends.
    // Returns the new call's id.
    QString beginCall(const QString& caller, const QString& number);
    void endCall();
    // Told the id of the user's own call when the office takes it from the user (parked, or handed over
    // to someone else), so that the voice side can end the user's leg.
    void setOwnCallLeft(std::function<void(const QString& callId)> left) { m_ownCallLeft = std::move(left); }
    // Told of a call the console brought to the user's own line (answered, or a parked call picked up),
    // so that the voice side can ring the user's device with it.
    void setOwnCallArrived(std::function<void(const kit::Console::Call& call)> arrived)
    {
        m_ownCallArrived = std::move(arrived);
    }
    // A new call rings for the user (and the user's devices). Returns its id.
    QString ringMe(const QString& caller, const QString& number);
    // The user's device answered the call ringing for the user: it is the user's own call now.
    void answerRinging(const QString& callId);

    // Profile, voice and device registrations.
    // The user's profile, as seen from `device`.
    kit::Me me(const kit::Me::Device& device) const;
    kit::VoiceToken voiceToken(VoiceTokenBook& voiceTokens) const;
    // `phone` is "ready" or "off".
    void setPresence(const QString& deviceId, const QString& phone, const std::optional<QString>& appVersion,
        const std::optional<QString>& model);
    // `environment` is "sandbox" or "production".
    void registerPush(const QString& deviceId, const QString& token, const QString& environment);
    void unregisterPush(const QString& deviceId);
    void registerAlertPush(
        const QString& deviceId, const QString& token, const QString& environment, const QByteArray& key);
    void unregisterAlertPush(const QString& deviceId);

    // Alerts.
    kit::AlertList alerts() const;
    void markAlertsSeen();
    void deleteAlert(const QString& id);

    // Calls announced to the user's devices, by the id of the office call.
    kit::IncomingCall incomingCall(const QString& id) const;
    void deleteIncomingCall(const QString& id);

    // The user's current call and its actions.
    std::optional<kit::CallStatus> currentCall() const;
    kit::CallStatus hold();
    kit::CallStatus unhold();
    kit::CallStatus park();
    // `mode` is "warm" (the target is asked first) or "blind".
    kit::CallStatus transfer(const QString& target, const QString& mode);
    kit::CallStatus completeTransfer();
    kit::CallStatus cancelTransfer();

    // The operator console.
    kit::Console console() const;
    void consoleAction(kit::ConsoleAction action, const QString& callId, const std::optional<QString>& ext);
    // A colleague at extension `number` picks up a call ringing in the office before the user does:
    // the call goes on talking with them, and answering it from the console is refused.
    void pickUpElsewhere(const QString& callId, const QString& number);

    kit::Phonebook phonebook() const;

    // Voicemail. Deleting or claiming a message of a shared box asks first: refused with the code
    // "confirm" and the question in the detail until it is repeated with `confirm`.
    kit::Voicemail voicemail() const;
    // The message as a WAV file as long as the message.
    QByteArray voicemailAudio(const QString& id) const;
    void setHeard(const QString& id, bool heard);
    void setClaimed(const QString& id, bool claimed, bool confirm);
    void deleteMessage(const QString& id, bool confirm);
    // The name the office knows `number` by (a colleague or a queue); the number itself when none.
    QString nameOf(const QString& number) const;
    void blockCaller(const QString& id);
    QStringList blockedNumbers() const { return m_blocked; }

private:
    enum class Stage { ringing, talking, parked };
    struct Call {
        Stage stage = Stage::ringing;
        kit::Console::Call shown;
        // A warm transfer under way on the user's own call.
        std::optional<kit::CallStatus::Transfer> transfer;
    };
    struct Member {
        QString number;
        QString name;
        QString kind;
        QString detail;
        QString mobile;
        qint64 newMessages = 0;
        std::optional<bool> app;
    };

    Device& deviceFor(const QString& deviceId);
    // Index into m_calls; -1 when there is none.
    qsizetype callIndex(const QString& id) const;
    qsizetype ownCallIndex() const;
    Call& callById(const QString& id);
    Call& ownCall();
    kit::CallStatus statusOf(const Call& call) const;
    void refuseWhileOnACall() const;
    static void refuseWhileConsulting(const Call& call);
    kit::CallStatus setHeld(bool held);
    void parkCall(Call& call);
    // Whether `call` is the user's own call, talking.
    static bool isOwnTalking(const Call& call);
    // After `call` left the user: tells whoever asked.
    void ownCallLeft(const Call& call);
    // After the console brought `call` to the user: tells whoever asked.
    void ownCallArrived(const Call& call);
    // The call comes to the user's own line.
    void takeCall(Call& call);
    // Sends a call on to `number`; the user's own call leaves the user.
    void handOver(Call& call, const QString& number);
    QString freeSlot() const;
    kit::Voicemail::Message& messageById(const QString& id);
    qsizetype messageIndex(const QString& id) const;
    QString newCallId();
    // A new call from `caller` for the user, from now on, at `stage`.
    Call callForMe(Stage stage, const QString& caller, const QString& number);

    Clock m_now;
    std::function<void(const QString& callId)> m_ownCallLeft;
    std::function<void(const kit::Console::Call& call)> m_ownCallArrived;
    bool m_consoleOffered = true;
    QHash<QString, Device> m_devices;
    Member m_me;
    QList<Member> m_staff;
    QList<kit::Console::Target> m_queues;
    QList<Call> m_calls;
    QList<kit::Phonebook::Contact> m_contacts;
    QList<kit::Voicemail::Message> m_messages;
    QList<kit::AlertList::Item> m_alerts;
    QStringList m_blocked;
    int m_nextCall = 100;
};
