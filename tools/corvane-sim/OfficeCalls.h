#pragma once

#include <QObject>
#include <QString>

#include <optional>

class Office;
class VoiceGateway;

// The user's calls with the gateway's far end, as the office sees them: a call the app and the far end
// answered becomes the user's own call in the office (so its status, hold, park, transfer and the
// console follow it), it ends there when the gateway's call ends, and when the office takes the call
// from the user (parked, or transferred) the gateway hangs up the app's leg, as a PBX does.
//
// The office's calls reach the app the same way: a call the console answers or picks up comes to the
// app through the gateway (the far end calls the app as that caller, and the app, expecting it, answers
// at once), and ringApp() has a new call ring for the user and ring the app; answered, it is the user's
// own call, and declined, it stops ringing the user.
class OfficeCalls final : public QObject {
    Q_OBJECT
public:
    // How long after the console's action the app is rung: after the office's answer has reached it.
    static constexpr int consoleRingDelayMs = 300;

    OfficeCalls(VoiceGateway& gateway, Office& office, QObject* parent = nullptr);
    ~OfficeCalls() override;
    OfficeCalls(const OfficeCalls&) = delete;
    OfficeCalls& operator=(const OfficeCalls&) = delete;

    // A call from `name` at `number` rings for the user in the office and rings the app that logged in
    // last. The office's id of the call; none while the app is on a call with the far end or when no
    // app is logged in.
    std::optional<QString> ringApp(const QString& name, const QString& number);

private:
    // How the gateway's call and the office's call belong together.
    enum class Binding { none, ringing, own };

    void talking(const QString& gatewayCallId, const QString& name, const QString& number);
    void ended(const QString& gatewayCallId);
    void leftUser(const QString& officeCallId);
    void arrived(const QString& officeCallId, const QString& caller, const QString& number);
    void bind(const QString& gatewayCallId, const QString& officeCallId, Binding binding);

    VoiceGateway& m_gateway;
    Office& m_office;
    // The gateway's call that is (or rings as) the user's call in the office, and that call's office id;
    // empty while there is none.
    QString m_gatewayCallId;
    QString m_officeCallId;
    Binding m_binding = Binding::none;
};
