#pragma once

#include <QObject>
#include <QString>

class Office;
class VoiceGateway;

// The office follows the gateway's far end: while the app talks with it, that call is the user's own
// call at the office, so the server's call actions (hold, park, transfer) and the console see it, and it
// ends there when the voice call ends. A far-end call that comes while the office already has one is
// left out of the office.
class OfficeCalls final : public QObject {
public:
    OfficeCalls(VoiceGateway& gateway, Office& office);

private:
    void talking(const QString& callId, const QString& name, const QString& number);
    void ended(const QString& callId);

    Office& m_office;
    // The gateway's call that is the office's own call; empty when none.
    QString m_callId;
};
