#pragma once

#include <Halyard/config/Region.h>
#include <Halyard/signalling/SocketError.h>

#include <QString>

#include <optional>

namespace halyard {

// Receives the events of a Socket, on the socket's (main) thread. The socket holds its delegate weakly.
class SocketDelegate {
public:
    virtual ~SocketDelegate() = default;

    // The WebSocket opened.
    virtual void onSocketConnected() = 0;
    // The connection is gone. `reconnect` asks the delegate to connect again; a `region` (only ever
    // `auto_`) asks it to rebuild the server configuration in that region first.
    virtual void onSocketDisconnected(bool reconnect, std::optional<Region> region) = 0;
    // The connection failed with an error.
    virtual void onSocketError(const SocketError& error) = 0;
    // One received text frame.
    virtual void onMessageReceived(const QString& text) = 0;
};

} // namespace halyard
