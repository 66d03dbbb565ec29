#pragma once

#include "kit/Console.h"
#include "kit/HTTPTransport.h"

#include <memory>

// A server in memory for the office models: it answers the token refresh and the console, with the
// snapshot the benchmark sets last. Nothing goes over the network.
class ConsoleFeed final : public kit::HTTPTransport {
public:
    struct Snapshot {
        kit::Console console;
    };

    explicit ConsoleFeed(std::shared_ptr<Snapshot> snapshot);

    QCoro::Task<kit::HTTPReply> send(kit::HTTPRequest request) override;

private:
    std::shared_ptr<Snapshot> m_snapshot;
};
