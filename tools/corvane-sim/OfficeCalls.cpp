#include "OfficeCalls.h"

#include "Office.h"
#include "VoiceGateway.h"

#include <QJsonObject>
#include <QPointer>
#include <QTimer>

OfficeCalls::OfficeCalls(VoiceGateway& gateway, Office& office, QObject* parent)
    : QObject(parent)
    , m_gateway(gateway)
    , m_office(office)
{
    connect(&gateway, &VoiceGateway::callTalking, this, &OfficeCalls::talking);
    connect(&gateway, &VoiceGateway::callEnded, this, &OfficeCalls::ended);
    office.setOwnCallLeft([this](const QString& officeCallId) { leftUser(officeCallId); });
    office.setOwnCallArrived(
        [this](const kit::Console::Call& call) { arrived(call.id, call.caller, call.number); });
}

OfficeCalls::~OfficeCalls()
{
    m_office.setOwnCallLeft({});
    m_office.setOwnCallArrived({});
}

std::optional<QString> OfficeCalls::ringApp(const QString& name, const QString& number)
{
    if (m_binding != Binding::none)
        return std::nullopt;
    const std::optional<QString> gatewayCallId = m_gateway.callApp(name, number);
    if (!gatewayCallId)
        return std::nullopt;
    const QString officeCallId = m_office.ringMe(name, number);
    bind(*gatewayCallId, officeCallId, Binding::ringing);
    return officeCallId;
}

void OfficeCalls::bind(const QString& gatewayCallId, const QString& officeCallId, Binding binding)
{
    m_gatewayCallId = gatewayCallId;
    m_officeCallId = officeCallId;
    m_binding = binding;
}

void OfficeCalls::talking(const QString& gatewayCallId, const QString& name, const QString& number)
{
    if (m_binding != Binding::none && gatewayCallId == m_gatewayCallId) {
        if (m_binding == Binding::own)
            return;
        // The app answered the call ringing for the user.
        try {
            m_office.answerRinging(m_officeCallId);
            m_binding = Binding::own;
        } catch (const Office::Refusal&) {
            // The user is on another call in the office: this one stays the gateway's alone.
            bind({}, {}, Binding::none);
        }
        return;
    }
    try {
        const QString officeCallId
            = m_office.beginCall(name.isEmpty() ? m_office.nameOf(number) : name, number);
        bind(gatewayCallId, officeCallId, Binding::own);
    } catch (const Office::Refusal&) {
        // The user is on another call in the office: this one stays the gateway's alone.
    }
}

void OfficeCalls::ended(const QString& gatewayCallId)
{
    if (m_binding == Binding::none || gatewayCallId != m_gatewayCallId)
        return;
    const Binding binding = m_binding;
    const QString officeCallId = m_officeCallId;
    bind({}, {}, Binding::none);
    if (binding == Binding::ringing) {
        // Declined (or never answered): the call stops ringing the user and rings on elsewhere.
        try {
            m_office.deleteIncomingCall(officeCallId);
        } catch (const Office::Refusal&) {
        }
        return;
    }
    const std::optional<kit::CallStatus> current = m_office.currentCall();
    if (current && current->id == officeCallId)
        m_office.endCall();
}

void OfficeCalls::leftUser(const QString& officeCallId)
{
    if (m_binding != Binding::own || officeCallId != m_officeCallId)
        return;
    const QString gatewayCallId = m_gatewayCallId;
    bind({}, {}, Binding::none);
    // After the office's answer to the request that moved the call has gone out.
    QTimer::singleShot(0, this, [this, gatewayCallId]() {
        m_gateway.hangUpApp(gatewayCallId,
            QJsonObject {{QStringLiteral("cause"), QStringLiteral("NORMAL_CLEARING")},
                {QStringLiteral("causeCode"), 16}});
    });
}

void OfficeCalls::arrived(const QString& officeCallId, const QString& caller, const QString& number)
{
    // The app is on a call with the far end already: the office refuses a second call to the user's
    // line, so this is that same call.
    if (m_binding != Binding::none)
        return;
    // The console's answer reaches the app first: it then expects this call and answers it at once.
    QTimer::singleShot(consoleRingDelayMs, this, [this, officeCallId, caller, number]() {
        if (m_binding != Binding::none)
            return;
        const std::optional<kit::CallStatus> current = m_office.currentCall();
        if (!current || current->id != officeCallId)
            return;
        if (const std::optional<QString> gatewayCallId = m_gateway.callApp(caller, number))
            bind(*gatewayCallId, officeCallId, Binding::own);
    });
}
