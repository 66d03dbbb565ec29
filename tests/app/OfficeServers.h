#pragma once

// The servers the office models are tested against: corvane-sim's PBX over real HTTP on 127.0.0.1,
// a scripted transport for exact sequences and races, and a server that refuses every connection.

#include "FakeTransport.h"
#include "Office.h"
#include "OfficeApi.h"
#include "PbxServer.h"
#include "VoiceTokenBook.h"

#include "kit/CorvaneClient.h"

#include <QHash>

#include <memory>

// corvane-sim's office behind its REST API, and a client linked to it.
class SimulatedOffice {
public:
    // Listens and links the client; check isReady() (a fixture's SetUp asserts it). The office's times
    // come from `now`.
    explicit SimulatedOffice(Office::Clock now = &QDateTime::currentDateTimeUtc);

    bool isReady() const { return client != nullptr; }

    VoiceTokenBook voiceTokens;
    Office office;
    PbxServer pbx {voiceTokens};
    std::shared_ptr<kit::CorvaneClient> client;

    // How many of the client's requests are on their way: sent, and their reply (or failure) not yet
    // handed back to whoever awaits it.
    int requestsUnderWay() const { return *m_requestsUnderWay; }

private:
    std::shared_ptr<int> m_requestsUnderWay = std::make_shared<int>(0);
};

// One answer of the scripted server.
struct Reply {
    int status = 200;
    QByteArray body;
    // No reply at all: the connection is refused.
    bool refused = false;

    static Reply ok(const QByteArray& body) { return {200, body, false}; }
    static Reply withStatus(int status) { return {status, {}, false}; }
    static Reply refusedConnection() { return {0, {}, true}; }
};

// A linked client whose requests a FakeTransport answers from a script; its token refresh always
// succeeds, and every route it has not been told about answers 404.
class ScriptedServer {
public:
    ScriptedServer();

    std::shared_ptr<kit::CorvaneClient> client;
    FakeTransport& transport() { return *m_transport; }

    // From now on, requests to `route` get `reply`.
    void answer(const QByteArray& method, const QString& route, const Reply& reply);
    // How many requests to `route` have been answered (the transport answers one event-loop turn after
    // a request is sent; the client reads a list's record on a worker thread after that).
    int answered(const QByteArray& method, const QString& route) const;
    int sent(const QByteArray& method, const QString& route) const;
    // Runs the event loop until `route` has had `count` answers and the client has handled them (the
    // records read aside have come back); false when that takes seconds.
    bool waitForAnswers(const QByteArray& method, const QString& route, int count);
    // Lets the records the client is reading aside come back to it; false when that takes seconds.
    bool settle();

private:
    FakeTransport* m_transport = nullptr;
    std::shared_ptr<QHash<QString, int>> m_answered = std::make_shared<QHash<QString, int>>();
};

// A client linked to a server on 127.0.0.1 that refuses every connection.
std::shared_ptr<kit::CorvaneClient> unreachableClient();
