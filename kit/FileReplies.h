#pragma once

#include "kit/HTTPReply.h"
#include "kit/HTTPRequest.h"

#include <QCoroTask>

#include <memory>
#include <vector>

class QObject;
class QThread;

namespace kit {

template <typename T> class PendingResult;

// The network transport's requests whose 2xx body goes into a file (HTTPRequest::bodyInFile). Each is
// sent, read and written to its file on a thread of their own, through a network session of that
// thread, so that neither the body's bytes nor the file's writes ever reach the main thread, and only a
// little of the body is in memory at any time. The file is a temporary one that only this user can read;
// it is removed when the request fails, or else with the reply's last BodyFile. Main thread only; the
// thread starts with the first request.
class FileReplies {
public:
    FileReplies();
    // Closes.
    ~FileReplies();
    FileReplies(const FileReplies&) = delete;
    FileReplies& operator=(const FileReplies&) = delete;

    // As HTTPTransport::send; also fails with std::runtime_error when the body can't be put in its file.
    QCoro::Task<HTTPReply> send(HTTPRequest request);
    // Aborts the requests in flight, whose senders get TransportError before this returns, and stops the
    // thread with its network session. Requests sent after that fail at once.
    void close();

private:
    class Worker;

    void start();

    std::unique_ptr<QThread> m_thread;
    // Lives on `m_thread`, and goes when it ends.
    Worker* m_worker = nullptr;
    // Where the worker hands outcomes back to this thread; it outlives the worker's thread.
    std::unique_ptr<QObject> m_context;
    std::vector<std::weak_ptr<PendingResult<HTTPReply>>> m_waiting;
    bool m_closed = false;
};

} // namespace kit
