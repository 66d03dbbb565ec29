#include "OfficeCalls.h"

#include "Office.h"
#include "VoiceGateway.h"

OfficeCalls::OfficeCalls(VoiceGateway& gateway, Office& office)
    : m_office(office)
{
    connect(&gateway, &VoiceGateway::farEndTalking, this, &OfficeCalls::talking);
    connect(&gateway, &VoiceGateway::farEndEnded, this, &OfficeCalls::ended);
}

void OfficeCalls::talking(const QString& callId, const QString& name, const QString& number)
{
    if (!m_callId.isEmpty())
        return;
    try {
        m_office.beginCall(name.isEmpty() ? m_office.nameOf(number) : name, number);
        m_callId = callId;
    } catch (const Office::Refusal&) {
        // The office has a call of its own already.
    }
}

void OfficeCalls::ended(const QString& callId)
{
    if (callId != m_callId)
        return;
    m_callId.clear();
    m_office.endCall();
}
