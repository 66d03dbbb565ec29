#include "OfficeCalls.h"

#include "Office.h"
#include "VoiceGateway.h"

#include <QJsonObject>
#include <QTimer>

OfficeCalls::OfficeCalls(VoiceGateway& gateway, Office& office, QObject* parent)
    : QObject(parent)
    , m_gateway(gateway)
    , m_office(office)
{
    connect(&gateway, &VoiceGateway::callTalking, this, &OfficeCalls::talking);
    connect(&gateway, &VoiceGateway::callEnded, this, &OfficeCalls::ended);
    office.setOwnCallLeft([this](const QString& officeCallId) { leftUser(officeCallId); });
}

OfficeCalls::~OfficeCalls()
{
    m_office.setOwnCallLeft({});
}

void OfficeCalls::talking(const QString& gatewayCallId, const QString& name, const QString& number)
{
    try {
        m_officeCallId = m_office.beginCall(name, number);
        m_gatewayCallId = gatewayCallId;
    } catch (const Office::Refusal&) {
        // The user is on another call in the office: this one stays the gateway's alone.
    }
}

void OfficeCalls::ended(const QString& gatewayCallId)
{
    if (gatewayCallId != m_gatewayCallId)
        return;
    m_gatewayCallId.clear();
    const std::optional<kit::CallStatus> current = m_office.currentCall();
    if (current && current->id == m_officeCallId)
        m_office.endCall();
    m_officeCallId.clear();
}

void OfficeCalls::leftUser(const QString& officeCallId)
{
    if (officeCallId != m_officeCallId || m_gatewayCallId.isEmpty())
        return;
    const QString gatewayCallId = m_gatewayCallId;
    m_gatewayCallId.clear();
    m_officeCallId.clear();
    // After the office's answer to the request that moved the call has gone out.
    QTimer::singleShot(0, this, [this, gatewayCallId]() {
        m_gateway.hangUpApp(gatewayCallId,
            QJsonObject {{QStringLiteral("cause"), QStringLiteral("NORMAL_CLEARING")},
                {QStringLiteral("causeCode"), 16}});
    });
}
