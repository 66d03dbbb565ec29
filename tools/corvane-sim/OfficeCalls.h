#pragma once

#include <QObject>
#include <QString>

class Office;
class VoiceGateway;

// The user's calls with the gateway's far end, as the office sees them: a call the app and the far end
// answered becomes the user's own call in the office (so its status, hold, park, transfer and the
// console follow it), it ends there when the gateway's call ends, and when the office takes the call
// from the user (parked, or transferred) the gateway hangs up the app's leg, as a PBX does.
class OfficeCalls final : public QObject {
    Q_OBJECT
public:
    OfficeCalls(VoiceGateway& gateway, Office& office, QObject* parent = nullptr);
    ~OfficeCalls() override;
    OfficeCalls(const OfficeCalls&) = delete;
    OfficeCalls& operator=(const OfficeCalls&) = delete;

private:
    void talking(const QString& gatewayCallId, const QString& name, const QString& number);
    void ended(const QString& gatewayCallId);
    void leftUser(const QString& officeCallId);

    VoiceGateway& m_gateway;
    Office& m_office;
    // The gateway's call that is the user's own call in the office, and that call's office id; empty
    // while there is none.
    QString m_gatewayCallId;
    QString m_officeCallId;
};
