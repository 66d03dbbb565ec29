#pragma once

#include "kit/CorvaneClient.h"

namespace kit {

// Reaches the client's authorised-request path, the one every endpoint operation is built on, for
// tests of the behaviour that lives there.
struct CorvaneClientProbe {
    static QCoro::Task<HTTPReply> send(
        CorvaneClient& client, QByteArray method, QString path, std::optional<QByteArray> body = std::nullopt)
    {
        return client.send(std::move(method), std::move(path), {}, std::move(body));
    }

    template <json::Record T> static T decodeReply(const HTTPReply& reply)
    {
        return CorvaneClient::decodeReply<T>(reply);
    }

    static void requireSuccess(const HTTPReply& reply) { CorvaneClient::requireSuccess(reply); }

    // Waits for the lists the client is reading; false when they take longer than `ms`.
    static bool waitForReads(CorvaneClient& client, int ms) { return client.m_reader.waitForDone(ms); }
};

} // namespace kit
