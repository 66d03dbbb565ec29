#include "PbxServer.h"

#include "VoiceTokenBook.h"

#include <QHttpServer>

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

QHttpServer& PbxServer::http()
{
    static QHttpServer placeholder;
    return placeholder;
}

std::optional<QString> PbxServer::authorisedDevice(const QHttpServerRequest&) const
{
    return std::nullopt;
}
