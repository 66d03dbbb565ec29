#pragma once

#include <QAbstractSocket>
#include <QString>

namespace halyard {

// Why the signalling connection failed, as the WebSocket client reports it.
struct SocketError {
    QAbstractSocket::SocketError code = QAbstractSocket::UnknownSocketError;
    // The client's own description, e.g. "Connection refused" or the TLS handshake failure.
    QString description;
};

} // namespace halyard
