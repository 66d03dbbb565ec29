#include "PbxServer.h"

#include "VoiceTokenBook.h"

PbxServer::PbxServer(VoiceTokenBook& voiceTokens, QObject* parent)
    : QObject(parent)
    , m_voiceTokens(voiceTokens)
{
}

PbxServer::~PbxServer() = default;

bool PbxServer::listen(quint16)
{
    return false;
}

QUrl PbxServer::url() const
{
    return {};
}
