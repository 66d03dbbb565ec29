#include "VoiceGateway.h"

#include "VoiceTokenBook.h"

VoiceGateway::VoiceGateway(const VoiceTokenBook& voiceTokens, QObject* parent)
    : QObject(parent)
    , m_voiceTokens(voiceTokens)
{
}

VoiceGateway::~VoiceGateway() = default;

bool VoiceGateway::listen(quint16)
{
    return false;
}

QUrl VoiceGateway::url() const
{
    return {};
}
