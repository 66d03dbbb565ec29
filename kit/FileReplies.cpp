#include "kit/FileReplies.h"

#include "kit/BoundedBody.h"
#include "kit/NetworkExchange.h"
#include "kit/PendingResult.h"
#include "kit/TransportError.h"

#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryFile>
#include <QThread>

#include <stdexcept>

namespace kit {

namespace {

// What became of one request: its reply, or the error its sender gets.
struct Outcome {
    std::optional<HTTPReply> reply;
    std::exception_ptr error;
};

// One request's outcome on its way from the worker, which fills it, to the sender's thread.
struct Handover {
    std::shared_ptr<PendingResult<HTTPReply>> pending;
    Outcome outcome;
};

struct UnwritableBody : std::runtime_error {
    UnwritableBody()
        : std::runtime_error("the reply's body could not be put in a file")
    {
    }
};

// The outcome of a finished reply whose 2xx body went into `file`.
Outcome outcomeOf(QNetworkReply& reply, BoundedBody& body, QTemporaryFile& file, bool unwritten)
{
    try {
        if (unwritten)
            throw UnwritableBody();
        HTTPReply answer = httpReplyOf(reply, body);
        if (answer.isSuccess()) {
            if (!file.flush())
                throw UnwritableBody();
            // From here on the file is the reply's.
            file.setAutoRemove(false);
            file.close();
            answer.file = BodyFile(file.fileName());
        }
        return {std::move(answer), nullptr};
    } catch (...) {
        return {std::nullopt, std::current_exception()};
    }
}

} // namespace

// The requests' side on their thread: its network session, made there with the first request.
class FileReplies::Worker : public QObject {
public:
    using Done = std::function<void(Outcome)>;

    void fetch(const HTTPRequest& request, const Done& done)
    {
        if (!m_manager)
            m_manager = makeNetworkSession();
        // QTemporaryFile creates the file readable and writable by its owner only.
        auto file
            = std::make_shared<QTemporaryFile>(QDir::tempPath() + QStringLiteral("/corvane-body-XXXXXX"));
        if (!file->open()) {
            done({std::nullopt, std::make_exception_ptr(UnwritableBody())});
            return;
        }
        QNetworkReply* reply = startRequest(*m_manager, request);
        auto unwritten = std::make_shared<bool>(false);
        const std::shared_ptr<BoundedBody> body
            = BoundedBody::takeIn(*reply, request.replyLimit, [file, unwritten](const QByteArray& bytes) {
                  *unwritten = file->write(bytes) != bytes.size();
                  return !*unwritten;
              });
        QObject::connect(reply, &QNetworkReply::finished, this, [reply, body, file, unwritten, done]() {
            reply->deleteLater();
            done(outcomeOf(*reply, *body, *file, *unwritten));
        });
    }

    // Aborts what is in flight, and lets the session, and its HTTP thread, go.
    void close()
    {
        if (const std::unique_ptr<QNetworkAccessManager> manager = std::move(m_manager))
            abortRequests(*manager);
    }

private:
    std::unique_ptr<QNetworkAccessManager> m_manager;
};

FileReplies::FileReplies()
    : m_context(std::make_unique<QObject>())
{
}

FileReplies::~FileReplies()
{
    close();
}

void FileReplies::start()
{
    if (m_thread)
        return;
    m_thread = std::make_unique<QThread>();
    m_thread->setObjectName(QStringLiteral("FileReplies"));
    m_worker = new Worker;
    m_worker->moveToThread(m_thread.get());
    QObject::connect(m_thread.get(), &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread->start();
}

QCoro::Task<HTTPReply> FileReplies::send(HTTPRequest request)
{
    if (m_closed)
        throw TransportError::cancelled();
    start();
    const auto pending = std::make_shared<PendingResult<HTTPReply>>();
    std::erase_if(m_waiting, [](const auto& waiting) { return waiting.expired(); });
    m_waiting.push_back(pending);
    // The outcome is handed over in a box that this thread empties: whichever thread lets the last copy
    // of the box go, nothing of the reply (its file) goes with it.
    const auto handover = std::make_shared<Handover>(Handover {pending, {}});
    const Worker::Done done = [context = m_context.get(), handover](Outcome outcome) {
        handover->outcome = std::move(outcome);
        QMetaObject::invokeMethod(
            context,
            [handover]() {
                const auto result = std::exchange(handover->pending, nullptr);
                Outcome outcome = std::exchange(handover->outcome, {});
                if (outcome.reply)
                    result->succeed(std::move(*outcome.reply));
                else
                    result->fail(outcome.error);
            },
            Qt::QueuedConnection);
    };
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker, request = std::move(request), done]() { worker->fetch(request, done); },
        Qt::QueuedConnection);
    // Only the result is touched from here on: the transport may be gone when it comes.
    co_return co_await pending->wait();
}

void FileReplies::close()
{
    if (m_closed)
        return;
    m_closed = true;
    if (m_thread) {
        QMetaObject::invokeMethod(
            m_worker, [worker = m_worker]() { worker->close(); }, Qt::BlockingQueuedConnection);
        m_thread->quit();
        m_thread->wait();
        m_worker = nullptr;
    }
    // The outcomes the aborts posted come later, if at all: the senders hear now, and nothing of this
    // object is touched once they have (a sender may let it go).
    const std::vector<std::weak_ptr<PendingResult<HTTPReply>>> waiting = std::exchange(m_waiting, {});
    for (const std::weak_ptr<PendingResult<HTTPReply>>& weak : waiting) {
        if (const std::shared_ptr<PendingResult<HTTPReply>> pending = weak.lock())
            pending->fail(std::make_exception_ptr(TransportError::cancelled()));
    }
}

} // namespace kit
