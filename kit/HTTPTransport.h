#pragma once

#include "kit/HTTPReply.h"
#include "kit/HTTPRequest.h"

#include <QCoroTask>

namespace kit {

// Sends one request and returns the reply, whatever its HTTP status. Fails with the transport's own
// error (TransportError for the network implementation) when no HTTP reply arrives whole, with
// CorvaneError::badReply when the answer is not an HTTP response or its body holds more than the
// request's replyLimit (given up as soon as that is known, not read to its end), and with
// std::runtime_error when a body asked for in a file (bodyInFile) can't be put in one.
class HTTPTransport {
public:
    virtual ~HTTPTransport() = default;

    virtual QCoro::Task<HTTPReply> send(HTTPRequest request) = 0;
};

} // namespace kit
